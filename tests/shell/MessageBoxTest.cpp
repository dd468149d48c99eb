// The message box as the user meets it: buttons, keys, closing, and where it is placed.
#include "tests/support/ShellFixture.h"

#include "pages/commissioning/IntfAddr.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"
#include "shell/Widgets.h"

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <pugixml.hpp>

#include <algorithm>
#include <filesystem>
#include <map>

namespace {
using testsupport::OnNextModal;

// Runs a real box and gives it to the action once it is open; returns the box's result.
int RunBox(uint32_t buttons, std::function<void(QWidget*)> action, int type = mtConfirmation,
           const std::string& text = "Text") {
  // The box has no parent. The action runs once the box is open as a modal and is expected to end
  // it; `exec` then returns the result.
  TMessageBoxForm box(nullptr, type, buttons, "Title", text);
  OnNextModal(std::move(action));
  return box.exec();
}

// The names come in child order, which the bit-order test relies on.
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
  // Enter is tried only when it ends the box; otherwise `exec` would not return.
  if (keys.Enter != mrNone) {
    EXPECT_EQ(RunBox(keys.Buttons, [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); }), keys.Enter);
  }
  EXPECT_EQ(RunBox(keys.Buttons, [](QWidget* box) { QTest::keyClick(box, Qt::Key_Escape); }), keys.Escape);
  // Closing the window must give the same result as Escape.
  EXPECT_EQ(RunBox(keys.Buttons, [](QWidget* box) { box->close(); }), keys.Escape);
}

// With Yes|No, and no Cancel button, Escape gives No; with OK alone, it gives Ok. Retry is the
// default when Abort, Retry and Ignore are shown.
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
                     // No|Cancel has neither Yes nor OK, so there is no default button and Enter
                     // does nothing.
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
                     // Help must not end the box; the OK click afterwards is what returns.
                     EXPECT_TRUE(box->isVisible());
                     QTest::mouseClick(box->findChild<QPushButton*>("buttonOk"), Qt::LeftButton);
                   }),
            mrOk);
}

TEST_F(MessageBoxTest, TextsArePlainAndTheIconFollowsTheType) {
  TMessageBoxForm error(nullptr, mtError, mbOK, "Product", "<b>device text</b>");
  const auto* message = error.findChild<QLabel*>("MessageLabel");
  // Plain text format shows any markup in the message literally instead of rendering it.
  EXPECT_EQ(message->textFormat(), Qt::PlainText);
  EXPECT_EQ(message->text().toStdString(), "<b>device text</b>");
  EXPECT_EQ(error.findChild<QLabel*>("TitleLabel")->text().toStdString(), "Product");
  EXPECT_EQ(error.findChild<QLabel*>("IconImage")->property("styleLookup").toString().toStdString(), "iconerror");
  EXPECT_FALSE(error.findChild<QLabel*>("IconImage")->pixmap().isNull());

  // A type with no icon leaves the icon label empty and without a style lookup.
  TMessageBoxForm unknown(nullptr, 9, mbOK, "Product", "Text");
  const auto* icon = unknown.findChild<QLabel*>("IconImage");
  EXPECT_TRUE(icon->pixmap().isNull());
  EXPECT_FALSE(icon->property("styleLookup").isValid());
  // The text keeps its place beside the missing icon.
  EXPECT_GE(unknown.findChild<QLabel*>("MessageLabel")->mapTo(&unknown, QPoint(0, 0)).x(), 104);
}

// The texts of the sample language files by language, longest first; file-dialog filters are
// not messages and are left out.
std::map<std::string, std::vector<std::string>> SampleTextsByLanguage() {
  std::map<std::string, std::vector<std::string>> texts;
  // Every file in the sample language directory is read. A file that fails to load is reported,
  // and the loop goes on.
  for (const auto& entry : std::filesystem::directory_iterator(OVRA_SAMPLE_LANGUAGE_DIR)) {
    pugi::xml_document document;
    EXPECT_TRUE(document.load_file(entry.path().c_str())) << entry.path();
    for (pugi::xpath_node value : document.select_nodes("//VALUE")) {
      std::string text = value.node().attribute("value_string").value();
      // Only texts without '|' are kept; the values with '|' are the file-dialog filters.
      if (text.find('|') == std::string::npos)
        texts[value.node().attribute("value_language").value()].push_back(std::move(text));
    }
  }
  for (auto& [language, list] : texts)
    std::stable_sort(list.begin(), list.end(), [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return texts;
}

// Shows the box as the user sees it and checks that its whole message can be read: the label
// is as high as its text needs at its width, and the area shows all of it unless the text is
// longer than the bound, when it scrolls. Returns the box's picture.
QImage ShowAndCheckWholeText(const std::string& text, const std::string& what) {
  // Yes|No supplies `buttonYes` for the layout checks below.
  TMessageBoxForm box(nullptr, mtError, mbYes | mbNo, "Product", text);
  box.show();
  EXPECT_TRUE(QTest::qWaitForWindowExposed(&box));
  const auto* area = box.findChild<QScrollArea*>("MessageScrollBox");
  const auto* label = box.findChild<QLabel*>("MessageLabel");
  // This is the height the label needs to show its whole text at its current width.
  const int needed = label->heightForWidth(label->width());
  EXPECT_GE(label->height(), needed) << what;
  EXPECT_LE(box.height(), 560) << what << ": the box keeps a bound";
  // A scroll maximum of 0 means nothing scrolls, so the viewport must hold the whole text;
  // otherwise the area must have reached its bound of 400.
  if (area->verticalScrollBar()->maximum() == 0) {
    EXPECT_GE(area->viewport()->height(), needed) << what;
  } else {
    EXPECT_EQ(area->height(), 400) << what << ": only a text past the bound scrolls";
  }
  // The buttons lie below the text, inside the box.
  const QWidget* yes = box.findChild<QPushButton*>("buttonYes");
  // The top of the Yes button must not lie above the bottom of the text area.
  EXPECT_GE(yes->mapTo(&box, QPoint(0, 0)).y(), area->geometry().bottom()) << what;
  EXPECT_LE(yes->mapTo(&box, QPoint(0, yes->height())).y(), box.height()) << what;
  return box.grab().toImage();
}

TEST_F(MessageBoxTest, TheLongestTextsOfEveryLanguageAreShownWhole) {
  const std::filesystem::path artefacts = OVRA_TEST_ARTEFACT_DIR;
  std::filesystem::create_directories(artefacts);
  const auto texts = SampleTextsByLanguage();
  // At least two languages are required, so that a missing language directory cannot pass
  // unnoticed.
  ASSERT_GE(texts.size(), 2u);
  for (const auto& [language, list] : texts) {
    ASSERT_GE(list.size(), 3u) << language;
    for (size_t i = 0; i < 3; ++i) {
      const QImage picture = ShowAndCheckWholeText(list[i], language + " #" + std::to_string(i));
      // All three longest texts are checked, but only the longest of each language is saved as a
      // picture.
      if (i == 0) {
        EXPECT_TRUE(picture.save(QString::fromStdString((artefacts / ("MessageBox-" + language + ".png")).string())));
      }
    }
  }
  // The read error's last line is its only diagnostic; the firmware error asks its question
  // below the error.
  ShowAndCheckWholeText("Unable to communicate with the device, check if it's running and connected to the COM port "
                        "selected in “Software configuration”.\n\nError: 0005-0001.",
                        "read error");
  ShowAndCheckWholeText("Error during firmware upgrade of module 12 (Device 0x4101).\nError: 0001-0004.\n\n"
                        "Would you like to continue to upgrade other firmware?",
                        "firmware error");
}

TEST_F(MessageBoxTest, ATextPastTheBoundScrollsInsideABoxOfBoundedHeight) {
  std::string text;
  // Sixty lines are meant to exceed the bound, so this box takes the scrolling branch of the
  // check.
  for (int line = 1; line <= 60; ++line)
    text += "Line " + std::to_string(line) + " of a long list of modules that failed.\n";
  const QImage picture = ShowAndCheckWholeText(text, "sixty lines");
  const std::filesystem::path artefacts = OVRA_TEST_ARTEFACT_DIR;
  EXPECT_TRUE(picture.save(QString::fromStdString((artefacts / "MessageBox-scrolling.png").string())));

  TMessageBoxForm shortBox(nullptr, mtInformation, mbOK, "Product", "Done.");
  shortBox.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&shortBox));
  // Even "Done." keeps the area at its least height of 50.
  EXPECT_EQ(shortBox.findChild<QScrollArea*>("MessageScrollBox")->height(), 50) << "a short text keeps the least height";
  EXPECT_GE(shortBox.height(), 150);
}

TEST_F(MessageBoxTest, MainWindowBoxDisablesThePageUntilItEnds) {
  MainForm().ShowHomePage();
  QWidget* root = MenuForm().Root();

  int result = mrNone;
  OnNextModal([&](QWidget* box) {
    // While the box is open, the menu page behind it is disabled.
    EXPECT_FALSE(IsOwnEnabled(root));
    EXPECT_EQ(box->findChild<QLabel*>("TitleLabel")->text().toStdString(), global::Config().ProductName);
    // With Yes|No, Escape gives No, as in the keys cases above.
    QTest::keyClick(box, Qt::Key_Escape);
  });
  result = MainForm().ShowMessageBox(mtWarning, mbYes | mbNo, "Leave?");

  EXPECT_EQ(result, mrNo);
  // Once the box ends, the page is enabled again.
  EXPECT_TRUE(IsOwnEnabled(root));
}

TEST_F(MessageBoxTest, BoxOpensAboveAnOpenModalDialog) {
  QWidget* boxParent = nullptr;
  // The outer action runs when the interface address dialog opens. It registers a second action
  // for the next modal, passing the dialog, and then raises an info box from inside the dialog.
  OnNextModal([&](QWidget* dialog) {
    OnNextModal(
        [&, dialog](QWidget* box) {
          boxParent = box->parentWidget();
          QTest::keyClick(box, Qt::Key_Return);
          // Return ends the info box; closing the dialog afterwards makes its ShowModal return
          // mrCancel.
          dialog->close();
        },
        dialog);
    MainForm().InfoBox({"Test", "Info", "Value %d"}, 5);
  });
  EXPECT_EQ(InterfaceAddressForm().ShowModal(), mrCancel);

  EXPECT_EQ(boxParent, &InterfaceAddressForm());
}

TEST_F(MessageBoxTest, PrintfFormsFillTheTextThroughTheSafeFormatter) {
  // The three answers are used in order by the three calls below: Ok, Ok, then No.
  TMessageBox::SetNextAnswer(mrOk);
  TMessageBox::SetNextAnswer(mrOk);
  TMessageBox::SetNextAnswer(mrNo);

  // `%04X` with 0x10 gives "0010", so the text becomes "Failed: port (0010)".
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
