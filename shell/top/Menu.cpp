/*
 * Builds the menu page as two hidden tabs of buttons and sends each click either to a tab switch
 * or to another page. Each button is routed by the layout it sits in and by its "Tag" property.
 * Pages are opened through MainForm().ShowPage, and the installation read runs through the
 * replaceable ModuleList calls. UpdateButtons enables the buttons from the number of module sets
 * in the project, counted under the project's read lock. The constructor sets the default hooks
 * and the tab-change handler before ApplyUiTexts, which reads the selected tab for the header.
 */
#include "shell/top/Menu.h"

#include "field/ModuleSets.h"
#include "field/RecursiveLock.h"
#include "pages/automation/Alarms.h"
#include "pages/automation/Links.h"
#include "pages/automation/View.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "shell/BlockingJob.h"
#include "shell/ExceptionGuard.h"
#include "shell/top/Main.h"
#include "pages/updates/Settings.h"

#include <QGuiApplication>
#include <QLabel>
#include <QPushButton>

namespace {

// Wide enough for the longest button text of the sample languages, centred where the
// narrower buttons were.
constexpr int MenuButtonLeft = 226, MenuButtonWidth = 400, MenuButtonHeight = 38;
constexpr int TitleLabelLeft = 231, TitleLabelWidth = 400, TitleLabelHeight = 40;

// The tab items hold their objects in a layout that fills them.
QWidget* AddLayout(QWidget* tabItem, const char* name) {
  auto* layout = new QWidget(tabItem);
  layout->setObjectName(name);
  // The layout has the tab control's own size (850 by 500), so it covers the whole tab item and
  // the button coordinates below are relative to that area.
  layout->setGeometry(0, 0, 850, 500);
  return layout;
}

// The platform tells Shift keys apart only by their key events; the modifier state is the
// nearest to the key's state at the moment of the click.
bool ShiftKeyHeld() { return QGuiApplication::queryKeyboardModifiers().testFlag(Qt::ShiftModifier); }

} // namespace

TMenuForm::TMenuForm() : TPageForm("MenuForm") {
  TabControl = AddHiddenTabControl({20, 100, 850, 500});
  MainTabItem = AddTabItem(TabControl, "MainTabItem");
  SystemCfgTabItem = AddTabItem(TabControl, "SystemCfgTabItem");
  MainLayout = AddLayout(MainTabItem, "MainLayout");
  SystemCfgLayout = AddLayout(SystemCfgTabItem, "SystemCfgLayout");

  // The main buttons sit 75 pixels apart: 18, 93, 168 and 243.
  SoftwareCfgButton = AddMenuButton(MainLayout, "SoftwareCfgButton", 18);
  // Tag 1 makes this button select tab index 1 (the system-configuration tab) instead of opening a
  // page; every other button keeps the default tag 0.
  SystemCfgButton = AddMenuButton(MainLayout, "SystemCfgButton", 93, 1);
  ViewButton = AddMenuButton(MainLayout, "ViewButton", 168);
  AlarmsButton = AddMenuButton(MainLayout, "AlarmsButton", 243);

  // Each section is a 40-pixel title followed by three buttons 57 pixels apart; the offline
  // section starts at 238, 75 below the last online button at 163.
  OnlineTitleLabel = AddTitleLabel(SystemCfgLayout, "OnlineTitleLabel", 0);
  UsbImportButton = AddMenuButton(SystemCfgLayout, "UsbImportButton", 49);
  EditOnlineButton = AddMenuButton(SystemCfgLayout, "EditOnlineButton", 106);
  LinksConfigButton = AddMenuButton(SystemCfgLayout, "LinksConfigButton", 163);
  OfflineTitleLabel = AddTitleLabel(SystemCfgLayout, "OfflineTitleLabel", 238);
  FileImportButton = AddMenuButton(SystemCfgLayout, "FileImportButton", 289);
  EditOfflineButton = AddMenuButton(SystemCfgLayout, "EditOfflineButton", 346);
  FileExportButton = AddMenuButton(SystemCfgLayout, "FileExportButton", 403);

  // The default calls look the module list page up only when they run, so that page need not exist
  // while the menu is being built.
  ModuleList.ReadFieldStructure = [] { return ModuleListForm().ReadFieldStructure(); };
  ModuleList.SelectFirstTab = [] { ModuleListForm().SelectFirstTab(); };
  ModuleList.ShowResults = [](bool recompute, int mode, bool autoContinue) {
    ModuleListForm().ShowResults(recompute, mode, autoContinue);
  };
  // The modifier state is read at click time through this hook, so tests can stand in for the key.
  LeftShiftHeld = ShiftKeyHeld;

  TabControl->OnChange = [this] { TabControlChange(); };
  SetStyleLookup(Root(), "RootMenuStyle");
  // The page opens on the main tab, which has neither a back nor a home button; TabControlChange
  // shows both on any other tab.
  BackButton->hide();
  HomeButton->hide();
  ApplyUiTexts();
}

QPushButton* TMenuForm::AddMenuButton(QWidget* layout, const char* name, int y, int tag) {
  QPushButton* button = AddPushButton(layout, name, {MenuButtonLeft, y, MenuButtonWidth, MenuButtonHeight},
                                      TButtonLook().Styled("ButtonMenuStyle"));
  // MainMenuButtonClick and SystemCfgMenuButtonClick read this tag back to decide between a tab
  // switch and a page.
  button->setProperty("Tag", tag);
  QFont font = button->font();
  font.setBold(true);
  font.setPixelSize(15);
  button->setFont(font);
  connect(button, &QPushButton::clicked, this, Guarded([this, button] { MenuButtonClick(button); }));
  return button;
}

QLabel* TMenuForm::AddTitleLabel(QWidget* layout, const char* name, int y) {
  auto* label = new QLabel(layout);
  label->setObjectName(name);
  label->setGeometry(TitleLabelLeft, y, TitleLabelWidth, TitleLabelHeight);
  QFont font = label->font();
  font.setPixelSize(24);
  label->setFont(font);
  return label;
}

void TMenuForm::ApplyUiTexts() {
  TPageForm::ApplyUiTexts();
  SoftwareCfgButton->setText(UiQString({"Main menu", "SoftwareCfgButton", "Software configuration"}));
  SystemCfgButton->setText(UiQString({"Main menu", "SystemCfgButton", "System configuration"}));
  ViewButton->setText(UiQString({"Main menu", "ViewButton", "View"}));
  AlarmsButton->setText(UiQString({"Main menu", "AlarmsButton", "Errors"}));
  OnlineTitleLabel->setText(UiQString({"Main menu", "OnlineTitle", "Automatic mode via USB"}));
  UsbImportButton->setText(UiQString({"Main menu", "ReadCfgButton", "Read configuration from USB"}));
  EditOnlineButton->setText(UiQString({"Main menu", "EditOnlineCfgButton", "Edit configuration online"}));
  LinksConfigButton->setText(UiQString({"Main menu", "EditLinksCfgButton", "Edit links configuration"}));
  OfflineTitleLabel->setText(UiQString({"Main menu", "OfflineTitle", "Manual mode"}));
  EditOfflineButton->setText(UiQString({"Main menu", "EditOfflineCfgButton", "Edit configuration"}));
  FileImportButton->setText(UiQString({"Main menu", "ImportCfgButton", "Import configuration from file"}));
  FileExportButton->setText(UiQString({"Main menu", "ExportCfgButton", "Export configuration to file"}));
  // The main tab has no title; the header shows the active tab's.
  TabControl->setTabText(0, QString());
  // Tab 1 takes the system-configuration button's text, so the header on that tab matches the
  // button that led there.
  TabControl->setTabText(1, SystemCfgButton->text());
  // On the main tab this sets an empty header, because tab 0 has no text.
  HeaderTitleLabel->setText(TabControl->tabText(TabControl->ItemIndex()));
}

void TMenuForm::ShowMainTab() {
  // The scene passes the focus on to its active control.
  Scene()->setFocusProxy(SoftwareCfgButton);
  SoftwareCfgButton->setFocus();
  TabControl->SetItemIndex(0);
}

void TMenuForm::TabControlChange() {
  const int tab = TabControl->ItemIndex();
  // Only tab 1 gets its own root style; the main tab uses the page's default one.
  SetStyleLookup(Root(), tab == 1 ? "RootMenuSystemConfigStyle" : "RootMenuStyle");
  BackButton->setVisible(tab != 0);
  HomeButton->setVisible(tab != 0);
  HeaderTitleLabel->setText(TabControl->tabText(tab));
  UpdateButtons();
}

void TMenuForm::UpdateButtons() {
  TModuleSets& project = ModuleSets();
  size_t setCount = 0;
  {
    // Only the count is taken while the lock is held; the widgets are changed after it is
    // released.
    const TReadLock lock(project.GetLock());
    setCount = project.GetSets().size();
  }
  const bool hasSets = setCount > 0;
  for (QPushButton* button : {ViewButton, AlarmsButton, EditOnlineButton, FileExportButton})
    button->setEnabled(hasSets);
  // The links button needs both a project with sets and the field's link table.
  LinksConfigButton->setEnabled(hasSets && project.FieldLinksReadable.load());
  for (QPushButton* button : {SoftwareCfgButton, SystemCfgButton, UsbImportButton, EditOfflineButton, FileImportButton})
    button->setEnabled(true);
}

void TMenuForm::PressStartButton(const std::string& value) {
  // For the value "view" the name is "viewbutton", which matches "ViewButton" because case is
  // ignored.
  const QString name = ToQString(value) + QLatin1String("button");
  for (QPushButton* button : findChildren<QPushButton*>()) {
    // The style check keeps the search to buttons made by AddMenuButton, so other push buttons of
    // the page never match a start value.
    if (button->objectName().compare(name, Qt::CaseInsensitive) != 0 ||
        StyleLookup(button).compare(QLatin1String("buttonmenustyle"), Qt::CaseInsensitive) != 0)
      continue;
    if (IsOwnEnabled(button))
      MenuButtonClick(button);
    // The first matching button ends the search whether it was pressed or not, so a disabled match
    // does nothing.
    return;
  }
}

void TMenuForm::ShowBackPage() { TabControl->SetItemIndex(0); }

void TMenuForm::MenuButtonClick(QPushButton* sender) {
  // The layout a button was created in says which tab it belongs to.
  if (sender->parentWidget() == MainLayout)
    MainMenuButtonClick(sender);
  else
    SystemCfgMenuButtonClick(sender);
}

void TMenuForm::MainMenuButtonClick(QPushButton* sender) {
  // For example, SystemCfgButton has tag 1, so clicking it selects the system-configuration tab
  // and opens no page.
  if (const int tag = sender->property("Tag").toInt(); tag != 0) {
    TabControl->SetItemIndex(tag);
    return;
  }
  if (sender == SoftwareCfgButton) {
    SettingsForm().SelectTab(TSettingsForm::SoftwareTab, false);
    MainForm().ShowPage(SettingsForm().Scene());
  } else if (sender == ViewButton) {
    // The view page is prepared before it is shown, so its first display already has current
    // content.
    ViewForm().Prepare();
    MainForm().ShowPage(ViewForm().Scene());
  } else if (sender == AlarmsButton) {
    MainForm().ShowPage(AlarmsForm().Scene());
  }
}

void TMenuForm::SystemCfgMenuButtonClick(QPushButton* sender) {
  if (const int tag = sender->property("Tag").toInt(); tag != 0) {
    TabControl->SetItemIndex(tag);
    return;
  }
  if (sender == UsbImportButton) {
    // The USB import reads in import mode and does not continue on its own.
    ReadInstallation(TModuleListForm::ModeImport, false);
  } else if (sender == EditOnlineButton) {
    // Taken before the read: releasing the key meanwhile changes nothing.
    const bool shift = LeftShiftHeld();
    // With Shift the online edit uses the mode that does not export; without it, the exporting
    // one. Both continue on their own.
    ReadInstallation(shift ? TModuleListForm::ModeOnlineNoExport : TModuleListForm::ModeOnlineExport, true);
  } else if (sender == LinksConfigButton) {
    LinksForm().SetOnline(true);
    MainForm().ShowPage(LinksForm().Scene());
  } else if (sender == EditOfflineButton) {
    ModuleSetsForm().Prepare(false);
    MainForm().ShowPage(ModuleSetsForm().Scene());
  } else if (sender == FileImportButton) {
    // A successful import can change the number of module sets, so the enabling rules run again. A
    // cancelled dialog leaves the buttons as they were.
    if (MainForm().ImportProject())
      UpdateButtons();
  } else if (sender == FileExportButton) {
    MainForm().ExportProject();
  }
}

void TMenuForm::ReadInstallation(int mode, bool autoContinue) {
  // The section's title says what runs: the menu page has no hint line.
  const TBusyAction busy(OnlineTitleLabel, UiQString({"USB import", "BusyReading", "Reading the installation…"}));
  // ReadFieldStructure returns 0 when read, 1 when nothing usable was read (already reported) and
  // 2 after a recovery. The loop repeats for as long as recoveries are reported.
  int result = 0;
  do
    result = ModuleList.ReadFieldStructure();
  while (result == TModuleListForm::ReadRecovered);
  // A failed read was reported by the read itself; the menu stays as it is.
  if (result != TModuleListForm::ReadDone)
    return;
  ModuleList.SelectFirstTab();
  // Recompute is always true here, so the module list rebuilds its results from the fresh read.
  ModuleList.ShowResults(true, mode, autoContinue);
}
