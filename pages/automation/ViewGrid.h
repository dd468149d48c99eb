#pragma once
// The supervision grid view. Every module set of the project that has states, commands,
// counters or measures is a tile in a grid of four columns, in order of address; selecting a
// tile opens a callout beside it with up to sixteen short lines of the set's live states and
// measures and the commands the set accepts (breaker open/close, contactor, two generic
// outputs).
//
// The page never starts the variables loop: it is reached from the list view, whose loop keeps
// running, and only tells the modules of the selected set through their view mask to poll
// their states, commands, counters, power, voltages, currents, frequency and energy at their
// fast period. Back and the list-view button return to the list view with the loop running;
// Home and the application-update button stop it.
#include "shell/BlockingJob.h"
#include "shell/CalloutPanel.h"
#include "shell/PageForm.h"
#include "shell/Widgets.h"

#include "common/ProcessWide.h"

#include <QFrame>

#include <array>
#include <cstdint>
#include <string>

class QLabel;
class QListWidgetItem;
class QPushButton;
class QScrollArea;
class TModuleSet;

class TViewGridForm : public TPageForm {
public:
  static constexpr int Columns = 4;
  static constexpr int TileWidth = 211, TileHeight = 123;
  static constexpr int CalloutWidth = 376, CalloutHeight = 220;
  static constexpr int LinesPerColumn = 8;
  static constexpr int RefreshIntervalMs = 1000;
  // View groups polled fast for the selected set: states, commands and pulse counters; power,
  // voltages, currents and frequency; energy.
  static constexpr uint32_t SelectedSetViewMask = 7;
  // The most contact lines a set shows.
  static constexpr int MaxContacts = 4;

  TViewGridForm();

  // Builds the tiles from the project, nothing selected.
  void FormShow() override;
  // The refresh stops, every view mask becomes 0 and the tiles go.
  void FormHide() override;

  // ---- Page operations ----
  void AddSetItem(TModuleSet* set);
  void RefreshSetItem(QListWidgetItem* item);
  // Writes the state lines of the set from line 1 of the first column on, over `columns`
  // columns.
  void RefreshStateLines(TModuleSet& set, int firstColumn, int columns);
  // Writes the measure or pulse-counter lines likewise.
  void RefreshMeasureLines(TModuleSet& set, int firstColumn, int columns);
  // Caption, tag and check boxes of the commands from the set's variables.
  void RefreshCommandControls(TModuleSet& set);
  // The tile of the clicked object (a binding of it) is selected anew.
  void ItemBackgroundClick(QObject* clicked);
  void CalloutCloseClick();
  // The set of the selected tile; null when none is selected.
  TModuleSet* SelectedSet() const;
  // The line label of a column (1, 2) and line (1 to 8).
  QLabel* LineLabel(int column, int line) const;
  // The tile widget of the set, null when the grid has none.
  QWidget* TileOf(const TModuleSet* set) const;

  // ---- Handlers (public so that tests can run them as the timer and controls do) ----
  void GridBoxChange();
  void UpdateTimerTimer();
  void CommandBreakerButtonClick();
  void CommandCheckBoxesClick(QObject* sender);
  void ListViewButtonClick();

  // ---- Components ----
  QPushButton* ListViewButton;
  TListBox* GridBox;
  TCalloutPanel* DetailsCalloutPanel;
  QLabel* CalloutCaptionLabel; // the callout's "caption" binding
  QPushButton* CalloutCloseButton; // its "closebutton"
  QWidget* CalloutLayout;
  QScrollArea* StateMeasureScrollBox;
  std::array<std::array<QLabel*, LinesPerColumn>, 2> StateMeasureLabels{};
  QWidget* CommandLayout;
  QFrame* CommandSeparatorPanel;
  QWidget* CommandGridLayout;
  QWidget *CommandBreakerLayout, *CommandContactorLayout, *CommandGeneric1Layout, *CommandGeneric2Layout;
  QLabel *CommandBreakerLabel, *CommandContactorLabel, *CommandGeneric1Label, *CommandGeneric2Label;
  QPushButton* CommandBreakerButton;
  TCheckBox *CommandContactorCheckBox, *CommandGeneric1CheckBox, *CommandGeneric2CheckBox;
  TPageTimer* UpdateTimer;

protected:
  void ApplyUiTexts() override;
  // Sets freed: the tiles forget their sets and the refresh stops; shown again, the page builds
  // them anew.
  void ForgetProject(uint32_t parts) override;
  // Back returns to the list view, which goes on with the loop.
  void ShowBackPage() override { ListViewButtonClick(); }
  bool BackKeepsLoop() const override { return true; }
  void LeaveLoop(bool stop) override;
  // Escape closes the open callout as its close button does.
  bool CloseOnEscape() override;

private:
  class TLineWriter;

  void BuildGrid();
  void BuildCallout();
  void BuildCommands();
  QWidget* BuildTileWidget(TModuleSet& set);
  // Places the callout beside the tile at the index, by its column and row.
  void PlaceCallout(int index);
  void LayOutCommands();
};

inline TViewGridForm& ViewGridForm() { return TProcessWide<TViewGridForm>::Get(); }
