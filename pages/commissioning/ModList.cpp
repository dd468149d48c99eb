// The module list page: its components, texts and navigation, the read of the installation
// with the recovery offer, and the choice of the table to show. The tables are in
// ModListTables.cpp, pre-addressing and Continue in ModListContinue.cpp.
#include "pages/commissioning/ModList.h"

#include "field/Module.h"
#include "field/ModuleModels.h"
#include "field/ModuleSets.h"
#include "shell/BlockingJob.h"
#include "shell/ExceptionGuard.h"
#include "shellcore/GlobalRecords.h"
#include "shell/Navigator.h"
#include "shell/NumberInput.h"
#include "shell/ResultBox.h"
#include "updates/AppUpdtr.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QSpinBox>

#include <algorithm>
#include <exception>

namespace {

constexpr int LayoutWidth = 850, LayoutHeight = 592;
constexpr int TablePanelWidth = 830;
constexpr int TableTitleHeight = 26, ColumnTitleY = 28, CellHeight = 27, FirstRowY = 55;
// The instruction text under the summary line, and the table below it down to the buttons.
constexpr int InstructionY = 50, InstructionHeight = 78, InstructionWidth = 830;
constexpr int TableY = 132, TableBottom = 536;
// The gap between the instruction text and the table: 132 − 50 − 78 = 4 px. FitInstructionArea
// keeps this gap when the instruction grows.
constexpr int TableGap = TableY - InstructionY - InstructionHeight;
constexpr int ButtonY = 544, ButtonHeight = 38;

// Each column starts where the previous one ends: 2+34 = 36, 36+75 = 111, … 778+50 = 828. The
// seven columns therefore fit the 830 px table panel.
struct TColumnPlace {
  int X;
  int Width;
};
// The columns: light, code, model, identifier, address, result, firmware.
constexpr TColumnPlace Columns[TModuleListForm::TableColumns] = {{2, 34},   {36, 75},  {111, 209}, {320, 135},
                                                                   {455, 70}, {525, 253}, {778, 50}};

// Read from the preferences on every call, so a port changed in the settings applies to the next
// read.
std::string Port() { return global::Preferences().ComPort; }

// The model type of a communication interface (the other devices that can need a recovery are
// displays).
constexpr int32_t InterfaceModelType = 21;

} // namespace

// Builds two hidden tabs with identical layouts through BuildTab, which differ only by name
// prefix, then the buttons, template controls and signal connections. The import tab's Basic and
// Advanced buttons share one place.
TModuleListForm::TModuleListForm() : TPageForm("ModuleListForm") {
  ConfigureUniversal = [](TFieldStructureEntry& entry) {
    return Navigator().Pages().ConfigureUniversalModule(entry);
  };
  TabControl = AddHiddenTabControl({20, 48, LayoutWidth, LayoutHeight});
  UsbImportTabItem = AddTabItem(TabControl, "UsbImportTabItem");
  UsbAddressingTabItem = AddTabItem(TabControl, "UsbAddressingTabItem");
  UsbImportLayout = new QWidget(UsbImportTabItem);
  UsbImportLayout->setObjectName("UsbImportLayout");
  UsbImportLayout->setGeometry(0, 0, LayoutWidth, LayoutHeight);
  UsbAddressingLayout = new QWidget(UsbAddressingTabItem);
  UsbAddressingLayout->setObjectName("UsbAddressingLayout");
  UsbAddressingLayout->setGeometry(0, 0, LayoutWidth, LayoutHeight);

  BuildTab(UsbImportLayout, "UsbImport", UsbImportTitleLabels, UsbImportTemplateCells, UsbImportResultLabel1,
           UsbImportResultLabel2, UsbImportScrollBox, UsbImportTablePanel, UsbImportTitleLabel);
  BuildTab(UsbAddressingLayout, "UsbAddressing", UsbAddressingTitleLabels, UsbAddressingTemplateCells,
           UsbAddressingResultLabel1, UsbAddressingResultLabel2, UsbAddressingScrollBox, UsbAddressingTablePanel,
           UsbAddressingTitleLabel);

  UsbImportBasicButton = AddPathButton(UsbImportLayout, "UsbImportBasicButton", 10, 130);
  UsbImportAdvancedButton = AddPathButton(UsbImportLayout, "UsbImportAdvancedButton", 10, 130);
  UsbImportRefreshButton = AddPathButton(UsbImportLayout, "UsbImportRefreshButton", 150, 130);
  UsbImportFirmwareButton = AddPathButton(UsbImportLayout, "UsbImportFirmwareButton", 560, 130);
  UsbImportContinueButton = AddPathButton(UsbImportLayout, "UsbImportContinueButton", 700, 140);
  UsbAddressingBasicButton = AddPathButton(UsbAddressingLayout, "UsbAddressingBasicButton", 10, 130);
  UsbAddressingRefreshButton = AddPathButton(UsbAddressingLayout, "UsbAddressingRefreshButton", 150, 130);
  UsbAddressingFirmwareButton = AddPathButton(UsbAddressingLayout, "UsbAddressingFirmwareButton", 560, 130);
  UsbAddressingContinueButton = AddPathButton(UsbAddressingLayout, "UsbAddressingContinueButton", 700, 140);
  // Both firmware buttons start disabled; nothing in this constructor enables them.
  UsbImportFirmwareButton->setEnabled(false);
  UsbAddressingFirmwareButton->setEnabled(false);
  // Between Refresh and Update FW; three lines: a limited address says why.
  HintLabel = AddLabel<TDataLabel>(UsbAddressingLayout, "HintLabel", {290, ButtonY - 6, 260, ButtonHeight + 12},
                                   TLabelLook().Aligned(Qt::AlignCenter));
  HintLabel->setWordWrap(true);
  Hint.Attach(HintLabel, nullptr);

  // These controls were created inside BuildTab under prefixed object names. They are looked up by
  // name, so this must come after both BuildTab calls.
  UsbImportAllFirmwareCheckBox = findChild<TCheckBox*>("UsbImportAllFirmwareCheckBox");
  UsbAddressingAllFirmwareCheckBox = findChild<TCheckBox*>("UsbAddressingAllFirmwareCheckBox");
  UsbImportHelpPanel = findChild<QLabel*>("UsbImportHelpPanel");
  UsbAddressingHelpPanel = findChild<QLabel*>("UsbAddressingHelpPanel");

  // Template controls of the cells.
  UsbImportLightTemplateCheckBox = new TCheckBox(UsbImportTemplateCells[0]);
  UsbImportLightTemplateCheckBox->setObjectName("UsbImportLightTemplateCheckBox");
  UsbAddressingLightTemplateCheckBox = new TCheckBox(UsbAddressingTemplateCells[0]);
  UsbAddressingLightTemplateCheckBox->setObjectName("UsbAddressingLightTemplateCheckBox");
  for (TCheckBox* box : {UsbImportLightTemplateCheckBox, UsbAddressingLightTemplateCheckBox}) {
    // Centred in the cell: (34 − 26) / 2 = 4 across and (27 − 17) / 2 = 5 down.
    box->setGeometry((Columns[0].Width - 26) / 2, (CellHeight - 17) / 2, 26, 17);
    SetStyleLookup(box, "CheckBoxPhysicalButtonStyle");
  }
  UsbImportFirmwareTemplateCheckBox = new TCheckBox(UsbImportTemplateCells[6]);
  UsbImportFirmwareTemplateCheckBox->setObjectName("UsbImportFirmwareTemplateCheckBox");
  UsbAddressingFirmwareTemplateCheckBox = new TCheckBox(UsbAddressingTemplateCells[6]);
  UsbAddressingFirmwareTemplateCheckBox->setObjectName("UsbAddressingFirmwareTemplateCheckBox");
  for (TCheckBox* box : {UsbImportFirmwareTemplateCheckBox, UsbAddressingFirmwareTemplateCheckBox})
    box->setGeometry((Columns[6].Width - 16) / 2, (CellHeight - 19) / 2, 16, 19);
  // The address cell's template spin box accepts 1 to 247, the same range as the advanced
  // interface address.
  UsbAddressingTemplateSpinBox = new TIntSpinBox(UsbAddressingTemplateCells[4]);
  UsbAddressingTemplateSpinBox->setObjectName("UsbAddressingTemplateSpinBox");
  UsbAddressingTemplateSpinBox->setGeometry((Columns[4].Width - 60) / 2, (CellHeight - 19) / 2, 60, 19);
  UsbAddressingTemplateSpinBox->setRange(1, 247);
  UsbAddressingTemplateSpinBox->setSingleStep(1);
  // A single row at the first-row position of the addressing table, hidden until it is used.
  UsbAddressingTableLayout = new QWidget(UsbAddressingTablePanel);
  UsbAddressingTableLayout->setObjectName("UsbAddressingTableLayout");
  UsbAddressingTableLayout->setGeometry(0, FirstRowY, TablePanelWidth, CellHeight);
  UsbAddressingTableLayout->hide();

  // Keeps TabPrefix and the header title in line with the visible tab.
  TabControl->OnChange = [this] { TabControlChange(); };
  SetStyleLookup(Root(), "RootPageStyle");
  connect(UsbImportContinueButton, &QPushButton::clicked, this,
          Guarded([this] { UsbImportContinueButtonClick(UsbImportContinueButton); }));
  connect(UsbAddressingContinueButton, &QPushButton::clicked, this,
          Guarded([this] { UsbAddressingContinueButtonClick(UsbAddressingContinueButton); }));
  for (QPushButton* button : {UsbImportRefreshButton, UsbAddressingRefreshButton})
    connect(button, &QPushButton::clicked, this, Guarded([this] { UsbImportAddressingRefreshButtonClick(); }));
  // One handler serves all three scheme buttons; the button is passed so the handler can tell
  // Basic from Advanced.
  for (QPushButton* button : {UsbImportBasicButton, UsbImportAdvancedButton, UsbAddressingBasicButton})
    connect(button, &QPushButton::clicked, this,
            Guarded([this, button] { UsbImportAddressingAdvancedBasicButtonClick(button); }));
  for (QPushButton* button : {UsbImportFirmwareButton, UsbAddressingFirmwareButton})
    connect(button, &QPushButton::clicked, this, Guarded([this] { UsbImportAddressingFirmwareButtonClick(); }));
  for (TCheckBox* box : {UsbImportAllFirmwareCheckBox, UsbAddressingAllFirmwareCheckBox}) {
    // The page sets the state: a click checks a box that is not fully checked, else unchecks it.
    box->AutoToggle = false;
    box->OnClick = [this, box] {
      // An unchecked box becomes checked; a checked or partly checked box becomes unchecked. The
      // change handler then runs with the new state.
      box->setCheckState(box->checkState() == Qt::Unchecked ? Qt::Checked : Qt::Unchecked);
      UsbImportAddressingAllFirmwareCheckBoxChange(box);
    };
  }
  // A QLabel emits no click signal, so the page filters the help labels' events instead.
  for (QLabel* help : {UsbImportHelpPanel, UsbAddressingHelpPanel})
    help->installEventFilter(this);
  BuildHelpCallout();
  // Runs last, once every widget it writes to exists.
  ApplyUiTexts();
}

// Every path button sits on the same bottom row, 38 high, and takes no keyboard focus.
QPushButton* TModuleListForm::AddPathButton(QWidget* layout, const char* name, int x, int width) {
  return AddPushButton(layout, name, {x, ButtonY, width, ButtonHeight}, TButtonLook().Styled("ButtonPathStyle").NoFocus());
}

// Creates one tab's contents and returns them through the reference parameters. These are a
// summary line, an instruction label, a "?" help label, and a scroll area holding the hidden table
// panel with its title row and hidden template cells. Every object name carries the tab's prefix.
void TModuleListForm::BuildTab(QWidget* layout, const char* prefix, QLabel* (&titles)[TableColumns],
                               QLabel* (&templates)[TableColumns], QLabel*& resultLabel1, QLabel*& resultLabel2,
                               QScrollArea*& scrollBox, QWidget*& panel, QLabel*& tableTitle) {
  const QString p = QLatin1String(prefix);
  resultLabel1 = AddLabel<TDataLabel>(layout, p + "ResultLabel1", {10, 2, 790, 46},
                                      TLabelLook().Styled("LabelResultStyle").Sized(16, true));
  resultLabel1->setWordWrap(true);
  resultLabel2 =
      AddLabel<TDataLabel>(layout, p + "ResultLabel2", {10, InstructionY, InstructionWidth, InstructionHeight},
                           TLabelLook().Aligned(Qt::AlignLeft | Qt::AlignTop).Styled("LabelResultStyle").Sized(14));
  resultLabel2->setWordWrap(true);
  auto* help = new QLabel(QStringLiteral("?"), layout);
  help->setObjectName(p + "HelpPanel");
  help->setGeometry(816, 4, 24, 24);
  help->setAlignment(Qt::AlignCenter);
  help->setFont(PixelFont(help, 15, true));
  help->setCursor(Qt::PointingHandCursor);
  SetStyleLookup(help, "IconHelp");

  scrollBox = new QScrollArea(layout);
  scrollBox->setObjectName(p + "ScrollBox");
  scrollBox->setGeometry(0, TableY, LayoutWidth, TableBottom - TableY);
  scrollBox->setFrameShape(QFrame::NoFrame);
  scrollBox->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Created without a parent; setWidget hands it to the scroll area. Because the widget is not
  // resizable, the panel keeps its own size (57 px high here) and the area scrolls once rows make
  // it taller.
  panel = new QWidget;
  panel->setObjectName(p + "TablePanel");
  SetStyleLookup(panel, "PanelTableStyle");
  panel->setAttribute(Qt::WA_StyledBackground);
  panel->resize(TablePanelWidth, FirstRowY + 2);
  scrollBox->setWidget(panel);
  scrollBox->setWidgetResizable(false);
  panel->hide();

  tableTitle =
      AddLabel<TDataLabel>(panel, p + "TitleLabel", {0, 0, TablePanelWidth, TableTitleHeight},
                           TLabelLook().Aligned(Qt::AlignCenter).Styled("LabelTableTitle1Style").Sized(14, true));
  // Column 2 has no title of its own. Its slot stays null because the model title at column 1
  // spans both columns, 75 + 209 = 284 px.
  static const char* const titleNames[] = {"TitleLightLabel", "TitleModelLabel", nullptr, "TitleIdLabel",
                                           "TitleAddressLabel", "TitleResultLabel", "TitleFirmwareLabel"};
  for (int c = 0; c < TableColumns; ++c) {
    titles[c] = nullptr;
    if (!titleNames[c])
      continue;
    // The model title spans the code and model columns.
    const int width = c == 1 ? Columns[1].Width + Columns[2].Width : Columns[c].Width;
    titles[c] =
        AddLabel<TDataLabel>(panel, p + titleNames[c], {Columns[c].X, ColumnTitleY, width, CellHeight},
                             TLabelLook().Aligned(Qt::AlignCenter).Styled("LabelTableTitle2Style").Sized(12, true));
  }
  // The firmware title keeps a fixed " FW" text. The all-firmware box sits at its right edge (50 −
  // 20 = 30) and starts disabled.
  titles[6]->setText(" FW");
  titles[6]->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  auto* allFirmware = new TCheckBox(titles[6]);
  allFirmware->setObjectName(p + "AllFirmwareCheckBox");
  allFirmware->setGeometry(Columns[6].Width - 20, (CellHeight - 19) / 2, 16, 19);
  allFirmware->setEnabled(false);

  // Hidden template cells named TableLabel1 to TableLabel7. Only the result column (index 5) gets
  // its own style.
  for (int c = 0; c < TableColumns; ++c) {
    templates[c] = AddLabel<TDataLabel>(panel, p + "TableLabel" + QString::number(c + 1),
                                        {Columns[c].X, FirstRowY, Columns[c].Width, CellHeight},
                                        TLabelLook()
                                            .Aligned(Qt::AlignCenter)
                                            .Styled(c == 5 ? "LabelTableCellResultStyle" : "LabelTableCellStyle")
                                            .Sized(11));
    templates[c]->hide();
  }
}

// With the designed 78 px the table stays at y 132. A text that wraps to 100 px gives a table top
// of 50 + 100 + 4 = 154 and a scroll height of 536 − 154 = 382.
void TModuleListForm::FitInstructionArea(int tab) {
  QLabel* instruction = tab == 0 ? UsbImportResultLabel2 : UsbAddressingResultLabel2;
  QScrollArea* scrollBox = tab == 0 ? UsbImportScrollBox : UsbAddressingScrollBox;
  instruction->ensurePolished();
  // The designed room, or the lines the text wraps to when it needs more (a long instruction
  // with the firmware sentence after it): the table then starts below it.
  const int height = std::max(InstructionHeight, instruction->heightForWidth(instruction->width()));
  instruction->resize(instruction->width(), height);
  const int tableY = instruction->y() + height + TableGap;
  scrollBox->setGeometry(0, tableY, LayoutWidth, TableBottom - tableY);
}

// Both tabs carry the same title text. The tables, number boxes, hint, both result texts and the
// header title are rewritten afterwards so a language change reaches all of them.
void TModuleListForm::ApplyUiTexts() {
  TPageForm::ApplyUiTexts();
  const QString tabText = UiQString({"Main menu", "ReadCfgButton", "Read configuration from USB"});
  TabControl->setTabText(0, tabText);
  TabControl->setTabText(1, tabText);
  for (QLabel* const* titles : {UsbImportTitleLabels, UsbAddressingTitleLabels}) {
    titles[1]->setText(UiQString({"USB import", "TableTitleModel", "Model"}));
    titles[3]->setText(UiQString({"USB import", "TableTitleId", "Module ID"}));
    titles[4]->setText(UiQString({"USB import", "TableTitleAddress", "Address"}));
    titles[5]->setText(UiQString({"USB import", "TableTitleResult", "Result"}));
  }
  for (TCheckBox* box : {UsbImportLightTemplateCheckBox, UsbAddressingLightTemplateCheckBox})
    box->setToolTip(UiQString({"USB import", "LightButtonHint", "Light diagnostic led on module"}));
  UsbImportAdvancedButton->setText(UiQString({"USB import", "AdvancedButton", "Advanced"}));
  UsbImportAdvancedButton->setToolTip(UiQString(
      {"USB import", "AdvancedButtonHint", "Assign modules address by software instead of rotary switches"}));
  for (QPushButton* button : {UsbImportBasicButton, UsbAddressingBasicButton}) {
    button->setText(UiQString({"USB import", "BasicButton", "Basic"}));
    button->setToolTip(UiQString({"USB import", "BasicButtonHint", "Assign modules address by rotary switches"}));
  }
  for (QPushButton* button : {UsbImportRefreshButton, UsbAddressingRefreshButton}) {
    button->setText(UiQString({"USB import", "RefreshButton", "Refresh"}));
    button->setToolTip(UiQString({"USB import", "RefreshButtonHint", "Try again to read module structure"}));
  }
  for (QPushButton* button : {UsbImportFirmwareButton, UsbAddressingFirmwareButton}) {
    button->setText(UiQString({"USB import", "FirmwareButton", "Update FW"}));
    button->setToolTip(UiQString({"USB import", "FirmwareButtonHint", "Update firmware of the selected modules"}));
  }
  for (QPushButton* button : {UsbImportContinueButton, UsbAddressingContinueButton}) {
    button->setText(UiQString({"USB import", "ContinueButton", "Continue"}));
    button->setToolTip(UiQString({"USB import", "ContinueButtonHint", "Import structure"}));
  }
  ReapplyTableTexts();
  RewriteNumberBoxes(UsbAddressingTablePanel);
  Hint.Rewrite();
  for (int tab : {0, 1})
    WriteResultTexts(tab);
  ShowTabTitle();
}

// Only a wParam of 2 is handled here. The firmware buttons' hint gains a red warning line unless
// an updater thread exists and its ExtraCompUpdater state is 1.
void TModuleListForm::UpdateStateChanged(intptr_t wParam, intptr_t lParam) {
  TPageForm::UpdateStateChanged(wParam, lParam);
  if (wParam != 2)
    return;
  QString hint = UiQString({"USB import", "FirmwareButtonHint", "Update firmware of the selected modules"});
  const TAppUpdaterThread* updater = Navigator().AppUpdaterThread();
  if (!updater || updater->ExtraCompUpdater.State.load() != 1)
    hint += "\n" + UiQString({"USB import", "FirmwareButtonHintErr", "<c=red>Firmware files may be not updated</c>"});
  UsbImportFirmwareButton->setToolTip(hint);
  UsbAddressingFirmwareButton->setToolTip(hint);
}

void TModuleListForm::ShowBackPage() { Navigator().Pages().ReturnToMenuPage(); }

void TModuleListForm::SelectFirstTab() { TabControl->SetItemIndex(0); }

void TModuleListForm::ShowTabTitle() { HeaderTitleLabel->setText(TabControl->tabText(TabControl->ItemIndex())); }

// TabPrefix is the item's object name up to "TabItem", e.g. "UsbAddressingTabItem" gives
// "UsbAddressing". A name without "TabItem" is kept whole, because left() with −1 returns the
// entire string.
void TModuleListForm::TabControlChange() {
  QWidget* item = TabControl->currentWidget();
  ShowTabTitle();
  const QString name = item ? item->objectName() : QString();
  TabPrefix = ToStdString(name.left(name.indexOf(QLatin1String("TabItem"))));
}

// Starts from an empty structure. A broken configuration read goes to the recovery offer instead.
// The clock is read only after a read that found devices, and ReadDone needs both reads to succeed
// with at least one device; a successful read that finds none is reported with result 0.
int TModuleListForm::ReadFieldStructure() {
  FieldStructure = TFieldStructure();
  const std::string port = Port();
  TFieldJobResult result = RunBlocking([&] { return ModuleSets().GetFieldStructure(FieldStructure, port); });
  if (result == BrokenConfigurationRead)
    return RecoverBrokenFirmware(port);
  if (result == 0 && FieldStructure.Count() > 0)
    result = RunBlocking([&] { return ModuleSets().GetInterfaceRtc(FieldStructure, port); });
  if (result == 0 && FieldStructure.Count() > 0)
    return ReadDone;
  ShowReadError(result);
  return ReadFailed;
}

// Keeps the addresses the user typed across a new read by matching module Ids. Example: module X
// showing 5 with 12 typed gets NewAddress 12 again if X is still there; otherwise it is listed as
// gone. Without typed addresses this is a plain read.
int TModuleListForm::RereadFieldStructure() {
  // What the user typed: a new address the table has not written yet.
  std::vector<std::pair<uint64_t, uint8_t>> typed;
  for (const TFieldStructureEntry& entry : FieldStructure.Entries)
    if (entry.NewAddress != entry.Address)
      typed.emplace_back(entry.Id, entry.NewAddress);
  if (typed.empty())
    return ReadFieldStructure();
  TFieldStructure before = FieldStructure;
  const int result = ReadFieldStructure();
  // Any result other than ReadDone, ReadRecovered included, is returned as is, with the structure
  // as that read left it.
  if (result != ReadDone)
    return result;
  std::string gone;
  int goneCount = 0;
  for (const auto& [id, address] : typed) {
    // The structured binding is copied into the capture because a lambda cannot capture a
    // structured binding directly in C++17.
    auto found = std::find_if(FieldStructure.Entries.begin(), FieldStructure.Entries.end(),
                              [id = id](const TFieldStructureEntry& entry) { return entry.Id == id; });
    if (found != FieldStructure.Entries.end()) {
      found->NewAddress = address;
    } else {
      gone += "\n" + FormatModuleId(id) + " → " + std::to_string(address);
      ++goneCount;
    }
  }
  // If the user refuses to drop the lost addresses, the structure from before the read is restored
  // with everything typed. ReadKept then tells the caller to leave the table alone.
  if (goneCount > 0 &&
      Navigator().AskConfirmation(mbYes | mbNo,
                                  {"USB import", "TypedAddressesGone",
                                   "The installation read again no longer holds %d of the modules you gave an "
                                   "address:%s\n\nDrop these addresses and show the installation as read now?"},
                                  goneCount, gone) != mrYes) {
    FieldStructure = std::move(before);
    return ReadKept;
  }
  return result;
}

// The result is formatted into the text's two %04X fields.
void TModuleListForm::ShowReadError(TFieldJobResult result) {
  ResultErrorBox({"USB import", "GetConfigurationError",
                  "Unable to communicate with the device, check if it's running and connected to the COM port "
                  "selected in “Software configuration”.\n\nError: %04X-%04X."},
                 result);
}

void TModuleListForm::ShowSetAddressError(TFieldJobResult result) {
  ResultErrorBox({"USB import", "SetAddressError", "Unable to assign address to modules.\nError: %04X-%04X"}, result);
}

int TModuleListForm::RecoverBrokenFirmware(const std::string& port) {
  TFieldJobResult result = RunBlocking([&] { return ModuleSets().GetInterfaceInfo(FieldStructure, port); });
  if (result == 0 && FieldStructure.Count() == 0)
    result = RecoveryWithoutModel; // no device described: nothing to recover
  // There is a device only after a successful interface read with at least one entry, so the
  // checks below are skipped for a failed read.
  const TFieldStructureEntry* device = result == 0 ? &FieldStructure.Entries[0] : nullptr;
  const TModuleModel* model = device ? device->Model : nullptr;
  if (device && !model)
    result = RecoveryWithoutModel;
  else if (device && (device->VersionCount != 1 || device->Versions[0].PartId != OwnProcessorPart))
    result = RecoveryNotOneFirmware;
  else if (device && (device->Versions[0].FirmwareVersion != 0 ||
                      model->CheckPackageFirmware(OwnProcessorPart, 0) != 0))
    result = RecoveryNotBroken;
  if (result != 0) {
    ShowReadError(result);
    return ReadFailed;
  }

  // The question names an interface when the model type is 21, otherwise a display.
  const bool isInterface = model->Type == InterfaceModelType;
  const int answer =
      isInterface
          ? Navigator().ShowMessageBox(mtWarning, mbYes | mbNo,
                                      GetUiText({"USB import", "InterfaceRecovery",
                                                 "Communication interface seems to run a broken firmware.\n\nWould "
                                                 "you like to upload a valid firmware and try to recover it?"}))
          : Navigator().ShowMessageBox(mtWarning, mbYes | mbNo,
                                      GetUiText({"USB import", "DisplayRecovery",
                                                 "Display seems to run a broken firmware.\n\nWould you like to "
                                                 "upload a valid firmware and try to recover it?"}));
  int outcome = ReadFailed;
  // On Yes, a one-firmware list from the device's single version and the package is run through
  // the upgrade dialog. Only an OK result gives ReadRecovered, which makes the Refresh loop read
  // again; a set-up exception is shown in the "InitError" box.
  if (answer == mrYes) {
    try {
      TFirmwareToUpgrade firmware =
          FirmwareToUpgrade(*device, device->Versions[0], *model->FindPackageFirmware(OwnProcessorPart));
      firmware.Count = static_cast<int32_t>(device->VersionCount);
      if (Navigator().Pages().RunFirmwareUpgrade({firmware}) == mrOk)
        outcome = ReadRecovered;
    } catch (const std::exception& error) {
      Navigator().ErrorBox({"FW upgrade", "InitError", "An error occurred initializing upgrade procedure.\nError: %s"},
                          std::string(error.what()));
    }
  }
  // Whatever the outcome, nothing of the broken device stays (the upgradable count included).
  FieldStructure = TFieldStructure();
  return outcome;
}

// Copies what the upgrade dialog needs from the device, its version record and the package.
// ObjectCode is narrowed to 16 bits, PartId to 8 and the package size to 32 bits; the description
// is empty when the entry has no model.
TFirmwareToUpgrade TModuleListForm::FirmwareToUpgrade(const TFieldStructureEntry& entry,
                                                      const TFieldVersionRecord& record,
                                                      const TModuleModel::TFirmware& package) {
  TFirmwareToUpgrade firmware;
  firmware.ObjectCode = static_cast<uint16_t>(entry.ObjectCode);
  firmware.Description = entry.Model ? entry.Model->GetDisplayName() : std::string();
  firmware.Address = entry.Address;
  firmware.PartId = static_cast<uint8_t>(record.PartId);
  firmware.BootVersion = record.BootVersion;
  firmware.CurrentVersion = record.FirmwareVersion;
  firmware.NewVersion = package.Version;
  firmware.PackagePath = package.PackagePath;
  firmware.EntryName = package.EntryName;
  firmware.Weight = static_cast<uint32_t>(package.Size);
  return firmware;
}

// A negative mode keeps the current one. With recompute, the import mode chooses basic when
// nothing was read or the first entry has a nonzero rotary address; otherwise the project's scheme
// decides.
void TModuleListForm::ShowResults(bool recompute, int mode, bool autoContinue) {
  if (mode >= 0)
    Mode = mode;
  if (recompute) {
    if (Mode == ModeImport)
      BasicAddressing = FieldStructure.Count() == 0 || FieldStructure.Entries[0].RotaryAddress != 0 ? 1 : 0;
    else
      BasicAddressing = ModuleSets().AdvancedAddressing ? 0 : 1;
  }
  EvaluateStructure(autoContinue);
}

// A failed precheck shows the error table. Basic addressing checks firmware and shows the basic
// table. Advanced addressing first pre-addresses fresh modules: NothingPreaddressed or 0 goes on,
// and any other result shows the set-address error without showing the page. The page itself is
// shown only when the table did not continue on its own.
void TModuleListForm::EvaluateStructure(bool autoContinue) {
  TModuleSets& project = ModuleSets();
  const int errors = BasicAddressing == 1 ? project.PrecheckStructureBasic(FieldStructure)
                                          : project.PrecheckStructureAdvanced(FieldStructure);
  if (errors != 0) {
    ShowErrorTable(errors);
    Navigator().ShowPage(Scene());
    return;
  }
  if (BasicAddressing == 1) {
    CheckFirmware();
    if (ShowBasicTable(autoContinue) != TableContinued)
      Navigator().ShowPage(Scene());
    return;
  }
  const int preaddressed = PreaddressFreshModules();
  if (preaddressed != NothingPreaddressed && preaddressed != 0) {
    ShowSetAddressError(static_cast<TFieldJobResult>(preaddressed));
    return;
  }
  RereadFieldStructure();
  if (ShowAdvancedTable(autoContinue) != TableContinued)
    Navigator().ShowPage(Scene());
  // The highlighted-addresses notice appears only in import mode, and only when pre-addressing ran
  // and returned 0.
  if (Mode == ModeImport && preaddressed == 0)
    Navigator().InfoBox({"USB import", "ArbitraryAddresses",
                        "Arbitrary addresses has been preprogrammed on fresh modules.\nTheir addresses are "
                        "highlighted."});
}

// The instruction label of the visible tab, which also carries the busy text.
QLabel* TModuleListForm::StatusLine() const {
  return TabControl->currentIndex() == 1 ? UsbAddressingResultLabel2 : UsbImportResultLabel2;
}

// The busy text stays while the read runs. A recovered device is read again until the result is
// something else. ReadKept keeps the table with the typed addresses; any other result redraws it
// with the scheme recomputed.
void TModuleListForm::UsbImportAddressingRefreshButtonClick() {
  const TBusyAction busy(StatusLine(), UiQString({"USB import", "BusyReading", "Reading the installation…"}));
  int read = ReadRecovered;
  while (read == ReadRecovered)
    read = RereadFieldStructure();
  // Kept: the table stays as it was, with the addresses typed.
  if (read != ReadKept)
    ShowResults(true, -1, false);
}

// Only the Basic buttons and the import tab's Advanced button are connected here, so any other
// sender means advanced. ShowResults is called without recompute so the chosen scheme is kept.
void TModuleListForm::UsbImportAddressingAdvancedBasicButtonClick(QObject* sender) {
  BasicAddressing = sender == UsbImportBasicButton || sender == UsbAddressingBasicButton ? 1 : 0;
  ShowResults(false, -1, false);
}
