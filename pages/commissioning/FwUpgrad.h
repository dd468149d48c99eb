#pragma once
// The firmware upgrade dialog: writes a list of firmware into the devices of the installation
// through the firmware-upgrade component (field/fwupgrade/FirmwareUpgrader.h), one firmware
// per tick of UpgradeTimer. Each tick reads the device's boot-loader version when it is not
// known, takes the firmware file out of its package into the dialog's temporary folder and
// hands it to the component; the component's events show the progress and end the firmware,
// after which the next tick starts the next one. The dialog estimates the time left, asks
// after a failure whether to go on, and lets the user abort.
//
// Use: Prepare(list), then ShowModal(); or RunFirmwareUpgrade(list), which does both and
// reports a set-up error itself. The modal result is OK when every firmware was written,
// Cancel when some failed or were skipped, Abort when the user aborted.
#include "field/fwupgrade/FirmwareUpgrader.h"
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QLabel;
class QProgressBar;
class QPushButton;
class TPageTimer;

class TFirmwareUpgradeForm : public TDialogForm {
public:
  // One firmware to write into one component (part) of one device.
  struct TFirmwareToUpgrade {
    uint16_t ObjectCode = 0;
    std::string Description;
    uint8_t Address = 0;
    uint8_t PartId = 0;         // 17: the own part of an interface or a display
    uint32_t BootVersion = 0;   // 0: unknown, read from the device before the upgrade (not for part 17)
    uint32_t CurrentVersion = 0;
    uint32_t NewVersion = 0;    // not used by the dialog
    int32_t Index = 0;          // among the firmware of the same device
    int32_t Count = 1;          // firmware of the same device in the list
    std::string PackagePath;    // the .fwz
    std::string EntryName;      // the firmware file inside it
    uint32_t Weight = 0;        // its size in bytes
  };
  using TFirmwareList = std::vector<TFirmwareToUpgrade>;

  // Makes the component; the default loads the plug-in from the program's folder and throws
  // EFirmwareUpgraderMissing when there is none. Tests put a scripted component here.
  static std::function<std::unique_ptr<IFirmwareUpgrader>()> CreateUpgrader;

  // The largest firmware file taken out of a package.
  static constexpr size_t MaxFirmwareSize = 64u << 20;
  static constexpr uint8_t InterfaceAddress = 248;
  static constexpr uint8_t OwnPartId = 17;

  TFirmwareUpgradeForm();

  // What the module list calls to write a list of firmware and get the modal result:
  // RunFirmwareUpgrade on a copy of the list. Tests replace it.
  std::function<int(const TFirmwareList&)> Run;

  // Sets the dialog up for the list, which must stay alive until the dialog has closed.
  // Throws FmtException with the text of the set-up error.
  void Prepare(TFirmwareList& list);

  // State, for the tests and the module list.
  const std::string& TempFolder() const { return TempFolderName; }
  bool HasUpgrader() const { return Upgrader != nullptr; }
  int32_t Upgraded() const { return UpgradedCount; }
  int32_t Failed() const { return FailedCount; }
  int OkResult() const { return OkButtonResult; }

  QWidget* Background;
  QLabel* CaptionLabel;
  QPushButton* CloseButton;
  QLabel* DeviceLabel1;
  QLabel* DeviceLabel2;
  QProgressBar* DeviceProgressBar;
  QLabel* OverallLabel1;
  QLabel* OverallLabel2;
  QProgressBar* OverallProgressBar;
  QLabel* EtcLabel;
  QPushButton* AbortButton;
  QPushButton* OkButton;
  TPageTimer* UpgradeTimer;

  // The sequence's handlers, public for the tests that drive them as the component would.
  void UpgradeTimerTimer();
  void ProgressPackUpgrade(int32_t currentPack, int32_t totalPack);
  void TraceActivity(const std::string& description, int32_t result);

protected:
  void ApplyUiTexts() override;
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

private:
  std::unique_ptr<IFirmwareUpgrader> Upgrader;
  TFirmwareList* List = nullptr;
  std::string TempFolderName;
  uint32_t Current = 0; // 1-based firmware being written; 0 before the first tick
  int32_t UpgradedCount = 0;
  int32_t FailedCount = 0;
  bool AbortFlag = false;
  bool InsideRun = false;       // RunActionWithBooloaderVersion is running
  bool ReleaseAfterRun = false; // the dialog was hidden meanwhile
  std::string LastStep;
  int OkButtonResult = 0;
  double DeviceProgress = 0;  // 0 to 1
  double OverallProgress = 0; // 0 to the list size
  // Weights in bytes (64 bits: a list of large files must not wrap), times in milliseconds.
  uint64_t ExpectedWeight = 0, FinishedWeight = 0, CurrentWeight = 0;
  uint32_t StartTick = 0, FinishedTime = 0, CurrentTime = 0;
  double PreviousEstimate = 0;
  uint32_t LastSecond = 0;

  void FormShow();
  void FormHide();
  void AbortButtonClick();
  void CloseButtonClick();
  void OkButtonClick();
  void SetDeviceProgress(double value);
  void SetOverallProgress(double value);
  void WriteOverallCounts();
  void EndSequence();
  void UpdateEstimate(bool reset);
  // Starts the firmware: Started when the component took it, else the code of the upgrade
  // error (0 is one of them).
  static constexpr int Started = -1;
  int StartFirmware(TFirmwareToUpgrade& firmware);
  void ReadBootVersion(TFirmwareToUpgrade& firmware);
  // Started with the path of the file written into the temporary folder, else the code.
  int ExtractFirmware(const TFirmwareToUpgrade& firmware, std::string& path);
  void RemoveTempFolder();
  void ReleaseUpgrader();
  int ShowBox(int type, uint32_t buttons, const std::string& text);
};

inline TFirmwareUpgradeForm& FirmwareUpgradeForm() { return TProcessWide<TFirmwareUpgradeForm>::Get(); }

// Prepares the dialog for the list and shows it modally: the dialog's modal result, or mrNone
// after a set-up error, which has been shown in the box "InitError". What the module list
// calls.
int RunFirmwareUpgrade(TFirmwareUpgradeForm::TFirmwareList& list);

// The set-up error text of a code (Init's result minus 1; 6: no temporary folder).
std::string FirmwareSetupErrorText(int code);
// The upgrade error text of a code (the component's result minus 1, 4 to 7 for the package).
std::string FirmwareUpgradeErrorText(int code);
// The port number the component is given: the digits after the first three characters of the
// port name ("COM7" gives 7), 1 when they are not a decimal number.
int32_t FirmwareCommPortNumber(const std::string& portName);
// The time-estimate value text after "Etc" for a number of seconds (" 1 min, 15 s", " < 10 s").
std::string FirmwareEstimateText(uint32_t seconds);
