#pragma once
// The modules page: the modules of one module set, in model-type order, and the settings of
// the selected one. The Settings tab holds the catalogue model (chosen only for a new module)
// and, for meters of a set with an outputs module, load shedding; the Advanced tab holds one
// layout per kind of module (inputs, outputs, breaker command, contactor command and contacts,
// pulse counters, meters), filled from the module's variables and tags.
//
// Offline the project is edited: modules are added and deleted and a save stores the values
// in the model. Online (opened from the module sets page while its variables loop runs) a save
// writes the changed settings to the installation through the loop; modules cannot be added or
// deleted and each list item has an LED button.
//
// A setting is known when it was read from its module, loaded from a project file, set by the
// user, or given by its type's defaults to a module created offline. A setting not known is
// shown as such, never with another module's value or a number that looks read: an empty box,
// no choice made, a check box unchecked that the save does not take as a choice. Online it
// cannot be changed until the module's value arrives; the page's refresh then shows it, leaving
// alone what the user has set meanwhile. Offline the user may set it. A save writes (online) or
// stores (offline) only what is known: a setting left unknown stays as the module holds it, and
// a register of which the page knows some parts only gets the bits of those parts, the
// module's other bits kept (the variables loop reads them just before it writes). A module
// whose settings are all known is saved whole, as the layouts show it. Names are the program's
// own and always saved. A real is written as its register keeps it, so the module shown again
// after the save, and after a fresh read, shows what was written. A save whose writes failed
// shows the error with its result and keeps the user's edit, to be saved again; a module that
// refused a value keeps its settings editable, so that the user can correct them. An item's
// LED button shows the module's LED as the device last took it, not the click.
//
// Numbers are shown, typed and read with the user's decimal separator.
#include "shell/BlockingJob.h"
#include "shell/HintLine.h"
#include "shell/PageForm.h"
#include "shell/Widgets.h"

#include "common/ProcessWide.h"
#include "field/VariableCodec.h"
#include "field/comm/ModbusClient.h"

#include <QString>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <set>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QLineEdit;
class QListWidgetItem;
class QMenu;
class QPropertyAnimation;
class QPushButton;
class QRadioButton;
class TModule;
class TModuleModel;
class TModuleSet;
class TVariable;

class TModulesForm : public TPageForm {
public:
  static constexpr int MaxModulesPerSet = 6;
  // The view mask that makes the loop read every module of the set at its fast period.
  static constexpr uint32_t FastPollViewMask = 256;
  // The advanced tabs by kind of module; 0 is the Settings tab.
  enum TAdvancedTab {
    NoAdvancedTab = 0, InputsTab = 1, ContactorTab = 2, BreakerCommandTab = 3, OutputsTab = 4, PulseCounterTab = 5,
    MeterTab = 6
  };
  // The register address of the active power, the measure load shedding watches.
  static constexpr uint32_t PowerMeasure = 0x502A;
  // "Measure Ev1" and "Map position 1" when no measure drives the event.
  static constexpr uint32_t NoMeasure = 0x8000;

  TModulesForm();

  // Sets the page up for the modules of the set, on the live installation (online) or on the
  // project alone, before the caller shows it.
  void Prepare(TModuleSet* set, bool online);
  // Rebuilds the list and the model choice and shows the first module.
  void FormShow() override;

  // The advanced tab of a model by its type; NoAdvancedTab for none.
  static int GetAdvancedTab(const TModuleModel* model);
  // The module of a list item.
  static TModule* ItemModule(const QListWidgetItem* item);
  // A list item's model name, cut with "…" and a tool tip when it is too long.
  static void ShowModelName(QLabel* name, const TModule& module);
  TModule* SelectedModule() const;

  // One write of a save, as it was made: the variable, and the value with its mask or the real.
  struct TSettingWrite {
    std::string Variable;
    bool Real = false;
    uint32_t Value = 0;
    uint32_t Mask = 0;
    double RealValue = 0;
    bool operator==(const TSettingWrite&) const = default;
  };
  // What the last save wrote (online) or stored (offline), in order.
  const std::vector<TSettingWrite>& LastSaveWrites() const { return SaveWrites; }

  TModuleSet* ModuleSet = nullptr;
  bool Online = false;
  // Load shedding was active when the module was shown or last saved.
  bool LoadSheddingActive = false;

  // The page.
  QWidget* OnlineIconPanel;
  QLabel* LeftTitleLabel;
  QLabel* RightTitleLabel;
  TListBox* ListBox;
  QPushButton* AddButton;
  QMenu* AddPopup;
  QAction* AddListBoxItem;
  QAction* DuplicateListBoxItem;
  QPushButton* SettingsButton;
  QPushButton* AdvancedButton;
  TTabControl* TabControl;
  QLabel* ModelLabel;
  TComboBox* ModelComboBox;
  QPushButton* SaveButton;
  QPushButton* DeleteButton;
  QPushButton* ModuleSetsButton;
  QLabel* HintLabel;
  TPageTimer* HintTimer;
  // The hint line: HintLabel, cleared by HintTimer.
  THintLine Hint;
  // The hint line's owner mark of the reason a number box holds Save back.
  static constexpr int NumberCheckHint = 1;
  TPageTimer* UpdateTimer;
  QPropertyAnimation* AdvancedTabControlAnimation;

  // Inputs.
  struct TInputControls {
    QLineEdit* Name;
    QRadioButton* On;
    QRadioButton* Off;
  };
  TTabControl* GenericInputTabControl;
  std::array<TInputControls, 3> Gi;

  // Outputs.
  struct TOutputControls {
    QLineEdit* Name;
    QRadioButton* Open;
    QRadioButton* Closed;
    TComboBox* Activation;
    QDoubleSpinBox* Time;
    QDoubleSpinBox* Delay;
    TCheckBox* Interlocked;
  };
  TTabControl* GenericCommandTabControl;
  std::array<TOutputControls, 2> Gc;

  // A command side of the breaker command or the contactor: display-only state and activation,
  // editable activation time and delay.
  struct TCommandControls {
    QRadioButton* Open;
    QRadioButton* Closed;
    TComboBox* Activation;
    QDoubleSpinBox* Time;
    QDoubleSpinBox* Delay;
  };
  TTabControl* BreakerCommandTabControl;
  std::array<TCommandControls, 2> Bc; // Open, Close

  QWidget* ContactorCommandLayout;
  TCommandControls Ccs;
  struct TContactControls {
    QLineEdit* Name;
    QRadioButton* Open;
    QRadioButton* Closed;
  };
  TTabControl* ContactorStateTabControl;
  std::array<TContactControls, 4> CcsContact;
  QPushButton* CcsContactAddButton;
  QPushButton* CcsContactRemoveButton;
  // The number of contacts in use (0 to 4); -1 while it is not known.
  int ContactsInUse = 0;

  // Pulse counters.
  struct TPulseControls {
    TNumberEdit* Weight;
    TComboBox* Unit;
  };
  TTabControl* PulseCounterTabControl;
  std::array<TPulseControls, 3> Pc;

  // Meters; the network's label names the choice the meter's type shows.
  QLabel* MsNetworkLabel;
  TComboBox* MsNetwork1PhComboBox;
  TComboBox* MsNetwork3PhComboBox;
  TComboBox* MsNetwork1Ph3PhComboBox;
  TComboBox* MsSupplyComboBox;
  QLabel* MsCtRatioLabel;
  TNumberEdit* MsCtRatioTextBox;

  // Load shedding.
  QWidget* LoadSheddingLayout;
  QPushButton* LoadSheddingEnableButton;
  QWidget* LoadSheddingDataLayout;
  QLabel* LsLinksUnknownLabel;
  TComboBox* LsMeasureComboBox;
  QLabel* LsThresholdLabel;
  TNumberEdit* LsThresholdTextBox;
  QDoubleSpinBox* LsHysteresisSpinBox;
  QDoubleSpinBox* LsDelaySpinBox;

protected:
  void ApplyUiTexts() override;
  // Sets or modules freed: the set and the modules of the list are forgotten; shown again, the
  // page is prepared anew.
  void ForgetProject(uint32_t parts) override;
  // Back returns to the module sets page, which goes on with the loop.
  void ShowBackPage() override;
  bool BackKeepsLoop() const override { return true; }
  bool HasUnsavedChanges() const override;
  const char* LeaveTextSection() const override;
  void LeaveLoop(bool stop) override;

private:
  // How a planned write is made: through the loop online (or into the model offline), or into
  // the model in both modes.
  enum class TWriteWay { Setting, ModelOnly };
  struct TPlannedWrite {
    TVariable* Variable;
    TSettingWrite Write;
    TWriteWay Way;
  };

  std::vector<TSettingWrite> SaveWrites;
  // Controls being filled from a module: the outputs' interlock does not mirror meanwhile, and
  // nothing counts as an edit.
  bool Loading = false;
  // The page's refresh fills only the controls that show no value yet.
  bool Refreshing = false;
  // The settings of the selected module can be changed (at each load and refresh: offline, or
  // while the set's last exchange succeeded).
  bool Editable = true;
  // Whether the page knows if load shedding is active (both of its variables known).
  bool LoadSheddingKnown = false; // the state of the section is known: on or off
  // The meter's network code is known, also one that its type does not offer.
  bool MeterNetworkKnown = false;
  // The name of the measure the shown event watches that the measure list does not offer ("V1");
  // empty while the list shows the event's measure or the meter's event is not shown.
  QString LsHeldMeasure;
  // The user switched load shedding on with the section's button since the module was shown.
  bool LoadSheddingSwitchedOn = false;

  // Building.
  void BuildList();
  void BuildSettingsTab(QWidget* tab);
  void BuildInputsTab(QWidget* tab);
  void BuildOutputsTab(QWidget* tab);
  void BuildBreakerTab(QWidget* tab);
  void BuildContactorTab(QWidget* tab);
  void BuildPulseCounterTab(QWidget* tab);
  void BuildMeterTab(QWidget* tab);
  void BuildLoadShedding(QWidget* parent);
  void BuildNavigation();
  // `tail` ends the names of the side's variables: " Open", " Close" or nothing.
  TCommandControls BuildCommandSide(QWidget* parent, const QString& prefix, int activationItems,
                                    const std::string& tail);
  // A sub-tab control of an advanced layout, its tabs faded in.
  TTabControl* AddSubTabControl(QWidget* parent, const char* name);
  // Connects the usual change signals of a control to EditControlsChange.
  void WatchEdits(QWidget* control);
  void ApplyLayoutTexts();
  // Sizes the model box for the names it offers and its label for its text.
  void FitModelComboBox();

  // The list.
  int AddOrUpdateListItem(TModule* module, QListWidgetItem* item);
  QWidget* NewItemWidget(TModule* module);
  void UpdateItemStatusIcon(QListWidgetItem* item);
  // The lamp of an item's LED button shows the LED of its own module, or, once either item of
  // an adapter and its breaker was clicked, the LED of the module that click asked, on both
  // items of the pair. ShowLedOf chooses the module and shows its LED; UpdateItemLamp shows it
  // again.
  static void ShowLedOf(TCheckBox* light, const TModule* module);
  static void UpdateItemLamp(TCheckBox* light);
  void UpdateTimerTimer();
  // Online, the values of the selected module that arrived since it was shown, and whether its
  // settings can be changed now.
  void RefreshSettings(TModule& module);
  int RowOfModule(const TModule* module) const;

  // Selection, tabs and editing.
  void ListBoxChange();
  void TabButtonsClick(QPushButton* sender);
  void AdvancedTabControlChange(TTabControl* sender);
  void EndTabFade();
  void EditControlsChange();
  void ForgetNumberMarks();
  void AddListBoxItemClick();
  void DeleteButtonClick();
  void LightLedButtonClick(TCheckBox* sender);
  bool IsEditable() const;
  const TModuleModel* ComboModel() const;

  // Filling a control from the module: its value (show), or nothing shown when the setting is
  // not known. A refresh fills only a control that shows no value (Fills).
  bool Fills(const QWidget* control) const;
  void Fill(QWidget* control, bool known, const std::function<void()>& show);
  void ShowChoice(QRadioButton* first, QRadioButton* second, std::optional<bool> secondChosen);
  // A known index the list does not offer shows `instead`, marked (ShowHeldItem).
  void ShowIndex(TComboBox* box, std::optional<int> index, int instead = -1, const QString& held = {});
  void ShowChecked(QCheckBox* box, std::optional<bool> checked);
  void ShowReal(QDoubleSpinBox* box, std::optional<double> value);
  void ShowNumber(TNumberEdit* box, std::optional<double> value);
  // Which controls can be changed: editable, and online known.
  void UpdateEnabling();
  // The end of a number box's edit; whether it took a number.
  bool CommitSetting(TNumberEdit* box);

  // The advanced layouts (ModulesTabs.cpp).
  void LoadAdvancedSettings(TModule& module);
  void LoadInputs(TModule& module);
  void LoadOutputs(TModule& module);
  void LoadCommandSide(TModule& module, TCommandControls& side, const std::string& suffix);
  void LoadContactor(TModule& module, int type);
  void LoadPulseCounters(TModule& module);
  void LoadMeter(TModule& module, int type);
  void GcActivationComboBoxesChange();
  void GcInterlockedControlsChange(int output, QObject* sender);
  // The interlock passes a time or delay of one output on to the other.
  void GcCopySetting(QDoubleSpinBox* from, QDoubleSpinBox* to);
  void CcsAddRemoveContactsButtonsClick(QPushButton* sender);
  void PcWeightTextBoxChange(TNumberEdit* sender);
  void MsCtRatioTextBoxChange();
  TComboBox* VisibleNetworkComboBox() const;
  void PlanAdvancedSettings(TModule& module, std::vector<TPlannedWrite>& plan);

  // Load shedding (ModulesLoadShedding.cpp).
  bool OffersLoadShedding(const TModule& module) const;
  // Shows whether load shedding is active, with its values or what an activation proposes.
  void LoadLoadShedding(TModule& module);
  // The measure, threshold, hysteresis and delay of an active section; a measure or a threshold
  // the boxes cannot show is shown marked, as the meter holds it.
  void LoadSheddingValues(TModule& module);
  // The threshold box of the power, the measure the list offers: its decimals and range.
  void FitThresholdToPower(TModule& module);
  // The threshold, as the meter holds it, of the measure that the list does not offer, held.
  void ShowHeldMeasureThreshold(const TModule& module, uint32_t measure, double threshold);
  // The threshold's label: its unit, or the measure held in its place.
  void ShowThresholdLabel();
  // Marks the section's switch while the active event lacks load shedding's bit of its options.
  void ShowLinkedBit(const TModule& module);
  void LoadSheddingEnableButtonClick();
  // A measure chosen in place of the one held: the threshold and hysteresis become its own.
  void LsMeasureComboBoxChange();
  void LsThresholdChange();
  // What the selected module's register `name` keeps of a value (the value itself without one).
  varcodec::TKept KeptBySelectedModule(const char* name, double value) const;
  // The box keeps what the selected module's register `name` holds (KeepAsVariable).
  void KeepAsRegister(QWidget* box, std::string name);
  // The threshold box read, limited to the range of "P" and shown again.
  void PlanLoadShedding(TModule& module, std::vector<TPlannedWrite>& plan);
  // Whether the project knows the installation's links (linkowners::LinksKnown).
  bool LinksKnown() const;
  // Whether the page judges the meter's load shedding as with the links known: they are, or,
  // offline, the registers it takes hold nothing (linkowners::LoadSheddingRegistersFree) or
  // hold what the user saved here since the project was opened.
  bool JudgesLoadSheddingAsKnown(const TModule& meter) const;
  // Why load shedding is not offered while they are not known, in the page's mode.
  const TUiText& LinksUnknownText() const;
  // Why the meter's load shedding is not offered: a listed link with no known place on its
  // registers (named), else the links not known.
  QString LoadSheddingUnknownText(const TModule* meter) const;
  // Before a save that activates load shedding while links of the project hold output 1, the
  // meter's event or the outputs module's other output (linkowners::LinksInWayOfLoadShedding):
  // asks, and on Yes removes them as the links page does (from their modules, the interface's
  // link table and the project). False when the save must not go on (the user keeps the links,
  // a removal failed, which is shown, or the installation's links are not known).
  bool FreeLoadSheddingRegisters();
  // The meters whose load shedding the user saved offline while the links were not known:
  // their registers hold the user's values, not an unlisted link's. Forgotten with the project.
  std::set<const TModule*> LoadSheddingSavedOffline;

  // Saving.
  // The busy look of a save online: what runs, in the hint line.
  TBusyAction Writing() const;
  void SaveButtonClick();
  TModule* SaveModule();
  // Adds a write to the plan unless the module lacks the variable; online a real is rounded
  // as its register keeps it.
  void Plan(std::vector<TPlannedWrite>& plan, TModule& module, const char* name, uint32_t value,
            uint32_t mask = 0xFFFFFFFFu, TWriteWay way = TWriteWay::Setting);
  void PlanReal(std::vector<TPlannedWrite>& plan, TModule& module, const char* name, double value,
                TWriteWay way = TWriteWay::Setting);
  // A register that the page shows in parts, each with its bits and whether the page knows it.
  // With every part known and the whole register known to the module, the write is the value
  // under `mask`; otherwise only the bits of the known parts; nothing when none is known.
  struct TPart {
    bool Known;
    uint32_t Bits;
  };
  void PlanParts(std::vector<TPlannedWrite>& plan, TModule& module, const char* name, uint32_t value, uint32_t mask,
                 std::initializer_list<TPart> parts);
  // Stores or, online, writes the plan; commresult::Success, or the result of the first write
  // that failed.
  TCommResult RunPlan(const std::vector<TPlannedWrite>& plan);
};

inline TModulesForm& ModulesForm() { return TProcessWide<TModulesForm>::Get(); }
