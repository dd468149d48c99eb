// Page switching, the header buttons, and the messages the forms receive.
#include "tests/support/ShellFixture.h"

#include "pages/automation/Alarms.h"
#include "pages/automation/LinkCfg.h"
#include "pages/automation/Links.h"
#include "pages/automation/View.h"
#include "pages/automation/ViewGrid.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "pages/commissioning/Modules.h"
#include "common/FmtException.h"
#include "field/Variable.h"
#include "shell/FormRegistry.h"
#include "shell/top/Main.h"
#include "shell/MessageBox.h"
#include "shell/top/Menu.h"
#include "updates/AppUpdtr.h"
#include "pages/updates/Settings.h"

#include <QKeyEvent>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

// Searches all of the form's descendants by object name and returns null when none matches.
QPushButton* Button(QWidget* form, const char* name) { return form->findChild<QPushButton*>(name); }

// A page that counts its hooks.
class TCountingPage : public TPageForm {
public:
  TCountingPage() : TPageForm("CountingPage") {}
  int Shows = 0, Hides = 0, Texts = 0;
  bool ThrowOnShow = false;
  // Calls the base first so the page keeps the base's own text handling, then counts.
  void ApplyUiTexts() override {
    TPageForm::ApplyUiTexts();
    ++Texts;
  }
  void FormShow() override {
    ++Shows;
    // Throws after counting, so Shows also counts the failed attempt.
    if (ThrowOnShow)
      throw std::runtime_error("not ready");
  }
  void FormHide() override { ++Hides; }
};

// A page with unsaved changes of its own that writes down each step of leaving it.
class TLeavingPage : public TPageForm {
public:
  TLeavingPage() : TPageForm("LeavingPage") {}
  bool Unsaved = true;
  std::vector<std::string> Steps;

protected:
  // Decides whether leaving asks for confirmation.
  bool HasUnsavedChanges() const override { return Unsaved; }
  const char* LeaveTextSection() const override { return "Leaving page"; }
  // With this set, Back hands the loop on (LeaveLoop(false)) while Home stops it, as the leaving
  // test expects.
  bool BackKeepsLoop() const override { return true; }
  void LeaveLoop(bool stop) override { Steps.push_back(stop ? "stop loop" : "hand on loop"); }
  // Goes home, so both buttons end on the menu page.
  void ShowBackPage() override {
    Steps.push_back("show back page");
    MainForm().ShowHomePage();
  }
};

class PagesTest : public testsupport::TShellFixture {
protected:
  // Made after the program's forms, so they register last, as the registration test shows.
  TCountingPage First, Second;
};

TEST_F(PagesTest, ShowPageShowsFocusesAndHidesThePreviousPage) {
  MainForm().show();
  // Focus can land only in the active window, so hasFocus below depends on this call.
  QApplication::setActiveWindow(&MainForm());
  MainForm().ShowPage(First.Scene());
  MainForm().ShowPage(Second.Scene());

  EXPECT_EQ(MainForm().CurrentPage(), &Second);
  EXPECT_EQ(MainForm().CurrentScene(), Second.Scene());
  EXPECT_EQ(Second.parentWidget(), &MainForm());
  EXPECT_TRUE(IsShown(&Second));
  EXPECT_FALSE(IsShown(&First));
  EXPECT_TRUE(Second.Scene()->hasFocus());
  EXPECT_EQ(First.Shows, 1);
  EXPECT_EQ(First.Hides, 1);
  EXPECT_EQ(Second.Shows, 1);
  EXPECT_EQ(Second.Hides, 0);
}

TEST_F(PagesTest, ShowingTheCurrentPageDoesNothing) {
  MainForm().ShowPage(First.Scene());
  // Clearing focus first shows that a repeated ShowPage does not refocus the scene.
  First.Scene()->clearFocus();

  MainForm().ShowPage(First.Scene());

  EXPECT_EQ(First.Shows, 1);
  EXPECT_EQ(First.Hides, 0);
  EXPECT_FALSE(First.Scene()->hasFocus());
}

TEST_F(PagesTest, PageWhoseShowHookFailsIsNotShown) {
  MainForm().ShowPage(First.Scene());
  Second.ThrowOnShow = true;

  // The hook's exception leaves ShowPage, and the switch is not completed.
  EXPECT_THROW(MainForm().ShowPage(Second.Scene()), std::runtime_error);

  EXPECT_EQ(MainForm().CurrentPage(), &First);
  EXPECT_TRUE(IsShown(&First));
  EXPECT_FALSE(IsShown(&Second));
}

TEST_F(PagesTest, EnterPressesTheFocusedButtonOfAPage) {
  auto* button = new QPushButton("Go", First.Root());
  auto* disabled = new QPushButton("Off", First.Root());
  disabled->setEnabled(false);
  int presses = 0, disabledPresses = 0;
  QObject::connect(button, &QPushButton::clicked, [&] { ++presses; });
  QObject::connect(disabled, &QPushButton::clicked, [&] { ++disabledPresses; });
  MainForm().show();
  QApplication::setActiveWindow(&MainForm());
  MainForm().ShowPage(First.Scene());

  button->setFocus();
  ASSERT_EQ(QApplication::focusWidget(), button);
  // Return, keypad Enter and Space each press the button once, which gives 3.
  QTest::keyClick(button, Qt::Key_Return);
  QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(presses, 3);
  // A held key presses once; a key on the page itself presses nothing.
  QKeyEvent repeated(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, "\r", true);
  QApplication::sendEvent(button, &repeated);
  EXPECT_EQ(presses, 3);
  First.Scene()->setFocus();
  QTest::keyClick(First.Scene(), Qt::Key_Return);
  QTest::keyClick(disabled, Qt::Key_Return);
  EXPECT_EQ(presses, 3);
  EXPECT_EQ(disabledPresses, 0);
}

TEST_F(PagesTest, HomeButtonsLeadToTheMenuOnItsMainTab) {
  // Leaves the menu on tab 1 first, so the reset to tab 0 can be seen.
  MenuForm().TabControl->SetItemIndex(1);
  MainForm().ShowPage(First.Scene());

  QTest::mouseClick(Button(&First, "HomeButton"), Qt::LeftButton);

  EXPECT_EQ(MainForm().CurrentPage(), &MenuForm());
  EXPECT_EQ(MenuForm().TabControl->ItemIndex(), 0);
  // The menu page's own Back button is hidden.
  EXPECT_FALSE(IsShown(Button(&MenuForm(), "BackButton")));
}

TEST_F(PagesTest, BackButtonsLeadToTheirFixedPages) {
  const std::pair<TPageForm*, TPageForm*> routes[] = {
      {&ModulesForm(), &ModuleSetsForm()}, {&LinkConfigForm(), &LinksForm()}, {&LinksForm(), &MenuForm()},
      {&ViewGridForm(), &ViewForm()},       {&AlarmsForm(), &MenuForm()}};
  // The links and alarms pages read the installation when they are shown; there is none here.
  TMessageBox::SetUnattendedRecorder([](const TShownMessage&) {});
  for (auto [from, to] : routes) {
    MainForm().ShowPage(from->Scene());
    QTest::mouseClick(Button(from, "BackButton"), Qt::LeftButton);
    // Names the failing page in the message.
    EXPECT_EQ(MainForm().CurrentPage(), to) << from->objectName().toStdString();
  }
}

TEST_F(PagesTest, LeavingAPageAsksFirstThenEndsOrHandsOnTheLoopThenShowsTheNextPage) {
  const struct {
    const char* Button;
    const char* LoopStep;
    std::vector<std::string> ShownSteps;
  } cases[] = {{"BackButton", "hand on loop", {"show back page"}}, {"HomeButton", "stop loop", {}}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Button);
    TLeavingPage page;
    MainForm().ShowPage(page.Scene());
    // Clears the answers and the list of shown boxes left by the previous case.
    TMessageBox::ResetScript();

    // Answering No keeps the page current and takes no step, after exactly one Yes/No
    // confirmation.
    TMessageBox::SetNextAnswer(mrNo);
    QTest::mouseClick(Button(&page, c.Button), Qt::LeftButton);
    EXPECT_EQ(MainForm().CurrentPage(), &page);
    EXPECT_TRUE(page.Steps.empty());
    ASSERT_EQ(TMessageBox::Shown().size(), 1u);
    EXPECT_EQ(TMessageBox::Shown()[0].Type, mtConfirmation);
    EXPECT_EQ(TMessageBox::Shown()[0].Buttons, mbYes | mbNo);
    EXPECT_EQ(TMessageBox::Shown()[0].Text, "You have unsaved changes.\n\nAre you sure you want to leave this page?");

    TMessageBox::SetNextAnswer(mrYes);
    QTest::mouseClick(Button(&page, c.Button), Qt::LeftButton);
    // The loop step always comes first. Only Back adds the page's own show step, yet Home also
    // ends on the menu.
    std::vector<std::string> expected{c.LoopStep};
    expected.insert(expected.end(), c.ShownSteps.begin(), c.ShownSteps.end());
    EXPECT_EQ(page.Steps, expected);
    EXPECT_EQ(MainForm().CurrentPage(), &MenuForm());

    // Without unsaved changes nothing is asked.
    page.Unsaved = false;
    page.Steps.clear();
    MainForm().ShowPage(page.Scene());
    QTest::mouseClick(Button(&page, c.Button), Qt::LeftButton);
    // Still 2: one box for the No answer and one for the Yes, none now.
    EXPECT_EQ(TMessageBox::Shown().size(), 2u);
    EXPECT_EQ(page.Steps, expected);
    EXPECT_EQ(MainForm().CurrentPage(), &MenuForm());
  }
}

TEST_F(PagesTest, AppUpdateButtonOpensTheSoftwareTabWithAnImmediateCheck) {
  TAppUpdaterThread& thread = GetAppUpdaterThread(true, true);
  MainForm().AppUpdaterThread = &thread;
  MainForm().ShowPage(First.Scene());

  QTest::mouseClick(Button(&First, "AppUpdateButton"), Qt::LeftButton);

  EXPECT_EQ(MainForm().CurrentPage(), &SettingsForm());
  EXPECT_EQ(SettingsForm().TabControl->ItemIndex(), TSettingsForm::SoftwareTab);
  EXPECT_TRUE(SettingsForm().UpdateTimer->IsActive());
  // The immediate check shows as RequestMode 2, NotifyOptions 2 and State 3.
  EXPECT_EQ(thread.SoftwareUpdater.RequestMode, 2);
  EXPECT_EQ(thread.SoftwareUpdater.NotifyOptions, 2);
  EXPECT_EQ(thread.SoftwareUpdater.State, 3);

  // Without the check on entry nothing is requested.
  thread.SoftwareUpdater.RequestMode = 0;
  // Selecting the tab this way leaves RequestMode at 0, so no check is requested.
  SettingsForm().SelectTab(TSettingsForm::SoftwareTab, true);
  EXPECT_EQ(thread.SoftwareUpdater.RequestMode, 0);
  // Detaches the thread, because the PagesTest fixture does not do so itself.
  MainForm().AppUpdaterThread = nullptr;
}

TEST_F(PagesTest, UpdateIndicatorShowsAndHidesTheAppUpdateButtonOfEveryPage) {
  // Kind 1 with lParam 1 shows the button on every page, and lParam 0 hides it.
  TFormRegistry::Broadcast(WM_UPDATE_STATE_CHANGED, 1, 1);
  EXPECT_TRUE(IsShown(Button(&ViewForm(), "AppUpdateButton")));
  EXPECT_TRUE(IsShown(Button(&First, "AppUpdateButton")));

  // A kind-2 message leaves the indicator's button as it was.
  TFormRegistry::Broadcast(WM_UPDATE_STATE_CHANGED, 2, 0); // the extra-component state
  EXPECT_TRUE(IsShown(Button(&MenuForm(), "AppUpdateButton")));

  TFormRegistry::Broadcast(WM_UPDATE_STATE_CHANGED, 1, 0);
  EXPECT_FALSE(IsShown(Button(&MenuForm(), "AppUpdateButton")));
}

TEST_F(PagesTest, FormsAreRegisteredInTheOrderOfTheProgramEntry) {
  // Forms made on first use, out of order, take their places in the entry's order.
  AlarmsForm();
  ViewForm();
  SettingsForm();
  // Registration follows the program's entry order, not the order of making. The two CountingPage
  // entries are First and Second.
  EXPECT_EQ(testsupport::RegisteredFormNames(), (std::vector<std::string>{"MainForm", "SettingsForm", "ViewForm", "AlarmsForm",
                                                             "CountingPage", "CountingPage"}));

  BuildAllForms();

  // The fixture's own pages are made after the program's forms.
  EXPECT_EQ(testsupport::RegisteredFormNames(), (std::vector<std::string>{
                       "MainForm", "SplashForm", "MenuForm", "SettingsForm",
                       "ModuleListForm", "UnivCommandModuleConfigForm", "UnivStateModuleConfigForm",
                       "UnivContactorModuleConfigForm", "UnivModuleAboutForm", "FirmwareUpgradeForm",
                       "ModuleSetsForm", "ModulesForm", "InterfaceAddressForm", "ProjectReportForm", "LinksForm",
                       "LinkConfigForm", "ViewForm", "ViewGridForm", "AlarmsForm", "CountingPage", "CountingPage"}));
}

// A form made after the updaters' state was broadcast is told the last state of each kind,
// as if it had been there.
TEST_F(PagesTest, FormMadeLaterCatchesUpOnTheUpdateState) {
  TFormRegistry::Broadcast(WM_UPDATE_STATE_CHANGED, 1, 1);
  TFormRegistry::Broadcast(WM_UPDATE_STATE_CHANGED, 2, 4); // the extra-component state: no new files
  EXPECT_TRUE(IsShown(Button(&LinksForm(), "AppUpdateButton")));
  // The firmware buttons' hint warns that the firmware files may be out of date.
  EXPECT_TRUE(Button(&ModuleListForm(), "UsbImportFirmwareButton")->toolTip().contains("may be not updated"));

  TFormRegistry::Broadcast(WM_UPDATE_STATE_CHANGED, 1, 0);
  EXPECT_FALSE(IsShown(Button(&AlarmsForm(), "AppUpdateButton")));
  EXPECT_FALSE(IsShown(Button(&LinksForm(), "AppUpdateButton")));

  // A new set of forms starts from no state.
  TFormRegistry::Broadcast(WM_UPDATE_STATE_CHANGED, 1, 1);
  // The freshly made forms did not see the broadcast just before.
  CreateForms();
  EXPECT_FALSE(IsShown(Button(&ViewForm(), "AppUpdateButton")));
  EXPECT_FALSE(Button(&ModuleListForm(), "UsbImportFirmwareButton")->toolTip().contains("may be not updated"));
}

// A form whose language handler fails.
class TFailingForm : public TPageForm {
public:
  TFailingForm() : TPageForm("FailingForm") {}

protected:
  void ApplyUiTexts() override { throw std::runtime_error("broken texts"); }
};

TEST_F(PagesTest, FailingFormDoesNotStopTheDeliveryToTheOthers) {
  global::Config().VendorName = "Maker";
  global::Config().ProductName = "Product";
  TFailingForm failing;
  TCountingPage after;

  // Delivers the texts to every registered form in turn.
  UiTextHandler().NotifyForms();

  // The failing form's exception is shown, and delivery still goes on.
  EXPECT_EQ(TakeExceptionsShown(), std::vector<std::string>{"broken texts"});
  // The main window's title joins maker and product with " - ".
  EXPECT_EQ(MainForm().windowTitle().toStdString(), "Maker - Product");
  // The page made after the failing one still got its texts.
  EXPECT_EQ(after.Texts, 1);
}

TEST_F(PagesTest, ExceptionInAClickHandlerIsShownAndTheLoopGoesOn) {
  class TThrowingPage : public TPageForm {
  public:
    TThrowingPage() : TPageForm("ThrowingPage") {}

  protected:
    // FmtException formats printf style, so "%s" takes "ttyUSB0".
    void HomeButtonClick() override { throw FmtException("Port %s is busy", "ttyUSB0"); }
  } page;

  QTest::mouseClick(Button(&page, "HomeButton"), Qt::LeftButton);
  // A second click after the exception shows the loop still runs.
  QTest::mouseClick(Button(&page, "HomeButton"), Qt::LeftButton);

  EXPECT_EQ(TakeExceptionsShown(), (std::vector<std::string>{"Port ttyUSB0 is busy", "Port ttyUSB0 is busy"}));
}

TEST_F(PagesTest, LinksPageShowsItsOnlineIconExactlyWhenOnline) {
  QWidget* icon = LinksForm().findChild<QWidget*>("OnlineIconPanel");
  LinksForm().SetOnline(true);
  EXPECT_TRUE(IsShown(icon));
  LinksForm().SetOnline(false);
  EXPECT_FALSE(IsShown(icon));
  EXPECT_FALSE(LinksForm().IsOnline());
}

TEST_F(PagesTest, ViewPrepareRefillsTheFilterAndSelectsTheFirstEntry) {
  int changes = 0;
  ViewForm().FilterComboBox->OnChange = [&] { ++changes; };
  // Set first to show that Prepare clears it.
  OfflineEditing = true;
  ViewForm().Prepare();
  // Prepared twice, and the filter still holds four entries, so it is refilled and not appended.
  ViewForm().Prepare();

  TComboBox* filter = ViewForm().FilterComboBox;
  ASSERT_EQ(filter->count(), 4);
  EXPECT_EQ(filter->ItemIndex(), 0);
  EXPECT_EQ(filter->itemText(0).toStdString(), "(all functions)");
  const int data[] = {15, 1, 2, 12};
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(filter->itemData(i).toInt(), data[i]);
  EXPECT_EQ(changes, 2); // also when the first entry was selected already
  // Prepare leaves the update timer's interval at 1.
  EXPECT_EQ(ViewForm().UpdateTimer->Interval(), 1);
  EXPECT_FALSE(OfflineEditing);
}

TEST(AppUpdaterThreadTest, OneThreadIsCreatedByTheFirstCallWithItsFlags) {
  TAppUpdaterThread& first = GetAppUpdaterThread(true, true);
  // The second call's false flags are ignored: the first call's flags stay.
  TAppUpdaterThread& again = GetAppUpdaterThread(false, false);
  EXPECT_EQ(&first, &again);
  EXPECT_TRUE(again.SoftwareUpdater.Enabled);
  EXPECT_TRUE(again.ExtraCompUpdater.Enabled);
}

} // namespace
