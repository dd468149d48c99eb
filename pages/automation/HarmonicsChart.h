#pragma once
// A harmonics bar chart of the list view: for each harmonic order a group of bars, one per
// series, with the order names along the bottom and a value axis from 0 to a scale.
//
// The charts are drawn with a chart library that only this page uses, and mapping and
// relocating it costs the program's start-up a good part of what it does before its first
// frame. So the charts live in a module of their own (OvraCfgCharts.so, beside the program),
// which MakeHarmonicsChart loads the first time a chart is made.
#include <QColor>
#include <QPoint>
#include <QStringList>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;

class IHarmonicsChart {
public:
  virtual ~IHarmonicsChart() = default;
  // The chart's panel, a child of the parent it was made in.
  virtual QWidget* Panel() = 0;
  // The value axis runs from 0 to top.
  virtual void SetScale(double top) = 0;
  // The value a bar shows; a bar that shows it already is left alone.
  virtual void SetBar(int series, int orderIndex, double value) = 0;
  // The top of a bar of that value, in the panel's coordinates.
  virtual QPoint BarTop(int series, int orderIndex, double value) const = 0;
};

struct THarmonicsChartSpec {
  QWidget* Parent = nullptr;
  QStringList Series;     // the legend's names, in order
  QStringList Orders;     // the names of the orders along the bottom
  std::vector<QColor> Colours; // one per series
  // The mouse went onto (true) or off (false) the bar of a series at an order index.
  std::function<void(bool entered, int series, int orderIndex)> Hovered;
};

// Makes a chart in spec.Parent; null when the charts module cannot be loaded.
std::unique_ptr<IHarmonicsChart> MakeHarmonicsChart(const THarmonicsChartSpec& spec);

// The module's entry point.
#define OVRA_HARMONICS_CHART_ENTRY_POINT "OvraCfgMakeHarmonicsChart"
using TMakeHarmonicsChartFunction = IHarmonicsChart* (*)(const THarmonicsChartSpec& spec);

// Opens the charts module at the path and keeps it loaded; its entry point, or null, with the
// loader's reason in the communication log, when the module or its entry point is missing.
// MakeHarmonicsChart loads the one beside the program, once.
TMakeHarmonicsChartFunction LoadHarmonicsChartModule(const std::string& path);
