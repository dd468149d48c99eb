#pragma once
// The module sets page ("Module groups"): the sets of the project, each a group of modules
// behind the communication interface with a name and a Modbus address, in a list view and a
// grid view, both kept in address order. Offline (the menu's "Edit configuration") sets are
// added, duplicated, renamed, readdressed and deleted, and the interface address and scheme
// are changed through the interface address dialog. Online (after the module list page's
// Continue) the variables loop runs in read-once mode: the page shows each set's
// communication state and toggles its modules' LEDs, and a set can only be renamed, which
// writes the name to the installation. The page is also the crossroads to the modules of a
// set, the supervision view, the links and the project report.
#include "shell/BlockingJob.h"
#include "shell/HintLine.h"
#include "shell/PageForm.h"
#include "shell/Widgets.h"

#include "common/ProcessWide.h"

#include <functional>
#include <string>

class QAction;
class QLabel;
class QLineEdit;
class QListWidgetItem;
class QMenu;
class QPushButton;
class QSpinBox;
class TModuleSet;

class TModuleSetsForm : public TPageForm {
public:
  static constexpr int BasicSetLimit = 9;
  static constexpr int AdvancedSetLimit = 32;
  // The view mask that makes the loop read every module of every set.
  static constexpr uint32_t FastPollViewMask = 256;

  TModuleSetsForm();

  // Sets the page up before the caller shows it: rebuilds both views from the project and
  // selects the first set; online, also starts the variables loop in read-once mode on the
  // preferences' port.
  void Prepare(bool online);
  bool IsOnline() const { return Online; }
  // Shown again (also on the way back from the modules page): the selected set is shown anew
  // and the communication icons are refreshed at once.
  void FormShow() override;

  // The set of the selected list item; null when none is selected.
  TModuleSet* SelectedSet() const;
  // The set a list item or a grid tile carries; null for the add tile.
  static TModuleSet* ItemSet(const QListWidgetItem* item);

  // The project report dialog, shown modally; returns its modal result. Tests replace it.
  std::function<int()> ShowProjectReport;
  // The interface address dialog, shown modally; returns its modal result. Tests replace it.
  std::function<int()> ShowInterfaceAddressDialog;

  QWidget* OnlineIconPanel;
  QPushButton* GridViewButton;
  QPushButton* ListViewButton;
  TTabControl* TabControl;
  QWidget* ListViewTabItem;
  QWidget* GridViewTabItem;
  QWidget* ListViewLayout;
  QWidget* GridViewLayout;
  QLabel* LeftTitleLabel;
  QLabel* RightTitleLabel;
  TListBox* ListBox;
  TListBox* GridBox;
  QLabel* NameLabel;
  QLineEdit* NameTextBox;
  QLabel* AddressLabel;
  QLabel* SetAddressLabel;
  QSpinBox* SetAddressSpinBox;
  QLabel* InterfaceAddressLabel;
  QSpinBox* InterfaceAddressSpinBox;
  QPushButton* InterfaceAddressButton;
  QLabel* BasicAddressingPanel;
  QLabel* AdvancedAddressingPanel;
  QPushButton* AddButton;
  QMenu* AddPopup;
  QAction* AddListBoxItem;
  QAction* DuplicateListBoxItem;
  QPushButton* SaveButton;
  QPushButton* DeleteButton;
  QPushButton* ModulesButton;
  QPushButton* ViewButton;
  QPushButton* LinksButton;
  QPushButton* ReportButton;
  QLabel* HintLabel;
  TPageTimer* UpdateTimer;
  TPageTimer* HintTimer;
  // The hint line: HintLabel, cleared by HintTimer.
  THintLine Hint;
  // The hint line's owner mark of the reason the address box holds Save back.
  static constexpr int NumberCheckHint = 1;

protected:
  void ApplyUiTexts() override;
  // Sets freed: both views forget theirs; shown again, the page is prepared anew.
  void ForgetProject(uint32_t parts) override;
  void ShowBackPage() override;
  bool HasUnsavedChanges() const override;
  const char* LeaveTextSection() const override;
  void LeaveLoop(bool stop) override;

private:
  bool Online = false;
  // A new set is being entered and the user has not typed in the name box: the name follows
  // the address.
  bool AutoName = false;
  // The user changed the address of the selected set (a name alone never moves a set).
  bool AddressEdited = false;
  // The address box shows a set's address that lies outside the scheme's range; the box's
  // range takes the scheme's again at the user's first change.
  bool AddressOutsideScheme = false;
  // The addresses the scheme gives sets: 1 to 247 advanced, the interface's next nine basic.
  static std::pair<int, int> SchemeAddressRange();

  void BuildListView();
  void BuildGridView();
  void BuildNavigation();
  QPushButton* AddButtonTo(QWidget* parent, const char* name, QRect geometry);

  // Both views anew from the project, in address order, with the add tile last.
  void FillViews();
  // Places the set's item of a view (row `row`, -1 for a new one) in address order with a
  // freshly bound widget; its row.
  int BindItem(TListBox* box, int row, TModuleSet* set);
  QWidget* NewItemWidget(TModuleSet* set, bool tile);
  // The tool tips of an item's (or the add tile's) controls in the current language.
  static void ApplyItemTexts(QWidget* itemWidget);
  void AddAddTile();
  // The communication icon and the LED lamp of every item, or of one item.
  void RefreshItemStates();
  void RefreshItemState(QWidget* itemWidget) const;
  int SetCount() const;
  int SetLimit() const;
  int RowOfSet(const TModuleSet* set) const;

  // The selection rules, run when the list selection changes.
  void ListBoxChange();
  void TabControlChange();
  void ViewButtonsClick(bool grid);
  void AddListBoxItemClick();
  void DuplicateListBoxItemClick();
  void SetAddressSpinBoxChange();
  void EditsChange();
  void SaveButtonClick();
  // Validates and stores the edits; throws with the refusal's text.
  TModuleSet* SaveEdits(const std::string& name);
  void DeleteButtonClick();
  // Asks, then deletes the set of the row with its list item and tile.
  void DeleteSetAt(int row);
  void EditButtonClick(TModuleSet* set);
  void LightButtonClick(TModuleSet* set);
  void InterfaceAddressButtonClick();
  void ModulesButtonClick();
  void ViewButtonClick();
  void LinksButtonClick();
  void ReportButtonClick();

};

inline TModuleSetsForm& ModuleSetsForm() { return TProcessWide<TModuleSetsForm>::Get(); }
