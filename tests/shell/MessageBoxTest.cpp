// The message box as the user meets it: buttons, keys, closing, and where it is placed.
#include "tests/shell/ShellFixture.h"

#include "pages/commissioning/IntfAddr.h"
#include "shell/Main.h"
#include "shell/Menu.h"
#include "shell/MessageBox.h"
#include "shell/Widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>

namespace {
using testsupport::OnNextModal;

// Runs a real box and gives it to the action once it is open; returns the box's result.
int RunBox(uint32_t buttons, std::function<void(QWidget*)> action, int type = mtConfirmation,
           const std::string& text = "Text") {
  TMessageBoxForm box(nullptr, type, buttons, "Title", text);
  OnNextModal(std::move(action));
  return box.exec();
}

std::vector<std::string> ButtonNames(QWidget* box) {
  std::vector<std::string> names;
  for (QPushButton* button : box->findChildren<QPushButton*>())
    names.push_back(button->objectName().toStdString());
  return names;
}

struct TKeysCase {
  uint32_t Buttons;
  int Enter;  // the result of Enter; mrNone: Enter does not end the box
  int Escape; // also the result of closing the window
};

class MessageBoxKeysTest : public testsupport::TShellFixture, public testing::WithParamInterface<TKeysCase> {};

TEST_P(MessageBoxKeysTest, EnterPressesTheDefaultButtonAndEscapeTheCancelButton) {
  const TKeysCase& keys = GetParam();
  if (keys.Enter != mrNone) {
    EXPECT_EQ(RunBox(keys.Buttons, [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); }), keys.Enter);
  }
  EXPECT_EQ(RunBox(keys.Buttons, [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); }), keys.Escape);
  EXPECT_EQ(RunBox(keys.Buttons, [](QWidget* box) { box->close(); }), keys.Escape);
}

INSTANTIATE_TEST_SUITE_P(ButtonSets, MessageBoxKeysTest,
                         testing::Values(TKeysCase{mbYes | mbNo | mbCancel, mrYes, mrCancel},
                                         TKeysCase{mbYes | mbNo, mrYes, mrNo}, TKeysCase{mbOK, mrOk, mrOk},
                                         TKeysCase{mbOK | mbCancel, mrOk, mrCancel},
                                         // No cancel button: Escape and closing end the box
                                         // without a result.
                                         TKeysCase{mbAbort | mbRetry | mbIgnore, mrRetry, mrNone},
                                         TKeysCase{mbHelp, mrNone, mrNone}));

class MessageBoxTest : public testsupport::TShellFixture {};

TEST_F(MessageBoxTest, EnterWithoutDefaultButtonLeavesTheBoxOpen) {
  EXPECT_EQ(RunBox(mbNo | mbCancel,
                   [](QWidget* box) {
                     QTest::keyClick(box, Qt::Key_Return);
                     EXPECT_TRUE(box->isVisible());
                     QTest::mouseClick(box->findChild<QPushButton*>("buttonNo"), Qt::LeftButton);
                   }),
            mrNo);
}

TEST_F(MessageBoxTest, ButtonsComeInBitOrderWithTheirTextsAndResults) {
  const uint32_t all = 0xFFFFFFFFu; // bits above Help are ignored
  TMessageBoxForm box(nullptr, mtWarning, all, "Title", "Text");
  EXPECT_EQ(ButtonNames(&box),
            (std::vector<std::string>{"buttonYes", "buttonNo", "buttonOk", "buttonCancel", "buttonAbort", "buttonRetry",
                                      "buttonIgnore", "buttonAll", "buttonNoToAll", "buttonYesToAll", "buttonHelp"}));
  EXPECT_EQ(box.findChild<QPushButton*>("buttonNoToAll")->text().toStdString(), "No to all");

  const std::pair<const char*, int> clicks[] = {{"buttonIgnore", mrIgnore}, {"buttonAll", mrAll},
                                                {"buttonYesToAll", mrYesToAll}, {"buttonAbort", mrAbort}};
  for (const auto& [name, result] : clicks)
    EXPECT_EQ(RunBox(all, [name = name](QWidget* b) { QTest::mouseClick(b->findChild<QPushButton*>(name), Qt::LeftButton); }),
              result)
        << name;
}

TEST_F(MessageBoxTest, HelpButtonHasNoResultAndKeepsTheBoxOpen) {
  EXPECT_EQ(RunBox(mbHelp | mbOK,
                   [](QWidget* box) {
                     QTest::mouseClick(box->findChild<QPushButton*>("buttonHelp"), Qt::LeftButton);
                     EXPECT_TRUE(box->isVisible());
                     QTest::mouseClick(box->findChild<QPushButton*>("buttonOk"), Qt::LeftButton);
                   }),
            mrOk);
}

TEST_F(MessageBoxTest, TextsArePlainAndTheIconFollowsTheType) {
  TMessageBoxForm error(nullptr, mtError, mbOK, "Product", "<b>device text</b>");
  const auto* message = error.findChild<QLabel*>("MessageLabel");
  EXPECT_EQ(message->textFormat(), Qt::PlainText);
  EXPECT_EQ(message->text().toStdString(), "<b>device text</b>");
  EXPECT_EQ(error.findChild<QLabel*>("TitleLabel")->text().toStdString(), "Product");
  EXPECT_EQ(error.findChild<QLabel*>("IconImage")->property("styleLookup").toString().toStdString(), "iconerror");
  EXPECT_FALSE(error.findChild<QLabel*>("IconImage")->pixmap().isNull());

  TMessageBoxForm unknown(nullptr, 9, mbOK, "Product", "Text");
  const auto* icon = unknown.findChild<QLabel*>("IconImage");
  EXPECT_TRUE(icon->pixmap().isNull());
  EXPECT_FALSE(icon->property("styleLookup").isValid());
  // The text keeps its place beside the missing icon.
  EXPECT_GE(unknown.findChild<QLabel*>("MessageLabel")->geometry().left(), 104);
}

TEST_F(MessageBoxTest, MainWindowBoxDisablesThePageUntilItEnds) {
  MainForm().ShowHomePage();
  QWidget* root = MenuForm().Root();

  int result = mrNone;
  OnNextModal([&](QWidget* box) {
    EXPECT_FALSE(IsOwnEnabled(root));
    EXPECT_EQ(box->findChild<QLabel*>("TitleLabel")->text().toStdString(), global::Config().ProductName);
    QTest::keyClick(box, Qt::Key_Escape);
  });
  result = MainForm().ShowMessageBox(mtWarning, mbYes | mbNo, "Leave?");

  EXPECT_EQ(result, mrNo);
  EXPECT_TRUE(IsOwnEnabled(root));
}

TEST_F(MessageBoxTest, BoxOpensAboveAnOpenModalDialog) {
  QWidget* boxParent = nullptr;
  OnNextModal([&](QWidget* dialog) {
    OnNextModal(
        [&, dialog](QWidget* box) {
          boxParent = box->parentWidget();
          QTest::keyClick(box, Qt::Key_Return);
          dialog->close();
        },
        dialog);
    MainForm().InfoBox({"Test", "Info", "Value %d"}, 5);
  });
  EXPECT_EQ(InterfaceAddressForm().ShowModal(), mrCancel);

  EXPECT_EQ(boxParent, &InterfaceAddressForm());
}

TEST_F(MessageBoxTest, PrintfFormsFillTheTextThroughTheSafeFormatter) {
  TMessageBox::SetNextAnswer(mrOk);
  TMessageBox::SetNextAnswer(mrOk);
  TMessageBox::SetNextAnswer(mrNo);

  EXPECT_EQ(MainForm().ErrorBox({"Test", "Error", "Failed: %s (%04X)"}, "port", 0x10), mrOk);
  EXPECT_EQ(MainForm().InfoBox({"Test", "Info", "%d sets"}, 3), mrOk);
  EXPECT_EQ(MainForm().AskConfirmation(mbYes | mbNo, {"Test", "Ask", "Delete %s?"}), mrNo);

  const std::vector<TShownMessage>& shown = TMessageBox::Shown();
  ASSERT_EQ(shown.size(), 3u);
  EXPECT_EQ(shown[0].Type, mtError);
  EXPECT_EQ(shown[0].Buttons, uint32_t(mbOK));
  EXPECT_EQ(shown[0].Text, "Failed: port (0010)");
  EXPECT_EQ(shown[1].Type, mtInformation);
  EXPECT_EQ(shown[1].Text, "3 sets");
  EXPECT_EQ(shown[2].Type, mtConfirmation);
  EXPECT_EQ(shown[2].Buttons, uint32_t(mbYes | mbNo));
  // A conversion without its argument is written out, never read from nowhere.
  EXPECT_EQ(shown[2].Text, "Delete %s?");
}

} // namespace
