#pragma once
// The link configuration page: creates or edits one push-and-link automation. The user picks a
// trigger module and its entity (an input, a contact, a breaker or spring state, a measure
// event, a protection event), an action module and its entity (an output, a remote input, a
// breaker or contactor command), sets the trigger's event and alarm and the action's settings,
// and saves, tests or deletes the link. Online the page works on the live installation (the
// variables loop runs in read-once mode while it is open); offline on the project alone.
//
// The links page opens it with Prepare and then shows it; Back and a delete lead back to it.
//
// A setting the project does not know (never read from its module, nor kept by the project,
// nor set by the user) shows as not known: an empty box, no choice made (a check box half
// checked), never what the control showed for another module. Offline the user may set it,
// and then it is known. Online its control waits, disabled, for the module's value: while one
// waits, a light timer (ArrivalTimer) looks four times a second whether the variables loop has
// read it, and shows it; a waiting control cannot be in the middle of an edit, and what
// arrives leaves the edited flag as it was. A save writes only what the page knows: the module
// keeps the rest (TLinkSettings).
#include "shell/BlockingJob.h"
#include "shell/HintLine.h"
#include "shell/PageForm.h"
#include "shell/Widgets.h"

#include "common/ProcessWide.h"
#include "field/FieldJobResult.h"
#include "field/LinkStorage.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QDoubleSpinBox;
class QLineEdit;
class QPushButton;
class QRadioButton;
class TModule;
struct TLinkJobOutcome;
struct TModulesLink;

// A setting's spin box that may show no value: empty, for a setting the project does not know
// or a register that holds none, until a value is shown or the user enters one (typing, or
// stepping from the range's lower end).
class TSettingSpinBox : public TRealSpinBox {
public:
  explicit TSettingSpinBox(QWidget* parent = nullptr);

  // Shows the value, or no value.
  void Show(std::optional<double> value);
  // The value shown; none while the box is empty.
  std::optional<double> Shown() const;

  QValidator::State validate(QString& input, int& pos) const override;
  QString textFromValue(double value) const override;
  void stepBy(int steps) override;

private:
  bool NoValue = false;
};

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
    TSettingSpinBox* ActivationTimeSpinBox;
    QLabel* DelayLabel;
    TSettingSpinBox* DelaySpinBox;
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
  TSettingSpinBox* MsHysteresisSpinBox;
  QLabel* MsDelayLabel;
  TSettingSpinBox* MsDelaySpinBox;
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
  TSettingSpinBox* GiAlarmTimeSpinBox;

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
  // Runs while a setting waits for its module's value (online).
  TPageTimer* ArrivalTimer;
  // The hint line: HintLabel, cleared by HintTimer.
  THintLine Hint;
  // The hint that the save check showed last (CanSave).
  // The hint line's owner mark of the save check's reasons.
  static constexpr int SaveCheckHint = 1;
  // The hint line's owner mark of the contactor's timing that two links share.
  static constexpr int TimingSharedHint = 2;
  QPushButton* SaveButton;
  QPushButton* TestButton;
  QPushButton* DeleteButton;

protected:
  void ApplyUiTexts() override;
  // The link being edited and the module lists are forgotten; shown again, the page is prepared
  // anew.
  void ForgetProject(uint32_t parts) override;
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
  // The event of the link's trigger module that the link holds and the trigger list does not
  // offer (a meter's event after its first, read back from the field), listed after the others;
  // 0 when there is none.
  int32_t HeldTriggerIndex(const TModule& module) const;
  // The module and entity lists already filled, named again in the current language.
  void ApplyListTexts();
  void EntityComboBoxesChange(TComboBox* sender);
  void ModuleLightCheckBoxesClick(TCheckBox* sender);
  void SelectEntity(TComboBox* combo, int32_t index);

  // Settings (LinkCfgSettings.cpp).
  // Shows settings of one side in their controls with `show` and, online while `known` does
  // not hold, again once it holds (until then the controls wait). `show` gives each control
  // what is known of its setting, and enables it unless it waits (Waits).
  void ShowSettings(bool triggerSide, std::vector<QWidget*> controls, std::function<bool()> known,
                    std::function<void()> show);
  bool Waits(const QWidget* control) const;
  // Forgets the settings of a side (or both) that wait: their controls show another entity.
  void StopWaiting(std::optional<bool> triggerSide);
  // ArrivalTimer: shows the settings whose values have come.
  void ShowArrivedSettings();
  // The design values of a measure event's hysteresis (%) and delay (s): what the page proposes
  // for an event that holds no measure, so that a threshold does not make its output chatter.
  static constexpr double DesignHysteresis = 5.0, DesignEventDelay = 1.0;
  // The value the page proposes for a setting in place of the module's: shown when InPlace
  // holds, once Known holds (the setting waits for both).
  struct TDesignValue {
    double Value;
    std::function<bool()> Known;
    std::function<bool()> InPlace;
  };
  // A real setting of the module in its spin box (a value past the box's range is said);
  // `inUse`, when given, says whether the box may be edited apart from what is known.
  void LoadSpinBox(bool triggerSide, TSettingSpinBox* spin, const TModule& module, const std::string& name,
                   std::function<bool()> inUse = {}, std::optional<TDesignValue> design = {});
  void LoadInputTrigger(const TModule& module, int32_t input);
  void LoadInputAction(const TModule& module, int32_t input);
  void LoadOutput(const TModule& module, int32_t output);
  void LoadBreakerCommand(const TModule& module, int32_t command);
  void LoadContactorCommand(const TModule& module);
  void LoadCommand(const TModule& module, TCommandControls& controls, const std::string& suffix, bool fixed);
  void ShowMeasureEvent(const TModule& module, int32_t modelType, int32_t event);
  // The list of the module's measures: the two-pole one for single-phase meters.
  TComboBox* MeasureListOf(const TModule& module, int32_t modelType) const;
  // The item of the list that the event holds, -1 when it holds none of them or is not known.
  int StoredMeasure(const TModule& module, const TComboBox* list, const std::string& event);
  bool MeasureEventKnown(const TModule& module, int32_t modelType, const std::string& event);
  // The list's choice and the threshold, shown together: the threshold is in its measure's unit.
  void ShowMeasureChoice(const TModule& module, int32_t modelType, const std::string& event);
  TComboBox* VisibleMeasureList() const;
  std::vector<TMeasureSpec>& MeasureSpecs(const TComboBox* list);
  // Whether the Gc time applies: only to an impulsive output.
  bool OutputTimeInUse() const;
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
  // Why a save did not complete, and what the field holds then.
  void SaySaveFailed(const TLinkJobOutcome& outcome, const TLinkSettings& settings);
  // The hint line says so while the modules hold only part of the link.
  void SayNotWhole();
  // A command side whose automation the module holds otherwise than the link's action writes
  // it: the action list is marked, the hint line names the automation held (kept while the
  // action stays the one opened).
  void ShowHeldAutomation(const TModule& module);
  void SayHeldAutomation();
  // The other link of a contactor action: the one on its command's other side; null for
  // another action, or a contactor no other link runs.
  const TModulesLink* ContactorsOtherLink(const TModule* action) const;
  // That the activation time and delay shown are the contactor's, shared with that link, naming
  // it; none without such a link.
  TUiTextWriter TimingSharedNote(const TModule* action) const;
  // The hint line says that note for the action (none: it no longer says), or the held
  // automation says it after itself.
  void SayTimingShared(const TModule* action);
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
  // The threshold box shows no value (a threshold not known, or holding none) until the user
  // types one.
  bool ThresholdNoValue = false;

  // Settings shown before their values came (online): their controls, what they wait for
  // and how they show.
  struct TWaitingSetting {
    bool TriggerSide;
    std::vector<QWidget*> Controls;
    std::function<bool()> Known;
    std::function<void()> Show;
  };
  std::vector<TWaitingSetting> Waiting;
};

inline TLinkConfigForm& LinkConfigForm() { return TProcessWide<TLinkConfigForm>::Get(); }
