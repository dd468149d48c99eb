#pragma once
// The supervision list view. On the left the module sets of the project, filtered by kind of
// function and sorted by address; for the selected set a tree of tabs whose panels show, once
// a second, its states and commands, its measures with the harmonics charts, and the
// protection data of its trip unit. While the page is open the variables loop polls the
// installation, and the modules of the selected set are told through their view mask which
// group of variables is on screen, so that exactly those are polled at their fast period.
//
// Prepare sets the page up before it is shown; the page is left by Back, Home or the
// application-update button (which stop the loop) or by the grid view (which keeps it).
#include "pages/automation/HarmonicsChart.h"
#include "shell/BlockingJob.h"
#include "shell/PageForm.h"
#include "shell/Widgets.h"

#include "common/ProcessWide.h"

#include <QHash>
#include <QList>
#include <QString>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QFrame;
class QLabel;
class QListWidgetItem;
class QPushButton;
class QTimer;
class TModuleSet;
class TVariable;

class TViewForm : public TPageForm {
public:
  // Item data of the filter entries: bit j stands for capability word j.
  static constexpr int FilterAll = 15, FilterState = 1, FilterCommand = 2, FilterMeasure = 12;
  static constexpr int ListItemHeight = 78;
  static constexpr int RefreshIntervalMs = 1000;
  // A harmonics scale is lowered no earlier than this after its last change.
  static constexpr uint32_t ScaleHoldMs = 5000;
  static constexpr int HarmonicOrders = 12; // 3, 5, ..., 25
  static constexpr int ChartCount = 3;

  TViewForm();

  // Refills the filter and selects its first entry (which fills the list), lets the first
  // refresh follow at once, ends offline editing and starts the variables loop in periodic
  // mode on the preferences' port. It does not show the page.
  void Prepare();
  // Coming back from the grid view: the refresh and the view mask of the current tab resume.
  void FormShow() override;
  // Resumes the refresh and the view mask of the current tab while the loop runs. The grid
  // view runs it again once it is hidden, since its hiding sets every mask to 0 after this
  // page was shown.
  void Resume();
  // The refresh stops and every view mask becomes 0.
  void FormHide() override;

  // ---- Page operations ----
  void AddSetItem(TModuleSet* set);
  void RefreshSetItem(QListWidgetItem* item);
  // The OR of the Tags of the layout's direct children that are panels or layouts.
  static uint32_t GetLayoutViewMask(const QWidget* layout);
  // The innermost selected tab item; null when none.
  QWidget* GetCurrentTabItem() const;
  // The top tab item whose layout holds the sub tab item's tab control; null when none.
  QWidget* GetParentTabItem(QWidget* item) const;
  void SelectTabItem(QWidget* item);
  // The index of the control's first shown tab; -1 when none is shown.
  static int FirstShownTab(const QTabWidget* control);
  // A tab item's own visibility flag, and its change.
  bool IsTabItemShown(const QWidget* item) const;
  void SetTabItemShown(QWidget* item, bool shown);
  // The set of the selected list item; null when none is selected.
  TModuleSet* SelectedSet() const;

  // ---- Handlers (public so that tests can run them as the timers and controls do) ----
  void FilterComboBoxChange();
  // fromControl: the list's own change (a selection); false for the page's direct call.
  void ListBoxChange(bool fromControl);
  void TabControlsChange(bool fromTabControl);
  void UpdateTimerTimer();
  void BreakerCommandButtonsClick(QObject* sender);
  void CommandCheckBoxesClick(QObject* sender);
  void GridViewButtonClick();

  // ---- Panels ----
  void RefreshStatePanels(TModuleSet& set);
  void RefreshMeasurePanels(TModuleSet& set);
  void RefreshProtectionPanels(TModuleSet& set);
  // Derives the shown protection settings and the last trip from the trip unit's raw values.
  static void DeriveProtectionValues(TModuleSet& set);
  void RefreshCurrentGauges(TModuleSet& set);

  // ---- Harmonics charts ----
  struct TChartBar;
  struct THarmonicsChart {
    std::unique_ptr<IHarmonicsChart> Plot; // null when the charts module is missing
    QLabel* YLabel = nullptr;
    QLabel* NaLabel = nullptr;
    std::vector<std::string> SeriesNames;
    // Order-major: every series of order 3, then of order 5, ...
    std::vector<TChartBar*> Bars;
    double Scale = 10;
    uint32_t ScaleTick = 0;
  };
  struct TChartBar {
    THarmonicsChart* Chart = nullptr;
    int OrderIndex = 0;
    int SeriesIndex = 0;
    double Value = 0; // drawn: clamped to the scale
    QString Hint;     // the true value
  };
  void BuildHarmonicsCharts();
  void ChartBarMouseEnter(TChartBar* bar);
  void ChartBarMouseLeave(TChartBar* bar);
  void ChartCalloutTimerTimer();
  const THarmonicsChart& Chart(int index) const { return Charts[static_cast<size_t>(index)]; }
  // The bar of a chart's series and order index.
  TChartBar* Bar(int chart, int orderIndex, int seriesIndex) const;

  // ---- Components ----
  TListBox* ListBox;
  TComboBox* FilterComboBox;
  QPushButton* GridViewButton;
  QLabel* LeftTitleLabel;
  TTabControl* TabControl;
  TTabControl* StateTabControl;
  TTabControl* MeasureTabControl;
  TTabControl* ProtectionTabControl;
  QWidget *StateTabItem, *MeasureTabItem, *ProtectionTabItem;
  QWidget *StateBreakerTabItem, *StatePositionTabItem, *StateContactorTabItem, *StateGenericTabItem;
  QWidget *MeasureEnergyTabItem, *MeasurePowerTabItem, *MeasureVifTabItem, *MeasureThdTabItem,
      *MeasureHarmonicsTabItem, *MeasurePulseEnergyTabItem;
  QWidget *ProtectionStateTabItem, *ProtectionRegulationTabItem, *ProtectionAlarmTabItem, *ProtectionTripsTabItem;
  TPageTimer* UpdateTimer;
  TPageTimer* ChartCalloutTimer;
  TChartBar* ChartCalloutBar = nullptr; // the callout timer's Tag
  QFrame* ChartCalloutPanel;
  QLabel* ChartCalloutLabel;

  // Controls of the state panels.
  QWidget *BreakerStateLayout, *BreakerCommandOpenLayout, *BreakerCommandCloseLayout;
  QWidget *PositionBreakerLayout, *PositionSpringStateLayout;
  QWidget *ContactorStateLayout, *ContactorCommandLayout, *GenericStateLayout, *GenericCommandLayout;
  QWidget* BreakerStateValuePanel;
  QLabel *BreakerStateValueLabel, *PositionBreakerValueLabel, *PositionSpringStateValueLabel;
  QPushButton *BreakerCommandOpenButton, *BreakerCommandCloseButton;
  QWidget* ContactorStateTablePanel;
  std::array<QLabel*, 4> ContactorStateValueLabels{}, ContactorStateTagLabels{};
  std::array<QLabel*, 3> GenericStateValueLabels{}, GenericStateTagLabels{};
  TCheckBox* ContactorCommandCheckBox;
  std::array<TCheckBox*, 2> GenericCommandCheckBoxes{};
  std::array<QLabel*, 2> GenericCommandTagLabels{};

  // Controls of the protection panels.
  QLabel *StateLabel, *LastTripTypeLabel, *LastTripInfoLabel;
  QWidget* CurrentsGaugePanel;
  std::array<QWidget*, 4> GaugePanels{};
  std::array<QLabel*, 3> AlarmLabels{};

protected:
  void ApplyUiTexts() override;
  // Sets freed: the list forgets its sets and the refresh stops; Prepare fills it anew.
  void ForgetProject(uint32_t parts) override;
  void LeaveLoop(bool stop) override;
  // Escape closes the harmonics callout as the mouse leaving its bar does.
  bool CloseOnEscape() override;

private:
  // A cell of a table: the variable shown, its label and the unit passed to the formatting.
  struct TCell {
    const char* Variable;
    QLabel* Label;
    const char* Unit;
  };
  using TCells = std::vector<TCell>;

  void BuildListAndTabs();
  void BuildStatePanels();
  void BuildMeasurePanels();
  void BuildProtectionPanels();
  static void KeepTabsInBar(QTabWidget* control);
  QWidget* AddTopTabItem(const char* name, const char* controlName, TTabControl*& subControl);
  QWidget* AddSubTabItem(TTabControl* control, const char* name);
  // The layout of a sub tab item, which holds its panels one under the other.
  QWidget* SubTabLayout(QWidget* item) const;
  void SetTabVisibility(const TModuleSet& set);
  void RefreshCells(const TModuleSet& set, const TCells& cells) const;
  void RefreshPulseCounters(const TModuleSet& set);
  void RefreshHarmonics(const TModuleSet& set);
  void RefreshChart(const TModuleSet& set, THarmonicsChart& chart);
  void RefreshAlarms(const TModuleSet& set);
  void RefreshLastTrip(const TModuleSet& set);
  void HideCallout();
  // The text shown for a missing variable ("Common"/"MeasureNotAvailable").
  static std::string MissingText();

  bool Updating = false;
  int FilterIndex = -1;
  QHash<const QWidget*, TTabControl*> TabControlOfItem;
  QHash<const TTabControl*, QWidget*> TabItemOfControl; // the top tab item holding a sub control
  QHash<const QWidget*, TTabControl*> SubControlOfTop;

  TCells EnergyCells, PowerCells, VifCells, ThdCells;
  TCells ProtectionStateCells, RegulationCells, TripCounterCells;
  std::array<QLabel*, 3> PulseEnergyLabels{};
  std::array<THarmonicsChart, ChartCount> Charts;
  std::vector<std::unique_ptr<TChartBar>> OwnedBars;
};

inline TViewForm& ViewForm() { return TProcessWide<TViewForm>::Get(); }
