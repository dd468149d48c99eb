#pragma once
// The link configuration page: creates or edits one push-and-link automation. The user picks a
// trigger module and its entity (an input, a contact, a breaker or spring state, a measure
// event, a protection event), an action module and its entity (an output, a remote input, a
// breaker or contactor command), sets the trigger's event and alarm and the action's settings,
// and saves, tests or deletes the link. Online the page works on the live installation (the
// variables loop runs in read-once mode while it is open); offline on the project alone.
//
// The links page opens it with Prepare and then shows it; Back and a delete lead back to it.
#include "shell/BlockingJob.h"
#include "shell/HintLine.h"
#include "shell/PageForm.h"
#include "shell/Widgets.h"

#include "common/ProcessWide.h"
#include "field/FieldJobResult.h"
#include "field/LinkStorage.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TModule;
struct TModulesLink;

// Clears a link out of its modules (online: their variables, then the installation's link
// table when it drives an action) and deletes the record from the project, also when the
// installation refuses. The result of the unlink, 0 offline.
TFieldJobResult RemoveModulesLink(TModulesLink* link, bool online);

class TLinkConfigForm : public TPageForm {
public:
  TLinkConfigForm();

  // Edits the project's link, or a new one (none); online: on the live installation.
  void Prepare(TModulesLink* link, bool online);
  void FormShow() override;
  void FormHide() override;

  // The availability rules, for the link being edited.
  bool IsTriggerAvailable(const TModule& module, bool exclusive) const;
  bool IsTriggerEntityFree(const TModule& module, int32_t index, bool exclusive) const;
  bool IsActionAvailable(const TModule& module) const;
  // True when the link is complete; shows the trigger conflict in the hint line.
  bool CanSave();

  bool IsOnline() const { return Online; }
  bool IsEdited() const { return Edited; }
  // The link being edited: the project's or the page's own new one; null after a delete.
  TModulesLink* WorkingLink() const { return Link; }

  // A measure of the event lists. The item shows Name; the module's variable is Variable.
  struct TMeasureSpec {
    const char* Name;
    const char* Variable;
    const char* Unit;
    bool Below;
    double Lower = 0;
    double Upper = 0;
  };

  // The five controls of a command's settings, named by their prefix ("Bc", "BcO", "Gc", ...).
  struct TCommandControls {
    QLabel* NormalStateLabel;
    QRadioButton* NormalStateOpenRadioButton;
    QRadioButton* NormalStateClosedRadioButton;
    QLabel* ActivationLabel;
    TComboBox* ActivationComboBox;
    QLabel* ActivationTimeLabel;
    QDoubleSpinBox* ActivationTimeSpinBox;
    QLabel* DelayLabel;
    QDoubleSpinBox* DelaySpinBox;
  };

  QWidget* OnlineIconPanel;
  QLabel* TriggerTitleLabel;
  QLabel* ActionTitleLabel;
  QLabel* ModuleTitleLabel;
  QLabel* EntityTitleLabel;
  QLabel* SettingsTitleLabel;
  QLabel* AlarmTitleLabel;
  TComboBox* TriggerModuleComboBox;
  TComboBox* ActionModuleComboBox;
  TCheckBox* TriggerModuleLightCheckBox;
  TCheckBox* ActionModuleLightCheckBox;
  TComboBox* TriggerEntityComboBox;
  TComboBox* ActionEntityComboBox;

  // Trigger settings.
  QWidget* TriggerSettingsLayout;
  TTabControl* TriggerSettingsTabControl;
  QWidget* GenericInputTriggerTabItem;
  QWidget* MeasureTabItem;
  QLabel* GiTriggerActiveStateLabel;
  QRadioButton* GiTriggerActiveStateOnRadioButton;
  QRadioButton* GiTriggerActiveStateOffRadioButton;
  QLabel* MsMeasureLabel;
  TComboBox* MsMeasure4PComboBox;
  TComboBox* MsMeasure2PComboBox;
  QPushButton* MsThreasholdConflictPanel;
  QLabel* MsThresholdLabel;
  TNumberEdit* MsThresholdTextBox;
  QLabel* MsHysteresisLabel;
  QDoubleSpinBox* MsHysteresisSpinBox;
  QLabel* MsDelayLabel;
  QDoubleSpinBox* MsDelaySpinBox;
  QWidget* CalloutPanel;
  QLabel* CalloutLabel;
  QWidget* TriggerAlarmLayout;
  QLabel* AlarmLabel;
  TCheckBox* AlarmCheckBox;
  QLabel* AlarmMessageLabel;
  QLineEdit* AlarmMessageTextBox;
  TTabControl* AlarmTabControl;
  QWidget* GenericInputAlarmTabItem;
  QLabel* GiAlarmStateLabel;
  QRadioButton* GiAlarmStateOnRadioButton;
  QRadioButton* GiAlarmStateOffRadioButton;
  QLabel* GiAlarmTimeLabel;
  QDoubleSpinBox* GiAlarmTimeSpinBox;

  // Action settings.
  TTabControl* ActionSettingsTabControl;
  QWidget* GenericInputActionTabItem;
  QWidget* ContactorCommandStateTabItem;
  QWidget* BreakerCommandTabItem;
  QWidget* BreakerCommand2TabItem;
  QWidget* GenericCommandTabItem;
  TTabControl* BreakerCommand2TabControl;
  QWidget* BcOpenTabItem;
  QWidget* BcCloseTabItem;
  QLabel* GiActionActiveStateLabel;
  QRadioButton* GiActionActiveStateOnRadioButton;
  QRadioButton* GiActionActiveStateOffRadioButton;
  TCommandControls Ccs;
  TCommandControls Bc;
  TCommandControls BcO;
  TCommandControls BcC;
  TCommandControls Gc;
  QLabel* GcInterlockedLabel;
  TCheckBox* GcInterlockedCheckBox;

  QLabel* HintLabel;
  TPageTimer* HintTimer;
  // The hint line: HintLabel, cleared by HintTimer.
  THintLine Hint;
  // The hint that the save check showed last (CanSave).
  // The hint line's owner mark of the save check's reasons.
  static constexpr int SaveCheckHint = 1;
  QPushButton* SaveButton;
  QPushButton* TestButton;
  QPushButton* DeleteButton;

protected:
  void ApplyUiTexts() override;
  void ShowBackPage() override;
  bool HasUnsavedChanges() const override { return Edited; }
  const char* LeaveTextSection() const override { return "Link config"; }
  void LeaveLoop(bool stop) override;
  // Escape closes the threshold conflict's callout.
  bool CloseOnEscape() override;

private:
  // Building (LinkCfgControls.cpp).
  void CreateControls();
  void CreateTriggerSettings();
  void CreateAlarmSection();
  void CreateActionSettings();
  TCommandControls CreateCommandControls(QWidget* parent, const QString& prefix, int top);
  void ConnectHandlers();
  void FillMeasureLists();
  void ApplyMeasureTexts();
  void ApplyCommandTexts(TCommandControls& controls, const char* kind);

  // Modules and entities.
  TModule* ModuleOf(const TComboBox* combo) const;
  TModule* TriggerModule() const { return ModuleOf(TriggerModuleComboBox); }
  TModule* ActionModule() const { return ModuleOf(ActionModuleComboBox); }
  static uint32_t EntityValue(const TComboBox* combo);
  void FillModuleLists();
  void ModuleComboBoxesChange(TComboBox* sender);
  void FillEntities(TComboBox* combo, const TModule& module, bool triggerSide);
  // The module and entity lists already filled, named again in the current language.
  void ApplyListTexts();
  void EntityComboBoxesChange(TComboBox* sender);
  void ModuleLightCheckBoxesClick(TCheckBox* sender);
  void SelectEntity(TComboBox* combo, int32_t index);

  // Settings (LinkCfgSettings.cpp).
  void LoadInputTrigger(const TModule& module, int32_t input);
  void LoadInputAction(const TModule& module, int32_t input);
  void LoadOutput(const TModule& module, int32_t output);
  void LoadBreakerCommand(const TModule& module, int32_t command);
  void LoadContactorCommand(const TModule& module);
  void LoadCommand(const TModule& module, TCommandControls& controls, const std::string& suffix, bool fixed);
  void ShowMeasureEvent(const TModule& module, int32_t modelType, int32_t event);
  TComboBox* VisibleMeasureList() const;
  std::vector<TMeasureSpec>& MeasureSpecs(const TComboBox* list);
  void MsMeasureComboBoxChange();
  // "Threshold [unit] :" for the chosen measure.
  void UpdateThresholdLabel();
  bool HasHomogeneousConflict(int chosen) const;
  void MsThresholdChange();
  // Shows the threshold as the trigger's register keeps it.
  void KeepThresholdAsWritten();
  void MsThreasholdConflictPanelClick();
  void TriggerSettingsTabControlChange();
  void AlarmCheckBoxChange();
  void GcActivationComboBoxChange();
  void EditControlsChange();
  TLinkSettings CollectSettings() const;

  // Save, test and delete (LinkCfg.cpp).
  void SaveButtonClick();
  void TestButtonClick();
  void DeleteButtonClick();

  bool Online = false;
  TModulesLink* Link = nullptr;
  std::unique_ptr<TModulesLink> OwnedLink; // the new link while the page owns it
  bool NewLink = false;
  int32_t OpenedTriggerIndex = 0;
  int32_t OpenedActionIndex = 0;
  bool OpenedAlarm = false;
  int LastTriggerModuleIndex = -1;
  int LastActionModuleIndex = -1;
  bool Edited = false;
  bool Showing = false;
  // -1: the alarm section shows no tab (a measure event's alarm).
  int AlarmTabIndex = -1;

  std::vector<TMeasureSpec> Measures4P;
  std::vector<TMeasureSpec> Measures2P;
  // The chosen measure and its variable's decimals, for the threshold box.
  TMeasureSpec* ThresholdSpec = nullptr;
  int ThresholdDecimals = 0;
};

inline TLinkConfigForm& LinkConfigForm() { return TProcessWide<TLinkConfigForm>::Get(); }
