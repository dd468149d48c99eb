/*
 * A dialog that picks the project's addressing scheme and interface address, plus the two
 * functions that move module sets into the basic interface's decade. When shown, the dialog loads
 * the project's scheme and address into a radio pair and one spin box per scheme; only the checked
 * scheme's box is visible. OK rejects a number that could not be read, a basic scheme with more
 * than nine sets and an advanced address already held by a set. It then stores the address and
 * scheme in the project, and ReassignFlag records whether the sets must move. ReassignedAddresses
 * computes the new set addresses and ReassignSetAddresses writes them into the project's sets.
 */
#include "pages/commissioning/IntfAddr.h"

#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "field/RecursiveLock.h"
#include "shell/ExceptionGuard.h"
#include "shell/Navigator.h"
#include "shell/MessageBox.h"
#include "shell/Widgets.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QShowEvent>
#include <QSpinBox>

#include <algorithm>

namespace {

constexpr const char* Section = "Module sets";
constexpr int BasicSetLimit = 9;

// Takes the address as unsigned, so a computed address such as interface + b is compared without
// being narrowed to 8 bits first.
bool Contains(const std::vector<uint8_t>& addresses, unsigned address) {
  return std::find(addresses.begin(), addresses.end(), address) != addresses.end();
}

// Both scheme boxes get the same place, and each starts at its minimum (10 for basic, 1 for
// advanced) until FormShow loads the project's value.
QSpinBox* AddSpinBox(QWidget* parent, const char* name, int minimum, int maximum, int step) {
  auto* spinBox = new TIntSpinBox(parent);
  spinBox->setObjectName(name);
  spinBox->setGeometry(190, 126, 100, 30);
  spinBox->setRange(minimum, maximum);
  spinBox->setSingleStep(step);
  spinBox->setValue(minimum);
  return spinBox;
}

} // namespace

// Contains always checks the vector as it is being rewritten, so it sees both the moves already
// made and the sets not yet reached. b only grows, so fallback slots are handed out upward.
// Example with interface 30 and sets {12, 22, 35}: 12 takes 32, because 32 is free. 22 wants 32,
// which is now taken, so b finds 31 and becomes 2. 35 is already in the decade and stays. The
// result is {32, 31, 35}.
std::vector<uint8_t> ReassignedAddresses(std::vector<uint8_t> addresses, uint8_t interfaceAddress) {
  const unsigned a = interfaceAddress;
  unsigned b = 1;
  for (uint8_t& address : addresses) {
    // A set sitting on the interface address itself fails this test and is moved like a set
    // outside the decade.
    if (address / 10 == a / 10 && address != a)
      continue;
    // The same last digit inside the decade, e.g. 47 → 37 for interface 30. A last digit of 0
    // would land on the interface itself, which is excluded just below.
    const unsigned sameDigit = a + address % 10;
    if (sameDigit != a && !Contains(addresses, sameDigit)) {
      address = static_cast<uint8_t>(sameDigit);
      continue;
    }
    while (Contains(addresses, a + b))
      ++b;
    address = static_cast<uint8_t>(a + b);
    ++b;
  }
  return addresses;
}

// Reads the addresses in GetSets order and writes every set back in that same order, so
// reassigned[i] always belongs to the set it came from.
bool ReassignSetAddresses(uint8_t interfaceAddress) {
  TModuleSets& project = ModuleSets();
  bool moved = false;
  {
    const TReadLock lock(project.GetLock());
    std::vector<uint8_t> addresses;
    for (const auto& set : project.GetSets())
      addresses.push_back(set->GetAddress());
    const std::vector<uint8_t> reassigned = ReassignedAddresses(addresses, interfaceAddress);
    for (size_t i = 0; i < reassigned.size(); ++i) {
      // moved only becomes true when at least one set gets a different address. An interface
      // change that leaves every set in place therefore does not mark the project modified here.
      moved = moved || reassigned[i] != addresses[i];
      project.GetSets()[i]->SetAddress(reassigned[i]);
    }
  }
  // The project is marked modified only after the lock scope has ended.
  if (moved)
    project.Modified = true;
  return moved;
}

// A fixed 340×240 frameless dialog. The basic scheme is checked by default, so the basic box shows
// until FormShow applies the project's scheme.
TInterfaceAddressForm::TInterfaceAddressForm() : TDialogForm("InterfaceAddressForm") {
  // The window's caption and close button are the scene's own.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(340, 240);
  const TDialogFrame frame = AddDialogFrame(Scene(), {0, 0, 340, 240});
  Background = frame.Background;
  CaptionLabel = frame.Caption;
  CloseButton = frame.CloseButton;

  AddressingModeLabel = AddLabel(Background, "AddressingModeLabel", {20, 68, 170, 24});
  BasicAddressingRadioButton = new QRadioButton(Background);
  BasicAddressingRadioButton->setObjectName("BasicAddressingRadioButton");
  // Clear of the caption band (44 high) above it.
  BasicAddressingRadioButton->setGeometry(190, 48, 140, 24);
  AdvancedAddressingRadioButton = new QRadioButton(Background);
  AdvancedAddressingRadioButton->setObjectName("AdvancedAddressingRadioButton");
  AdvancedAddressingRadioButton->setGeometry(190, 72, 140, 24);
  BasicAddressingRadioButton->setChecked(true);

  InterfaceAddressLabel = AddLabel(Background, "InterfaceAddressLabel", {20, 129, 165, 24});
  // The two boxes share one place; only the selected scheme's shows.
  BasicInterfaceAddressSpinBox = AddSpinBox(Background, "BasicInterfaceAddressSpinBox", 10, 90, 10);
  AdvancedInterfaceAddressSpinBox = AddSpinBox(Background, "AdvancedInterfaceAddressSpinBox", 1, 247, 1);

  OkButton = AddPushButton(Background, "OkButton", {120, 184, 100, 34});
  OkButton->setDefault(true);

  // The scene's close button ends the dialog with Cancel, and the project is left untouched.
  connect(CloseButton, &QPushButton::clicked, this, Guarded([this] { done(mrCancel); }));
  connect(OkButton, &QPushButton::clicked, this, Guarded([this] { OkButtonClick(); }));
  for (QRadioButton* button : {BasicAddressingRadioButton, AdvancedAddressingRadioButton})
    connect(button, &QRadioButton::toggled, this, Guarded([this] { AddressingRadioButtonsChange(); }));
  // Called once by hand because setChecked(true) on a freshly built button may not emit toggled.
  // This makes sure only one box is visible from the start.
  AddressingRadioButtonsChange();
  ApplyUiTexts();
}

// Every text comes from the "Module sets" section, with an English fallback.
void TInterfaceAddressForm::ApplyUiTexts() {
  const QString caption = UiQString({Section, "InterfaceAddressTitle", "Interface address"});
  setWindowTitle(caption);
  CaptionLabel->setText(caption);
  AddressingModeLabel->setText(UiQString({Section, "AddressingMode", "Addressing mode :"}));
  BasicAddressingRadioButton->setText(UiQString({Section, "BasicAddressing", "Basic"}));
  AdvancedAddressingRadioButton->setText(UiQString({Section, "AdvancedAddressing", "Advanced"}));
  InterfaceAddressLabel->setText(UiQString({Section, "InterfaceAddress", "Interface address :"}));
  OkButton->setText(UiQString({Section, "OkButton", "OK"}));
  RewriteNumberBoxes(Background);
}

void TInterfaceAddressForm::showEvent(QShowEvent* event) {
  TDialogForm::showEvent(event);
  // Only the dialog's own show, not the window system's re-exposure.
  if (!event->spontaneous())
    GuardEntry([this] { FormShow(); });
}

// Clears any earlier invalid or limited marks, then loads the project's scheme and address. Only
// the box of the active scheme gets the project's address; the other keeps whatever it held
// before.
void TInterfaceAddressForm::FormShow() {
  ClearNumberStates(Background);
  const TModuleSets& project = ModuleSets();
  const bool advanced = project.AdvancedAddressing;
  (advanced ? AdvancedAddressingRadioButton : BasicAddressingRadioButton)->setChecked(true);
  (advanced ? AdvancedInterfaceAddressSpinBox : BasicInterfaceAddressSpinBox)->setValue(project.InterfaceAddress.load());
  // Called explicitly because, when the radio was already checked, setChecked emits no toggled
  // signal and the box visibility would not follow.
  AddressingRadioButtonsChange();
}

void TInterfaceAddressForm::AddressingRadioButtonsChange() {
  const bool advanced = AdvancedAddressingRadioButton->isChecked();
  BasicInterfaceAddressSpinBox->setVisible(!advanced);
  AdvancedInterfaceAddressSpinBox->setVisible(advanced);
}

// Restores the scene's previous enabled state rather than forcing it on, so a scene that was
// already disabled stays disabled after the box.
int TInterfaceAddressForm::ShowBox(int type, uint32_t buttons, const std::string& text) {
  const bool wasEnabled = IsOwnEnabled(Scene());
  Scene()->setEnabled(false);
  const int result = Navigator().ShowMessageBox(type, buttons, text);
  Scene()->setEnabled(wasEnabled);
  return result;
}

// The checks run in a fixed order: unreadable number, then limited-number confirmation, then the
// set count, then a duplicate address. Each failure shows a box and returns with the dialog still
// open and the project unchanged.
void TInterfaceAddressForm::OkButtonClick() {
  TModuleSets& project = ModuleSets();
  const bool basic = BasicAddressingRadioButton->isChecked();
  const int basicAddress = BasicInterfaceAddressSpinBox->value();
  const int advancedAddress = AdvancedInterfaceAddressSpinBox->value();
  const uint8_t current = project.InterfaceAddress.load();
  // An address typed that was not a number is said before anything changes, and one that was
  // limited to the range is taken at the second OK; the dialog stays open.
  QSpinBox* shown = basic ? BasicInterfaceAddressSpinBox : AdvancedInterfaceAddressSpinBox;
  if (NumberState(shown) == TNumberState::Invalid) {
    const TUiTextWriter reason = NumberReason(shown);
    ShowBox(mtError, mbOK, reason ? ToStdString(reason()) : std::string());
    return;
  }
  if (!LimitedNumbersConfirmed(Background, [this](const TUiTextWriter& ask) {
        ShowBox(mtInformation, mbOK, ToStdString(ask()));
      }))
    return;

  std::vector<uint8_t> addresses;
  {
    const TReadLock lock(project.GetLock());
    for (const auto& set : project.GetSets())
      addresses.push_back(set->GetAddress());
  }
  // Basic addressing has room for nine sets in the decade after the interface, so a tenth set
  // cannot be placed.
  if (basic && addresses.size() > BasicSetLimit) {
    ShowBox(mtError, mbOK,
            GetUiText({Section, "TooManyGroups",
                       "Basic addressing does not allow to address more than 9 groups.\nBefore continue, please "
                       "delete some groups."}));
    return;
  }
  // In advanced mode the sets never move, so the interface must not take a set's address. In basic
  // mode such a clash is resolved by moving the set instead.
  if (!basic && Contains(addresses, static_cast<unsigned>(advancedAddress))) {
    ShowBox(mtError, mbOK,
            GetUiText({Section, "DuplicatedIntAddress",
                       "Specified interface address is already used by a module set.\nPlease insert a different "
                       "address."}));
    return;
  }

  // Reset here so that an advanced OK, or a basic OK with nothing to move, reports that no
  // reassignment is needed.
  ReassignFlag = false;
  if (basic) {
    // A set that sits on the new interface address must move as well.
    const bool onInterface = Contains(addresses, static_cast<unsigned>(basicAddress));
    // Leaving advanced mode: sets must move if any lies outside the new decade or sits on the new
    // address. Example: new interface 40 with sets at {5, 47} gives 5/10 = 0, not 4, so the user
    // is asked first and No leaves everything unchanged.
    if (project.AdvancedAddressing) {
      ReassignFlag = onInterface || std::any_of(addresses.begin(), addresses.end(), [&](uint8_t address) {
                       return address / 10 != basicAddress / 10;
                     });
      if (ReassignFlag &&
          ShowBox(mtInformation, mbYes | mbNo,
                  GetUiText({Section, "ReassignAddresses",
                             "Changing addressing to basic mode will affect the addresses of the groups.\nWould "
                             "you like to continue?"})) != mrYes)
        return;
    } else {
      // Already basic: any change of decade moves the sets, e.g. 10 → 20, as does a set occupying
      // the new interface address.
      ReassignFlag = basicAddress != current || onInterface;
    }
  }

  const auto address = static_cast<uint8_t>(basic ? basicAddress : advancedAddress);
  // The scheme flips exactly when the project's AdvancedAddressing equals the new basic choice.
  // For example, advanced true with basic chosen true means the scheme changes, so the project is
  // marked modified.
  if (address != current || project.AdvancedAddressing == basic)
    project.Modified = true;
  project.InterfaceAddress.store(address);
  project.AdvancedAddressing = !basic;
  done(mrOk);
}
