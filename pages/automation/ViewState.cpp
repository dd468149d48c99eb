// The State tab of the list view: breaker, position, contactor and generic panels, and the
// commands, the only writes of the page.
#include "pages/automation/View.h"
#include "pages/automation/ViewBuild.h"

#include "field/ModelTypes.h"
#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/Variable.h"

#include <QFrame>
#include <QLabel>
#include <QPushButton>

#include <string>

using namespace viewbuild;

namespace {

constexpr uint32_t StatesTag = viewbit::States;
// The code compares states with this value and otherwise uses a state as an index into three-entry
// tables.
constexpr int Unknown = -1;

// The tag of a row: the tag of the key in the variable's module, else the row's number.
std::string RowTag(const TVariable* variable, const std::string& key, int number) {
  if (variable && variable->GetModule()) {
    const std::string& tag = variable->GetModule()->GetTag(key);
    if (!tag.empty())
      return tag;
  }
  return std::to_string(number);
}

// Builds a 64-pixel panel with a title and one value label. The label is returned through value,
// so the caller's member is set directly.
QFrame* AddStateLine(QWidget* layout, const char* name, const char* titleName, const TUiText& title,
                     const char* valueName, QLabel*& value) {
  QFrame* panel = AddPanel(layout, name, StatesTag, 64);
  AddTitle(panel, titleName, title);
  value = AddValueLabel(panel, valueName, {8, 30, PanelWidth - 16, 26}, Qt::AlignLeft | Qt::AlignVCenter);
  return panel;
}

TCheckBox* AddCommandCheckBox(QWidget* parent, const char* name, QRect rect) {
  auto* box = AddControl<TCheckBox>(parent, name, rect);
  box->AutoToggle = false; // the page shows the variable at the next refresh
  // Stays disabled until a refresh finds its variable.
  box->setEnabled(false);
  SetStyleLookup(box, "CheckBoxCommandStyle");
  return box;
}

} // namespace

// Creates the State sub-tabs and connects the command handlers. RefreshStatePanels and the click
// handlers then work through the member pointers set here.
void TViewForm::BuildStatePanels() {
  // Breaker.
  QWidget* breaker = SubTabLayout(StateBreakerTabItem);
  BreakerStateLayout = AddPanel(breaker, "BreakerStateLayout", StatesTag, 64, "LayoutStyle");
  BreakerStateValuePanel = new QFrame(BreakerStateLayout);
  BreakerStateValuePanel->setObjectName("BreakerStateValuePanel");
  // A 48-pixel square frame whose style is switched to a breaker icon at refresh.
  BreakerStateValuePanel->setGeometry(8, 8, 48, 48);
  SetStyleLookup(BreakerStateValuePanel, "PanelTransparentStyle");
  BreakerStateValueLabel = AddValueLabel(BreakerStateLayout, "BreakerStateValueLabel", {68, 8, 480, 48},
                                         Qt::AlignLeft | Qt::AlignVCenter);
  SetStyleLookup(BreakerStateValueLabel, "LabelStateStyle");
  // Builds one labelled command row and hands its button back through the reference parameter.
  const auto addCommand = [breaker](const char* layoutName, const char* labelName, const TUiText& labelText,
                                    const char* buttonName, const TUiText& buttonText, QPushButton*& button) {
    QWidget* layout = AddPanel(breaker, layoutName, StatesTag, 48, "LayoutStyle");
    QLabel* label = AddLabel(layout, labelName, {8, 8, 360, 32});
    BindUiText(label, labelText);
    button = AddPushButton(layout, buttonName, {380, 8, 140, 32}, TButtonLook().Styled("ButtonStyle"));
    BindUiText(button, buttonText);
    return layout;
  };
  BreakerCommandCloseLayout =
      addCommand("BreakerCommandCloseLayout", "BreakerCommandCloseLabel", {"View", "BreakerCommandCloseTag", "Click to close (I - ON)"},
                 "BreakerCommandCloseButton", {"View", "BreakerCommandClose", "Close"}, BreakerCommandCloseButton);
  BreakerCommandOpenLayout =
      addCommand("BreakerCommandOpenLayout", "BreakerCommandOpenLabel", {"View", "BreakerCommandOpenTag", "Click to open (O - OFF)"},
                 "BreakerCommandOpenButton", {"View", "BreakerCommandOpen", "Open"}, BreakerCommandOpenButton);
  // Both buttons share one handler, which tells them apart by the sender pointer passed in.
  for (QPushButton* button : {BreakerCommandOpenButton, BreakerCommandCloseButton})
    connect(button, &QPushButton::clicked, this, [this, button] { RunUserHandler([this, button] { BreakerCommandButtonsClick(button); }); });

  // Position.
  QWidget* position = SubTabLayout(StatePositionTabItem);
  PositionBreakerLayout = AddStateLine(position, "PositionBreakerLayout", "PositionBreakerTableTitleLabel",
                                       {"View", "PositionBreaker", "Breaker position"}, "PositionBreakerValueLabel",
                                       PositionBreakerValueLabel);
  PositionSpringStateLayout = AddStateLine(position, "PositionSpringStateLayout", "PositionSpringStateTableTitleLabel",
                                           {"View", "PositionSpringState", "Spring state"},
                                           "PositionSpringStateValueLabel", PositionSpringStateValueLabel);

  // Contactor: up to four contact rows, then the command.
  QWidget* contactor = SubTabLayout(StateContactorTabItem);
  ContactorStateLayout = AddPanel(contactor, "ContactorStateLayout", StatesTag, 136, "LayoutStyle");
  ContactorStateTablePanel = new QFrame(ContactorStateLayout);
  ContactorStateTablePanel->setObjectName("ContactorStateTablePanel");
  ContactorStateTablePanel->setGeometry(0, 0, PanelWidth, 136);
  SetStyleLookup(ContactorStateTablePanel, "PanelTableStyle");
  AddTitle(ContactorStateTablePanel, "ContactorStateTableTitleLabel", {"View", "ContactorState", "State"});
  // Four rows 24 pixels apart, from y = 30 to 102. The 136-pixel height set above is shrunk at
  // refresh to the visible rows.
  for (size_t n = 0; n < 4; ++n) {
    const int y = 30 + 24 * static_cast<int>(n);
    const std::string tag = "ContactorState" + std::to_string(n + 1) + "TagLabel";
    const std::string value = "ContactorState" + std::to_string(n + 1) + "ValueLabel";
    ContactorStateTagLabels[n] = AddValueLabel(ContactorStateTablePanel, tag.c_str(), {8, y, 260, 22}, Qt::AlignLeft | Qt::AlignVCenter);
    ContactorStateValueLabels[n] = AddValueLabel(ContactorStateTablePanel, value.c_str(), {276, y, 276, 22});
  }
  ContactorCommandLayout = AddPanel(contactor, "ContactorCommandLayout", StatesTag, 64);
  AddTitle(ContactorCommandLayout, "ContactorCommandTableTitleLabel", {"View", "ContactorCommand", "Command"});
  ContactorCommandCheckBox = AddCommandCheckBox(ContactorCommandLayout, "ContactorCommandCheckBox", {8, 32, 200, 24});

  // Generic: three inputs, two outputs.
  QWidget* generic = SubTabLayout(StateGenericTabItem);
  // 30 for the title plus three 24-pixel rows plus 8 gives 110. The command panel below likewise
  // gives 30 + 52 + 8 = 90.
  GenericStateLayout = AddPanel(generic, "GenericStateLayout", StatesTag, 30 + 3 * 24 + 8);
  AddTitle(GenericStateLayout, "GenericStateTableTitleLabel", {"View", "GenericState", "State"});
  for (size_t n = 0; n < 3; ++n) {
    const int y = 30 + 24 * static_cast<int>(n);
    GenericStateTagLabels[n] = AddValueLabel(GenericStateLayout, ("GenericState" + std::to_string(n + 1) + "TagLabel").c_str(),
                                             {8, y, 260, 22}, Qt::AlignLeft | Qt::AlignVCenter);
    GenericStateValueLabels[n] =
        AddValueLabel(GenericStateLayout, ("GenericState" + std::to_string(n + 1) + "ValueLabel").c_str(), {276, y, 276, 22});
  }
  GenericCommandLayout = AddPanel(generic, "GenericCommandLayout", StatesTag, 30 + 2 * 26 + 8);
  AddTitle(GenericCommandLayout, "GenericCommandTableTitleLabel", {"View", "GenericCommand", "Command"});
  for (size_t n = 0; n < 2; ++n) {
    const int y = 30 + 26 * static_cast<int>(n);
    GenericCommandTagLabels[n] = AddValueLabel(GenericCommandLayout, ("GenericCommand" + std::to_string(n + 1) + "TagLabel").c_str(),
                                               {8, y, 260, 24}, Qt::AlignLeft | Qt::AlignVCenter);
    GenericCommandCheckBoxes[n] =
        AddCommandCheckBox(GenericCommandLayout, ("GenericCommand" + std::to_string(n + 1) + "CheckBox").c_str(), {276, y, 200, 24});
  }
  // The check boxes report through OnClick, not a Qt signal. Each lambda passes its own box as the
  // sender.
  for (TCheckBox* box : {ContactorCommandCheckBox, GenericCommandCheckBoxes[0], GenericCommandCheckBoxes[1]})
    box->OnClick = [this, box] { CommandCheckBoxesClick(box); };
}

// Does nothing while the State tab is hidden, and refreshes each sub-tab only while it is shown. A
// layout's visibility comes from capability bits, and its values are filled only when IsShown then
// reports it shown.
void TViewForm::RefreshStatePanels(TModuleSet& set) {
  if (!IsTabItemShown(StateTabItem))
    return;
  const auto has = [&set](int word, uint32_t mask) { return set.HasCapability(word, mask); };

  if (IsTabItemShown(StateBreakerTabItem)) {
    // Stays Unknown when the state layout is hidden, and that also decides the buttons. Closed (1)
    // shows only Open, open or tripped shows only Close, and Unknown shows both.
    int state = Unknown;
    BreakerStateLayout->setVisible(has(capability::States, capability::BreakerState));
    if (IsShown(BreakerStateLayout)) {
      state = ThreeState(set, {"Opened", "Closed", "Tripped"});
      const std::string text = StateText(state, {{{"View", "BreakerOpen", "OPEN (O - OFF)"},
                                                  {"View", "BreakerClosed", "CLOSED (I - ON)"},
                                                  {"View", "BreakerTripped", "TRIPPED"}}});
      SetDataText(BreakerStateValueLabel, FormatUiText({"View", "BreakerState", "Circuit state: %s"}, text));
      static constexpr const char* Icons[] = {"IconBreakerOpened", "IconBreakerClosed", "IconBreakerTripped"};
      // An unknown state resets to the transparent style and hides the frame, so no icon from an
      // earlier state stays visible.
      SetStyleLookup(BreakerStateValuePanel, state == Unknown ? "PanelTransparentStyle" : Icons[state]);
      BreakerStateValuePanel->setVisible(state != Unknown);
    }
    const bool commands = has(capability::Commands, capability::BreakerCommand);
    BreakerCommandOpenLayout->setVisible(commands && (state == 1 || state == Unknown));
    BreakerCommandCloseLayout->setVisible(commands && state != 1);
  }

  if (IsTabItemShown(StatePositionTabItem)) {
    PositionBreakerLayout->setVisible(has(capability::States, capability::DrawOutPosition));
    if (IsShown(PositionBreakerLayout))
      SetDataText(PositionBreakerValueLabel,
                  StateText(ThreeState(set, {"Draw-out", "Inserted", "Test"}),
                            {{{"View", "PositionBreakerDrawOut", "DRAW OUT"},
                              {"View", "PositionBreakerInserted", "INSERTED"},
                              {"View", "PositionBreakerTest", "TEST"}}}));
    PositionSpringStateLayout->setVisible(has(capability::States, capability::SpringCharge));
    if (IsShown(PositionSpringStateLayout))
      SetDataText(PositionSpringStateValueLabel,
                  StateText(ThreeState(set, {"Discharged", "Charged", "Ready to close"}),
                            {{{"View", "PositionSpringDischarged", "DISCHARGED"},
                              {"View", "PositionSpringCharged", "CHARGED"},
                              {"View", "PositionSpringReadyToClose", "READY TO CLOSE"}}}));
  }

  const auto onOff = [](const TVariable* variable, const TUiText& on, const TUiText& off) {
    if (!Counts(variable))
      return MissingText();
    return GetUiText(variable->GetBit() ? on : off);
  };
  // A command check box: enabled when its variable counts, checked when it is set. (Its look
  // follows the checked state by itself, also when it has just become enabled.)
  const auto refreshCommand = [&set](TCheckBox* box, const char* name) {
    const TVariable* variable = Counting(set, name);
    // Disabled and unchecked when Counting gives no variable.
    box->setEnabled(variable != nullptr);
    box->setChecked(variable && variable->GetBit());
  };

  if (IsTabItemShown(StateContactorTabItem)) {
    ContactorStateLayout->setVisible(has(capability::States, capability::ContactorState));
    if (IsShown(ContactorStateLayout)) {
      // At least one row is always shown, and a count above four still shows four. For example, a
      // count of 0 gives 1 row and a count of 2 gives rows 1 and 2.
      int contacts = 1;
      if (const TVariable* count = Counting(set, "Contacts"))
        contacts = std::max(1, count->GetSigned(TVariable::AllBits));
      for (int n = 1; n <= 4; ++n) {
        const size_t i = static_cast<size_t>(n - 1);
        const std::string name = "Contact " + std::to_string(n);
        const TVariable* contact = set.FindVariable(name);
        SetDataText(ContactorStateValueLabels[i], onOff(contact, {"View", "ContactorOn", "ON"}, {"View", "ContactorOff", "OFF"}));
        ContactorStateValueLabels[i]->setVisible(n <= contacts);
        SetDataText(ContactorStateTagLabels[i], RowTag(contact, name + " Tag", n));
        ContactorStateTagLabels[i]->setVisible(n <= contacts);
        // The table ends 2 pixels below the last visible row. With two contacts, row 2 starts at
        // 54 and is 22 high, so the table is 78 and the layout 84.
        if (n <= contacts)
          ContactorStateTablePanel->setFixedHeight(ContactorStateTagLabels[i]->y() + ContactorStateTagLabels[i]->height() + 2);
      }
      // The table's bottom margin is part of the layout's.
      ContactorStateLayout->setFixedHeight(ContactorStateTablePanel->height() + 6);
    }
    ContactorCommandLayout->setVisible(has(capability::Commands, capability::ContactorCommand));
    if (IsShown(ContactorCommandLayout))
      refreshCommand(ContactorCommandCheckBox, "Energize");
  }

  if (IsTabItemShown(StateGenericTabItem)) {
    GenericStateLayout->setVisible(has(capability::States, capability::GenericInputs));
    if (IsShown(GenericStateLayout)) {
      // All three inputs are always listed. Unlike the contacts, there is no count variable.
      for (int n = 1; n <= 3; ++n) {
        const size_t i = static_cast<size_t>(n - 1);
        const std::string name = "Input " + std::to_string(n);
        const TVariable* input = set.FindVariable(name);
        SetDataText(GenericStateValueLabels[i], onOff(input, {"View", "GenericOn", "ON"}, {"View", "GenericOff", "OFF"}));
        SetDataText(GenericStateTagLabels[i], RowTag(input, name + " Tag", n));
      }
    }
    GenericCommandLayout->setVisible(has(capability::Commands, capability::GenericOutputs));
    if (IsShown(GenericCommandLayout)) {
      for (int n = 1; n <= 2; ++n) {
        const size_t i = static_cast<size_t>(n - 1);
        const std::string name = "Output " + std::to_string(n);
        refreshCommand(GenericCommandCheckBoxes[i], name.c_str());
        SetDataText(GenericCommandTagLabels[i], RowTag(set.FindVariable(name), name + " Tag", n));
      }
    }
  }
}

void TViewForm::BreakerCommandButtonsClick(QObject* sender) {
  // An unknown sender, or no selected set, writes nothing.
  const char* name = sender == BreakerCommandOpenButton ? "Open" : sender == BreakerCommandCloseButton ? "Close" : nullptr;
  if (TModuleSet* set = SelectedSet(); set && name)
    WriteBreakerCommand(*set, name);
}

void TViewForm::CommandCheckBoxesClick(QObject* sender) {
  // The box does not toggle itself, so its checked state follows the variable only at the next
  // refresh after ToggleCommand.
  const char* name = sender == ContactorCommandCheckBox      ? "Energize"
                     : sender == GenericCommandCheckBoxes[0] ? "Output 1"
                     : sender == GenericCommandCheckBoxes[1] ? "Output 2"
                                                             : nullptr;
  if (TModuleSet* set = SelectedSet(); set && name)
    ToggleCommand(*set, name);
}
