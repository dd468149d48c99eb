#pragma once
// The links page: the push-and-link automations of the installation. Each time it is shown it
// reads the interface's link table and makes the project's links equal to it (the modules'
// variables say what each link does), then lists them, one item per link with its trigger
// module on the left and its action module on the right. A filter narrows the list to the
// links of one module, whose diagnostic LED the light box switches. Add and an item's edit
// button open the link configuration page; an item's delete button removes its link.
//
// The menu page opens it online, the module sets page with its own online flag; both call
// SetOnline before showing it. It never starts the variables loop itself.
#include "shell/BlockingJob.h"
#include "shell/HintLine.h"
#include "shell/PageForm.h"
#include "shell/Widgets.h"

#include "common/ProcessWide.h"
#include "field/FieldLinks.h"

class QListWidgetItem;
class QPushButton;
class TModule;
struct TModulesLink;

class TLinksForm : public TPageForm {
public:
  static constexpr int ItemHeight = 78;

  TLinksForm();

  // Whether the page works on the live installation; the "Online" icon shows exactly then.
  // It does not show the page.
  void SetOnline(bool online);
  bool IsOnline() const { return Online; }

  void FormShow() override;

  // Reads and imports the links, then rebuilds the filter and the list on "(all modules)".
  void RefreshButtonClick();
  // Reads the interface's link table into the page's table; true when the read failed (the
  // error is shown then).
  bool ReadFieldLinks();
  void FilterComboBoxChange();

  // The link an item or one of its buttons stands for.
  static TModulesLink* ItemLink(const QListWidgetItem* item);
  static TModulesLink* ButtonLink(const QObject* button);

  // The table read last; it stays until the next read.
  const TFieldLinkTable& LinkTable() const { return FieldLinkTable; }

  QWidget* OnlineIconPanel;
  QLabel* LeftTitleLabel;
  TComboBox* FilterComboBox;
  TCheckBox* LightCheckBox;
  TListBox* ListBox;
  QLabel* HintLabel;
  TPageTimer* HintTimer;
  // The hint line: HintLabel, cleared by HintTimer.
  THintLine Hint;
  QPushButton* RefreshButton;
  QPushButton* AddButton;

protected:
  void ApplyUiTexts() override;
  // The filter and the list forget their modules and links; shown again, the page reads and
  // lists the links anew.
  void ForgetProject(uint32_t parts) override;
  void ShowBackPage() override;
  void LeaveLoop(bool stop) override;

private:
  // The module of the filter's selected item; none for "(all modules)", a header or no
  // selection.
  TModule* FilterModule() const;
  void FillFilter();
  // Lists the links of the project that the filter item at the index lets through.
  void FillList(int filterIndex);
  void AddLinkItem(TModulesLink* link);
  void ItemEditClick(QObject* button);
  void ItemDeleteClick(QObject* button);
  void AddButtonClick();
  void LightCheckBoxClick();

  bool Online = true;
  TFieldLinkTable FieldLinkTable;
  int LastFilterIndex = -1;
};

inline TLinksForm& LinksForm() { return TProcessWide<TLinksForm>::Get(); }
