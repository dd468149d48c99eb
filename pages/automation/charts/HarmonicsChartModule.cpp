// The charts module (OvraCfgCharts.so): the list view's harmonics bar charts, drawn with Qt
// Charts, which only this module links.
#include "pages/automation/HarmonicsChart.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QValueAxis>

namespace {

// Keeps one QBarSet per series in Sets, in spec order, so a series number is an index into Sets in
// SetBar, BarTop and the hover callback.
class THarmonicsChart final : public IHarmonicsChart {
public:
  // Every set starts with one zero bar per order, so later values go in by index with replace; a
  // series with no colour in spec.Colours gets a default-constructed QColor.
  explicit THarmonicsChart(const THarmonicsChartSpec& spec) {
    auto* chart = new QChart;
    chart->setMargins({0, 0, 0, 0});
    chart->setBackgroundRoundness(0);
    chart->legend()->setAlignment(Qt::AlignRight);
    chart->legend()->setFont(QFont(chart->legend()->font().family(), 8));
    Series = new QBarSeries;
    Series->setBarWidth(0.8);
    for (qsizetype k = 0; k < spec.Series.size(); ++k) {
      auto* set = new QBarSet(spec.Series[k]);
      const QColor colour = static_cast<size_t>(k) < spec.Colours.size() ? spec.Colours[static_cast<size_t>(k)] : QColor();
      set->setColor(colour);
      set->setBorderColor(colour);
      for (qsizetype j = 0; j < spec.Orders.size(); ++j)
        set->append(0);
      Series->append(set);
      Sets.push_back(set);
    }
    chart->addSeries(Series);
    auto* axisX = new QBarCategoryAxis;
    axisX->append(spec.Orders);
    QFont axisFont = axisX->labelsFont();
    axisFont.setPointSize(7);
    axisX->setLabelsFont(axisFont);
    AxisY = new QValueAxis;
    // The value axis stays at 0 to 10 until SetScale sets its top.
    AxisY->setRange(0, 10);
    AxisY->setLabelsVisible(false);
    AxisY->setTickCount(3);
    chart->addAxis(axisX, Qt::AlignBottom);
    chart->addAxis(AxisY, Qt::AlignLeft);
    Series->attachAxis(axisX);
    Series->attachAxis(AxisY);
    View = new QChartView(chart, spec.Parent);
    // The connection uses View as its context, so it ends when the view is destroyed; the callback
    // turns the hovered QBarSet back into its index in Sets.
    if (spec.Hovered)
      QObject::connect(Series, &QBarSeries::hovered, View,
                       [this, hovered = spec.Hovered](bool status, int index, QBarSet* set) {
                         for (size_t k = 0; k < Sets.size(); ++k)
                           if (Sets[k] == set)
                             hovered(status, static_cast<int>(k), index);
                       });
  }

  QWidget* Panel() override { return View; }
  void SetScale(double top) override { AxisY->setRange(0, top); }
  void SetBar(int series, int orderIndex, double value) override {
    // Sets.at throws std::out_of_range for a series with no set; the value is replaced only when
    // it differs.
    QBarSet* set = Sets.at(static_cast<size_t>(series));
    if (set->at(orderIndex) != value)
      set->replace(orderIndex, value);
  }
  QPoint BarTop(int series, int orderIndex, double value) const override {
    // Within its order each series' bar takes an equal share of the bar width.
    const double share = Series->barWidth() / static_cast<double>(Sets.size());
    // For example, a bar width of 0.8 with two series gives a share of 0.4, so series 1 at order 3
    // is centred at x = 3 - 0.4 + 0.4 * 1.5 = 3.2.
    const double x = orderIndex - Series->barWidth() / 2 + share * (series + 0.5);
    return View->mapFromScene(View->chart()->mapToPosition({x, value}, Series));
  }

private:
  QChartView* View = nullptr; // owned by its parent, as the chart by the view
  QBarSeries* Series = nullptr;
  QValueAxis* AxisY = nullptr;
  std::vector<QBarSet*> Sets;
};

} // namespace

// Exported with C linkage and default visibility so it can be found by name; the caller gets the
// object made with new.
extern "C" __attribute__((visibility("default"))) IHarmonicsChart* OvraCfgMakeHarmonicsChart(
    const THarmonicsChartSpec& spec) {
  return new THarmonicsChart(spec);
}
