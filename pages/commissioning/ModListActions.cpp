// The module list page's firmware selection and upgrade, and the actions inside its rows: the
// interface clock and the configuration of a universal module. (The diagnostic LED boxes are
// placed with the tables, the help callout is in ModListHelp.cpp.)
#include "pages/commissioning/ModList.h"

#include "field/ModuleSets.h"
#include "platform/Clock.h"
#include "shell/BlockingJob.h"
#include "shell/ExceptionGuard.h"
#include "shell/Navigator.h"
#include "shellcore/GlobalRecords.h"

#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>

#include <algorithm>
#include <exception>

namespace {

// Side of the square action button. AddActionButton also reserves this width plus a few pixels on
// the right of the name cell so the model name never runs under it.
constexpr int ActionButtonSize = 22;
// The glyph is drawn into a pixmap twice this size and shown at this size through setIconSize.
constexpr int ClockIconSize = 16;

// The clock synchronisation glyph: a clock face with its hands and a turning arrow on the rim,
// drawn to fit the row's small button.
QIcon ClockSyncIcon() {
  // The pixmap is twice the icon size and the painter is scaled by 2, so every coordinate below
  // lies in a 16-unit square and each unit covers two pixels.
  QPixmap pixmap(ClockIconSize * 2, ClockIconSize * 2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(2, 2);
  const QColor ink(0x1f, 0x4e, 0x79);
  painter.setPen(QPen(ink, 1.4));
  // Qt gives arc angles in sixteenths of a degree. The rim starts at 100 degrees and sweeps 300,
  // which leaves a 60-degree gap on the rim.
  painter.drawArc(QRectF(1.5, 1.5, 13, 13), 100 * 16, 300 * 16);
  painter.setBrush(ink);
  // The arrowhead is filled with the ink brush set on the line above and outlined by the 1.4 pen.
  painter.drawPolygon(QPolygonF({QPointF(6.2, 0.2), QPointF(9.6, 1.9), QPointF(6.2, 3.9)}));
  painter.setPen(QPen(ink, 1.4, Qt::SolidLine, Qt::RoundCap));
  // Both hands start at the face's centre (8, 8). Round caps keep their short ends from looking
  // cut off at this size.
  painter.drawLine(QPointF(8, 8), QPointF(8, 4.5));
  painter.drawLine(QPointF(8, 8), QPointF(10.5, 9.5));
  // The painter is ended before the pixmap is handed to QIcon, so the icon gets the finished
  // drawing.
  painter.end();
  return QIcon(pixmap);
}

// The check mark of an all-firmware box is half opaque while only some boxes are checked.
constexpr char CheckmarkOpacity[] = "CheckmarkOpacity";

} // namespace

// Looks up a child widget by TabPrefix plus the given name, so one name reaches the control of
// whichever tab is active. It returns null when no such widget exists, and every caller checks for
// that.
QWidget* TModuleListForm::ActiveTabControl(const char* name) const {
  return findChild<QWidget*>(ToQString(TabPrefix) + QLatin1String(name));
}

// UpgradableCount is the number of versions CheckFirmware marked as upgradable here. With none,
// the all box and the upgrade button are disabled and unchecked. Otherwise the all box starts
// fully checked with an opaque mark, matching the per-module boxes, which AddFirmwareCheckBox
// creates checked.
void TModuleListForm::SetFirmwareControls(int tab) {
  const bool upgradable = FieldStructure.UpgradableCount != 0;
  // Tab 0 is the import tab; any other value selects the addressing tab's controls.
  TCheckBox* all = tab == 0 ? UsbImportAllFirmwareCheckBox : UsbAddressingAllFirmwareCheckBox;
  all->setEnabled(upgradable);
  all->setCheckState(upgradable ? Qt::Checked : Qt::Unchecked);
  all->setProperty(CheckmarkOpacity, 1.0);
  (tab == 0 ? UsbImportFirmwareButton : UsbAddressingFirmwareButton)->setEnabled(upgradable);
  // The dialog's first show would otherwise make and polish its window after the click.
  if (upgradable)
    Navigator().Pages().PrepareFirmwareUpgradeAhead();
}

// A partly checked all box counts as checked, so clicking it checks every module box. Each box's
// signals are blocked while it is set, so its toggled handler does not recount once per box. The
// upgrade button is enabled only when the boxes end up checked and at least one exists.
void TModuleListForm::UsbImportAddressingAllFirmwareCheckBoxChange(TCheckBox* allBox) {
  const bool checked = allBox->checkState() != Qt::Unchecked;
  for (TCheckBox* box : FirmwareCheckBoxes) {
    const QSignalBlocker blocker(box);
    box->setChecked(checked);
  }
  if (QWidget* button = ActiveTabControl("FirmwareButton"))
    button->setEnabled(checked && !FirmwareCheckBoxes.empty());
  // After a click the all box is either fully checked or unchecked, so its mark goes back to fully
  // opaque.
  allBox->setProperty(CheckmarkOpacity, 1.0);
}

// Recounts the checked module boxes after one of them toggled. For example, 2 of 3 checked gives
// PartiallyChecked with opacity 0.5; 0 gives Unchecked; 3 gives Checked with opacity 1.
void TModuleListForm::UsbImportAddressingFirmwareCheckBoxChange() {
  const auto checked = static_cast<size_t>(
      std::count_if(FirmwareCheckBoxes.begin(), FirmwareCheckBoxes.end(), [](const TCheckBox* box) { return box->isChecked(); }));
  if (QWidget* button = ActiveTabControl("FirmwareButton"))
    button->setEnabled(checked > 0);
  // ActiveTabControl returns a plain QWidget, so the cast is what reaches the check-state API. A
  // missing box skips the update.
  if (auto* all = dynamic_cast<TCheckBox*>(ActiveTabControl("AllFirmwareCheckBox"))) {
    const bool some = checked > 0 && checked < FirmwareCheckBoxes.size();
    const QSignalBlocker blocker(all);
    // A partly checked box is checked, its mark drawn half opaque.
    all->setCheckState(checked == 0 ? Qt::Unchecked : some ? Qt::PartiallyChecked : Qt::Checked);
    all->setProperty(CheckmarkOpacity, some ? 0.5 : 1.0);
  }
}

// Collects the firmware parts of the checked modules into one list. Each item's Index is its
// position within its own module's batch, and Count is that batch's size. Example: a module with
// three versions whose second is not newer (force off) yields two items, with Index 0 and 1 and
// Count 2 each.
void TModuleListForm::UsbImportAddressingFirmwareButtonClick() {
  TFirmwareList list;
  // With the force preference set, versions whose package is not newer are upgraded too.
  const bool force = global::Preferences().ForceFwUpgrade;
  for (const TCheckBox* box : FirmwareCheckBoxes) {
    // Tag is the entry index that AddFirmwareCheckBox stored. An index outside the current
    // structure is skipped.
    const int index = box->property("Tag").toInt();
    if (!box->isChecked() || index < 0 || static_cast<size_t>(index) >= FieldStructure.Entries.size())
      continue;
    const TFieldStructureEntry& entry = FieldStructure.Entries[static_cast<size_t>(index)];
    if (!entry.Model)
      continue;
    const size_t first = list.size();
    // Capped at MaxVersions so a larger reported count never reads past the Versions array.
    const uint32_t count = std::min<uint32_t>(entry.VersionCount, TFieldStructureEntry::MaxVersions);
    for (uint32_t v = 0; v < count; ++v) {
      const TFieldVersionRecord& record = entry.Versions[v];
      if (!force && (record.Flags & TFieldVersionRecord::PackageNotNewer))
        continue;
      // A part with no firmware in the model's package has nothing to upgrade to and is left out.
      const TModuleModel::TFirmware* package = entry.Model->FindPackageFirmware(static_cast<uint8_t>(record.PartId));
      if (!package)
        continue;
      list.push_back(FirmwareToUpgrade(entry, record, *package));
      // The position is relative to this module's first item, not to the whole list.
      list.back().Index = static_cast<int32_t>(list.size() - first - 1);
    }
    // Count is filled only after the version loop, because the batch size is not known until every
    // version has been seen.
    for (size_t k = first; k < list.size(); ++k)
      list[k].Count = static_cast<int32_t>(list.size() - first);
  }
  // An exception thrown while starting the upgrade is reported in an error box instead of leaving
  // the handler.
  try {
    Navigator().Pages().RunFirmwareUpgrade(list);
  } catch (const std::exception& error) {
    Navigator().ErrorBox({"FW upgrade", "InitError", "An error occurred initializing upgrade procedure.\nError: %s"},
                        std::string(error.what()));
  }
  // Runs whether the upgrade returned or threw.
  UsbImportAddressingRefreshButtonClick();
}

// The hint follows ClockButtonProperty, so ReapplyTableTexts can call this again after a language
// change without knowing which kind of button it holds.
void TModuleListForm::ApplyActionButtonHint(QPushButton* button) {
  button->setToolTip(button->property(ClockButtonProperty).toBool()
                         ? UiQString({"USB import", "SyncRtcButtonHint", "Synchronize Interface RTC"})
                         : UiQString({"USB import", "UnivConfigButtonHint", "Configure universal module"}));
}

// Puts a square button at the right of the name cell, 3 px from its edge and centred vertically.
// Example: a 200×30 cell gives x = 200 − 22 − 3 = 175 and y = (30 − 22) / 2 = 4.
QPushButton* TModuleListForm::AddActionButton(int tab, QLabel* cell, int row, bool clock) {
  QPushButton* button =
      AddPushButton(cell, QLatin1String(tab == 0 ? "UsbImport" : "UsbAddressing") + "ActionButton" + QString::number(row),
                    {cell->width() - ActionButtonSize - 3, (cell->height() - ActionButtonSize) / 2, ActionButtonSize,
                     ActionButtonSize},
                    TButtonLook().Styled("ButtonCellActionStyle").NoFocus());
  // A 10-pixel font so the "..." text fits the 22-pixel button.
  QFont font = button->font();
  font.setPixelSize(10);
  button->setFont(font);
  // The row index is read back by UnivConfigButtonClick to find the entry.
  button->setProperty("Tag", row);
  // The property picks the button's hint and tells ReapplyTableTexts that this button carries one.
  button->setProperty(ClockButtonProperty, clock);
  ApplyActionButtonHint(button);
  if (clock) {
    button->setIcon(ClockSyncIcon());
    button->setIconSize(QSize(ClockIconSize, ClockIconSize));
    // A clock button sets the interface's clock. A "..." button configures the universal module of
    // its row.
    connect(button, &QPushButton::clicked, this, Guarded([this] { SyncRtcButtonClick(); }));
  } else {
    button->setText(QStringLiteral("..."));
    // Without a ConfigureUniversal handler the configure button is shown but disabled.
    button->setEnabled(static_cast<bool>(ConfigureUniversal));
    connect(button, &QPushButton::clicked, this, Guarded([this, button] { UnivConfigButtonClick(button); }));
  }
  // The model name keeps clear of the button.
  const QString name = cell->toolTip().isEmpty() ? cell->text() : cell->toolTip();
  // The right margin takes the button's width out of the contents rect, which SetCellText measures
  // when the text is set again.
  cell->setContentsMargins(0, 0, ActionButtonSize + 4, 0);
  // The name is cut 8 px short of the button's left edge. For a 200-wide cell that leaves 170 px.
  SetElidedText(cell, name, cell->width() - ActionButtonSize - 8);
  button->show();
  return button;
}

// Redraws the table of the current addressing mode with auto-continue off. ContinuesOnItsOwn then
// cannot move the page on after an action in a row has made the table clean.
void TModuleListForm::RefreshTableWithoutContinue() {
  if (BasicAddressing == 1)
    ShowBasicTable(false);
  else
    UpdateAdvancedResults(false);
}

// The time is read before the blocking job starts. The clock offset is cleared only when the job
// returns 0, and the table is redrawn either way so the result cells show the outcome.
void TModuleListForm::SyncRtcButtonClick() {
  const platform::TLocalTime now = platform::LocalTime();
  const std::string port = global::Preferences().ComPort;
  if (RunBlocking([&] { return ModuleSets().SetInterfaceRtc(now, port); }) == 0)
    FieldStructure.ClockOffset = 0;
  RefreshTableWithoutContinue();
}

// The row comes from the button's Tag and is checked against the current entries. The table is
// redrawn only when the configuration handler returns true.
void TModuleListForm::UnivConfigButtonClick(QPushButton* button) {
  const int row = button->property("Tag").toInt();
  if (!ConfigureUniversal || row < 0 || static_cast<size_t>(row) >= FieldStructure.Entries.size())
    return;
  if (ConfigureUniversal(FieldStructure.Entries[static_cast<size_t>(row)]))
    RefreshTableWithoutContinue();
}
