// The interface address dialog: what it shows from the project, its refusals, the question
// before the sets move, what OK writes, and the rule that moves the sets into the decade of
// the basic interface address.
#include "tests/pages/PageFixture.h"

#include "field/ModuleSet.h"
#include "field/ModuleSets.h"
#include "pages/commissioning/IntfAddr.h"
#include "shell/top/Main.h"
#include "shell/MessageBox.h"

#include <gmock/gmock.h>

#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QSpinBox>

namespace {

using testsupport::TPageTest;

TEST(ReassignedAddresses, SetsMoveIntoTheDecadeOfTheInterface) {
  struct TCase {
    std::vector<uint8_t> Addresses;
    uint8_t Interface;
    std::vector<uint8_t> Expected;
  } cases[] = {
      // 15 would land on 25, taken by 5 before it; 30 on the interface itself.
      {{5, 15, 30}, 20, {25, 21, 22}},
      {{11, 12, 15}, 20, {21, 22, 25}},
      // Already in the decade: nothing moves.
      {{21, 29, 25}, 20, {21, 29, 25}},
      // The ends of the range: a set on the interface moves, 247 keeps its last digit, 99 stays.
      {{90, 1, 247, 99}, 90, {91, 92, 97, 99}},
      {{10}, 10, {11}},
      {{1, 2, 3, 4, 5, 6, 7, 8, 9}, 10, {11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {{40, 50, 60, 70, 80, 90, 100, 110, 120}, 10, {11, 12, 13, 14, 15, 16, 17, 18, 19}},
      {{}, 30, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::PrintToString(std::vector<int>(c.Addresses.begin(), c.Addresses.end())));
    EXPECT_EQ(ReassignedAddresses(c.Addresses, c.Interface), c.Expected);
  }
}

class InterfaceAddressDialog : public TPageTest {
protected:
  TInterfaceAddressForm& Dialog = InterfaceAddressForm();

  ~InterfaceAddressDialog() override { Dialog.hide(); }

  void AddSets(std::initializer_list<int> addresses) {
    for (int address : addresses)
      AddSet(static_cast<uint8_t>(address), "Set " + std::to_string(address));
  }
  // Opens the dialog (without a modal loop), chooses and presses OK with the answer to a
  // question scripted; the dialog's result, mrNone while it stays open.
  int Choose(bool advanced, int address, int answer = mrYes) {
    Dialog.setResult(mrNone);
    Dialog.show();
    (advanced ? Dialog.AdvancedAddressingRadioButton : Dialog.BasicAddressingRadioButton)->setChecked(true);
    (advanced ? Dialog.AdvancedInterfaceAddressSpinBox : Dialog.BasicInterfaceAddressSpinBox)->setValue(address);
    ResetMessageBoxes();
    TMessageBox::SetNextAnswer(answer);
    Click(Dialog.OkButton);
    return Dialog.result();
  }
  std::vector<std::string> Boxes() const {
    std::vector<std::string> texts;
    for (const TShownMessage& message : TMessageBox::Shown())
      texts.push_back(message.Text);
    return texts;
  }
  std::vector<int> Addresses() const {
    std::vector<int> addresses;
    for (const auto& set : ModuleSets().GetSets())
      addresses.push_back(set->GetAddress());
    return addresses;
  }
};

TEST_F(InterfaceAddressDialog, ShowsTheProjectsSchemeAndAddressInItsOwnBox) {
  ModuleSets().AdvancedAddressing = true;
  ModuleSets().InterfaceAddress = 123;
  Dialog.show();
  EXPECT_TRUE(Dialog.AdvancedAddressingRadioButton->isChecked());
  EXPECT_EQ(Dialog.AdvancedInterfaceAddressSpinBox->value(), 123);
  EXPECT_TRUE(IsShown(Dialog.AdvancedInterfaceAddressSpinBox));
  EXPECT_FALSE(IsShown(Dialog.BasicInterfaceAddressSpinBox));
  EXPECT_EQ(Dialog.findChild<QLabel*>("caption")->text(), "Interface address");
  Dialog.hide();

  // Reopened in basic addressing: the advanced box keeps what it held.
  ModuleSets().AdvancedAddressing = false;
  ModuleSets().InterfaceAddress = 30;
  Dialog.show();
  EXPECT_TRUE(Dialog.BasicAddressingRadioButton->isChecked());
  EXPECT_EQ(Dialog.BasicInterfaceAddressSpinBox->value(), 30);
  EXPECT_EQ(Dialog.AdvancedInterfaceAddressSpinBox->value(), 123);
  EXPECT_TRUE(IsShown(Dialog.BasicInterfaceAddressSpinBox));
  // The boxes' ranges and steps.
  EXPECT_EQ(Dialog.BasicInterfaceAddressSpinBox->minimum(), 10);
  EXPECT_EQ(Dialog.BasicInterfaceAddressSpinBox->maximum(), 90);
  EXPECT_EQ(Dialog.BasicInterfaceAddressSpinBox->singleStep(), 10);
  EXPECT_EQ(Dialog.AdvancedInterfaceAddressSpinBox->minimum(), 1);
  EXPECT_EQ(Dialog.AdvancedInterfaceAddressSpinBox->maximum(), 247);
}

TEST_F(InterfaceAddressDialog, RefusalsKeepTheDialogOpenAndTheProjectUntouched) {
  const std::string tooMany =
      "Basic addressing does not allow to address more than 9 groups.\nBefore continue, please delete some groups.";
  const std::string duplicated =
      "Specified interface address is already used by a module set.\nPlease insert a different address.";
  ModuleSets().AdvancedAddressing = true;
  ModuleSets().InterfaceAddress = 100;
  AddSets({1, 2, 3, 4, 5, 6, 7, 8, 9, 50});
  ModuleSets().Modified = false;

  EXPECT_EQ(Choose(false, 10), mrNone);
  EXPECT_THAT(Boxes(), testing::ElementsAre(tooMany));
  EXPECT_EQ(Choose(true, 50), mrNone);
  EXPECT_THAT(Boxes(), testing::ElementsAre(duplicated));
  EXPECT_EQ(TMessageBox::Shown()[0].Type, mtError);
  EXPECT_EQ(ModuleSets().InterfaceAddress.load(), 100);
  EXPECT_TRUE(ModuleSets().AdvancedAddressing);
  EXPECT_FALSE(ModuleSets().Modified);
  // The dialog's scene is usable again after each box.
  EXPECT_TRUE(IsOwnEnabled(Dialog.Scene()));

  // With nine sets basic addressing is accepted.
  ModuleSets().DeleteSet(ModuleSets().GetSets().back().get());
  EXPECT_EQ(Choose(false, 10), mrOk);
}

TEST_F(InterfaceAddressDialog, AdvancedToBasicAsksBeforeTheSetsMove) {
  ModuleSets().AdvancedAddressing = true;
  ModuleSets().InterfaceAddress = 100;
  AddSets({5, 15, 30});
  ModuleSets().Modified = false;

  // No: nothing changes and the dialog stays open; Escape then cancels.
  EXPECT_EQ(Choose(false, 20, mrNo), mrNone);
  ASSERT_EQ(TMessageBox::Shown().size(), 1u);
  EXPECT_EQ(TMessageBox::Shown()[0].Type, mtInformation);
  EXPECT_EQ(TMessageBox::Shown()[0].Buttons, uint32_t{mbYes | mbNo});
  EXPECT_EQ(ModuleSets().InterfaceAddress.load(), 100);
  EXPECT_FALSE(ModuleSets().Modified);
  QTest::keyClick(&Dialog, Qt::Key_Escape);
  EXPECT_EQ(Dialog.result(), mrCancel);

  EXPECT_EQ(Choose(false, 20, mrYes), mrOk);
  EXPECT_TRUE(Dialog.MustReassignAddresses());
  EXPECT_EQ(ModuleSets().InterfaceAddress.load(), 20);
  EXPECT_FALSE(ModuleSets().AdvancedAddressing);
  EXPECT_TRUE(ModuleSets().Modified);
  EXPECT_TRUE(ReassignSetAddresses(20));
  EXPECT_EQ(Addresses(), (std::vector<int>{25, 21, 22}));
}

TEST_F(InterfaceAddressDialog, WhenTheSetsMustFollowTheInterface) {
  struct TCase {
    bool FromAdvanced;
    int From;
    std::vector<int> Sets;
    bool ToAdvanced;
    int To;
    bool Asks;
    bool Reassigns;
    bool Modified;
  } cases[] = {
      {false, 10, {11, 12, 15}, false, 20, false, true, true},  // basic to basic, new decade
      {false, 10, {11, 12, 15}, false, 10, false, false, false}, // nothing changed
      {true, 100, {21, 29}, false, 20, false, false, true},      // already in the decade
      {true, 100, {20, 21}, false, 20, true, true, true},        // a set on the new interface address
      {true, 100, {5, 200}, true, 7, false, false, true},        // advanced never moves sets
      {false, 10, {11}, true, 10, false, false, true},           // basic to advanced
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.From << " -> " << c.To);
    ModuleSets().DeleteAllSets();
    ModuleSets().AdvancedAddressing = c.FromAdvanced;
    ModuleSets().InterfaceAddress = static_cast<uint8_t>(c.From);
    for (int address : c.Sets)
      AddSet(static_cast<uint8_t>(address), "Set " + std::to_string(address));
    ModuleSets().Modified = false;

    EXPECT_EQ(Choose(c.ToAdvanced, c.To), mrOk);

    EXPECT_EQ(!TMessageBox::Shown().empty(), c.Asks);
    EXPECT_EQ(Dialog.MustReassignAddresses(), c.Reassigns);
    EXPECT_EQ(ModuleSets().Modified, c.Modified);
    EXPECT_EQ(ModuleSets().InterfaceAddress.load(), c.To);
    EXPECT_EQ(ModuleSets().AdvancedAddressing, c.ToAdvanced);
    Dialog.hide();
  }
}

TEST_F(InterfaceAddressDialog, TheCloseButtonCancels) {
  Dialog.setResult(mrNone);
  Dialog.show();
  Click(Dialog.CloseButton);
  EXPECT_EQ(Dialog.result(), mrCancel);
}

// A picture of the dialog in the sample style (build/tests/pages/artefacts).
TEST_F(InterfaceAddressDialog, EveryTextIsWholeInItsPicture) {
  LoadSampleResources();
  Dialog.show();
  ExpectEveryTextWhole(Dialog, "intfaddr.png");
}

} // namespace
