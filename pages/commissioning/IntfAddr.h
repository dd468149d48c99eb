#pragma once
// The interface address dialog: the project's addressing scheme (basic: the interface on a
// multiple of 10 and the sets in the nine addresses after it; advanced: any address from 1 to
// 247) and the interface's Modbus address. Opened only by the module sets page, offline. On OK
// it writes both into the project and says whether the sets must follow the interface into
// its new decade; the page then moves them with ReassignSetAddresses.
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

#include <cstdint>
#include <vector>

class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

class TInterfaceAddressForm : public TDialogForm {
public:
  TInterfaceAddressForm();

  // Valid after an OK result: the sets must be moved into the decade of the new interface
  // address.
  bool MustReassignAddresses() const { return ReassignFlag; }

  QWidget* Background;
  QLabel* CaptionLabel;
  QPushButton* CloseButton;
  QLabel* AddressingModeLabel;
  QRadioButton* BasicAddressingRadioButton;
  QRadioButton* AdvancedAddressingRadioButton;
  QLabel* InterfaceAddressLabel;
  QSpinBox* BasicInterfaceAddressSpinBox;
  QSpinBox* AdvancedInterfaceAddressSpinBox;
  QPushButton* OkButton;

protected:
  void ApplyUiTexts() override;
  void showEvent(QShowEvent* event) override;

private:
  bool ReassignFlag = false;

  void FormShow();
  void AddressingRadioButtonsChange();
  void OkButtonClick();
  // The message box over the dialog, whose own scene is disabled meanwhile.
  int ShowBox(int type, uint32_t buttons, const std::string& text);
};

inline TInterfaceAddressForm& InterfaceAddressForm() { return TProcessWide<TInterfaceAddressForm>::Get(); }

// The set addresses moved into the decade of the basic interface address, in the order given:
// an address already in the decade (and not the interface's) stays; another takes the same
// last digit in the decade when that is free and not the interface's; otherwise the next free
// address of the decade. With at most 9 addresses every one finds a place.
std::vector<uint8_t> ReassignedAddresses(std::vector<uint8_t> addresses, uint8_t interfaceAddress);

// Moves the project's sets so (ReassignedAddresses in the container's order); true when some
// set moved, which also marks the project modified.
bool ReassignSetAddresses(uint8_t interfaceAddress);
