// The number boxes every page uses, typed into as a user types, in English and in French: only
// the separator of the language makes a decimal number, a text that is not a number is refused
// as a whole when the edit ends, a key past the length is refused and marked, and limits keep
// every digit typed.
#include "tests/pages/PageFixture.h"

#include "shell/HintLine.h"
#include "shell/Widgets.h"

#include <QLabel>
#include <QLineEdit>
#include <QStringList>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <optional>
#include <string>

namespace {

class NumberInputTest : public testsupport::TPageTest {
protected:
  NumberInputTest() : TPageTest(TResources::AsAtStartUp) {}
  ~NumberInputTest() override { UiTextHandler().SetLanguage("en-EN", true); }

  static void Type(QLineEdit* edit, const QString& text) {
    edit->selectAll();
    QTest::keyClicks(edit, text);
  }
};

TEST_F(NumberInputTest, TextsAreNumbersInTheLanguagesFormOnly) {
  struct {
    const char* Language;
    const char* Text;
    std::optional<double> Number;
  } cases[] = {
      {"en-EN", "3.5", 3.5},   {"en-EN", "3,5", {}},     {"en-EN", "-66", -66}, {"en-EN", " 12 ", 12},
      {"en-EN", ".5", 0.5},    {"en-EN", "2.52.50", {}}, {"en-EN", "-", {}},    {"en-EN", "", {}},
      {"en-EN", "1e3", {}},    {"en-EN", "1-2", {}},     {"fr-FR", "3,5", 3.5}, {"fr-FR", "3.5", {}},
      {"fr-FR", "3,5,0", {}},  {"fr-FR", "3.5,0", {}},   {"fr-FR", "-0,25", -0.25}, {"it-IT", "12.500", {}},
      {"it-IT", "12,5", 12.5}, {"fr-FR", "3,", 3},       {"fr-FR", ",5", 0.5},  {"en-EN", "-0", 0},
      {"en-EN", "1,000", {}},  {"fr-FR", "1 000", {}},
  };
  for (const auto& c : cases) {
    UiTextHandler().SetLanguage(c.Language, true);
    EXPECT_EQ(ParseUiNumber(QString::fromUtf8(c.Text)), c.Number) << c.Language << " " << c.Text;
  }
  UiTextHandler().SetLanguage("fr-FR", true);
  EXPECT_EQ(FormatUiNumber(3.5, 2), "3,50");
  EXPECT_EQ(FormatUiNumber(-0.001, 2), "0,00");
  UiTextHandler().SetLanguage("en-EN", true);
  EXPECT_EQ(FormatUiNumber(3.5, 2), "3.50");
}

TEST_F(NumberInputTest, ABoxKeepsWhatIsTypedAndRefusesATextThatIsNoNumberAsAWhole) {
  struct {
    const char* Language;
    const char* Typed;
    const char* Shown;    // after the edit ends
    TNumberState State;   // after the edit ends
    double Value;
  } cases[] = {
      {"en-EN", "3.5", "3.50", TNumberState::Good, 3.5},
      {"fr-FR", "3,5", "3,50", TNumberState::Good, 3.5},
      {"fr-FR", "3.5", "3.5", TNumberState::Invalid, 25},
      {"en-EN", "3,5", "3,5", TNumberState::Invalid, 25},
      {"en-EN", "250", "100.00", TNumberState::Limited, 100},
      {"fr-FR", "-7", "-5,00", TNumberState::Limited, -5},
      {"en-EN", "2.52.50", "2.52.50", TNumberState::Invalid, 25},
      {"fr-FR", "-", "-", TNumberState::Invalid, 25},
      {"en-EN", "1x2", "1x2", TNumberState::Invalid, 25}, // the digits do not join
      {"en-EN", "123456", "12345", TNumberState::Invalid, 25}, // a key past the length
      // More decimals than the box keeps: rounded, a half away from zero, and said.
      {"fr-FR", "7,125", "7,13", TNumberState::Limited, 7.13},
      {"en-EN", "12.345", "12.35", TNumberState::Limited, 12.35},
      {"it-IT", "-1,005", "-1,01", TNumberState::Limited, -1.01},
      {"fr-FR", "7,13", "7,13", TNumberState::Good, 7.13},
      {"it-IT", "7,1300", "7,13", TNumberState::Good, 7.13},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + " " + c.Typed);
    UiTextHandler().SetLanguage(c.Language, true);
    TNumberEdit box;
    box.Minimum = -5;
    box.Maximum = 100;
    box.Decimals = 2;
    box.setMaxLength(std::string(c.Typed) == "123456" ? 5 : 11);
    box.SetValue(25);
    QString notice;
    box.OnNotice = [&notice](const TUiTextWriter& reason) { notice = reason(); };
    Type(&box, c.Typed);
    box.Commit();
    EXPECT_EQ(box.text(), c.Shown);
    EXPECT_EQ(NumberState(&box), c.State);
    EXPECT_DOUBLE_EQ(box.Value(), c.Value);
    if (c.State != TNumberState::Good) {
      EXPECT_EQ(box.toolTip(), notice);
    } else {
      EXPECT_EQ(notice, "");
    }
    if (std::string(c.Typed) == "123456") {
      // Still refused after it is left again; a change by the user takes it.
      EXPECT_FALSE(box.Commit());
      QTest::keyClick(&box, Qt::Key_Backspace);
      EXPECT_EQ(NumberState(&box), TNumberState::Good);
      EXPECT_TRUE(box.Commit());
      EXPECT_DOUBLE_EQ(box.Value(), 100); // 1234, limited
    }
  }
}

// What the box wrote itself was not typed: shown again with fewer decimals (another setting's
// precision), it is rounded without a word; the register's rounding after the box's own quotes
// what the user typed.
TEST_F(NumberInputTest, ABoxQuotesWhatTheUserTypedOnly) {
  UiTextHandler().SetLanguage("fr-FR", true);
  TNumberEdit box;
  box.Minimum = -100;
  box.Maximum = 100;
  box.Decimals = 2;
  QStringList notices;
  box.OnNotice = [&notices](const TUiTextWriter& reason) { notices << reason(); };
  box.SetValue(23.45);
  box.Decimals = 1;
  EXPECT_TRUE(box.Commit());
  EXPECT_EQ(box.text(), "23,5");
  EXPECT_EQ(NumberState(&box), TNumberState::Good);
  EXPECT_TRUE(notices.isEmpty()) << notices.join('|').toStdString();

  box.Decimals = 2;
  Type(&box, "30,505");
  ASSERT_TRUE(box.Commit());
  box.KeepAs({31, false}); // a register of whole units
  EXPECT_EQ(box.text(), "31,00");
  EXPECT_EQ(notices, QStringList({"30,505 est conservé comme 30,51, la précision du réglage.",
                                  "30,505 est conservé comme 31,00, la précision du réglage."}));
  EXPECT_EQ(box.toolTip(), notices.last());
}

TEST_F(NumberInputTest, SpinBoxesKeepEveryDigitAndLimitWhenTheEditEnds) {
  struct {
    const char* Language;
    const char* Typed;
    double Value;
    const char* Shown;
    TNumberState State;
  } cases[] = {
      {"en-EN", "99999", 6000, "6000.0", TNumberState::Limited},
      {"fr-FR", "99999", 6000, "6000,0", TNumberState::Limited},
      {"fr-FR", "12,5", 12.5, "12,5", TNumberState::Good},
      {"fr-FR", "12.5", 1, "1,0", TNumberState::Invalid}, // "." is no decimal point in French
      {"it-IT", "7,8", 7.8, "7,8", TNumberState::Good},
      {"en-EN", "1e3", 1, "1.0", TNumberState::Invalid},
      {"en-EN", "12.5", 12.5, "12.5", TNumberState::Good},
      {"en-EN", "1.25", 1.3, "1.3", TNumberState::Limited}, // rounded as the box keeps it, said
      {"fr-FR", "2,55", 2.6, "2,6", TNumberState::Limited},
      {"it-IT", "2,50", 2.5, "2,5", TNumberState::Good},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.Language) + " " + c.Typed);
    UiTextHandler().SetLanguage(c.Language, true);
    TRealSpinBox spin;
    spin.setDecimals(1);
    spin.setRange(0, 6000);
    spin.setValue(1);
    QString notice;
    spin.OnNotice = [&notice](const TUiTextWriter& reason) { notice = reason(); };
    spin.show();
    spin.selectAll();
    QTest::keyClicks(&spin, c.Typed);
    EXPECT_EQ(spin.text(), QString::fromUtf8(c.Typed)) << "no digit dropped while typing";
    QTest::keyClick(&spin, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(spin.value(), c.Value);
    EXPECT_EQ(spin.text(), c.Shown);
    EXPECT_EQ(NumberState(&spin), c.State);
    EXPECT_EQ(notice.isEmpty(), c.State == TNumberState::Good) << notice.toStdString();
  }
}

// A list, choice or count that does not offer the value a module holds: marked and said like a
// box holding a value past its range, in the language in use, until the user chooses an item,
// even the one shown in its place.
TEST_F(NumberInputTest, AListHoldingAValueItDoesNotOfferIsMarkedUntilTheUserChooses) {
  QWidget root;
  auto* combo = new TComboBox(&root);
  combo->AddItem(QStringLiteral("Wh"));
  combo->AddItem(QStringLiteral("kWh"));
  int edits = 0;
  WatchNumberBoxes(&root, [&edits] { ++edits; }, {});
  QLabel label;
  THintLine hint;
  hint.Attach(&label, nullptr);

  ShowHeldItem(combo, 30, 0);
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(NumberState(combo), TNumberState::Limited);
  EXPECT_TRUE(HoldsUnconfirmedLimit(combo));
  const std::string reason = "The module holds 30, not offered here: shown as Wh, kept unless you change it.";
  EXPECT_EQ(combo->toolTip().toStdString(), reason);
  SayNumberMarks(&root, hint, 1);
  EXPECT_EQ(label.text().toStdString(), reason);
  UiTextHandler().SetLanguage("fr-FR", true);
  RewriteNumberBoxes(&root);
  EXPECT_EQ(combo->toolTip(), QStringLiteral("Le module a 30, non proposé ici : affiché Wh, gardé si vous n’y touchez pas."));
  UiTextHandler().SetLanguage("en-EN", true);

  // The user goes to the next item and back: the item shown is the user's choice.
  root.show();
  combo->setFocus();
  QTest::keyClick(combo, Qt::Key_Down);
  QTest::keyClick(combo, Qt::Key_Up);
  EXPECT_EQ(combo->ItemIndex(), 0);
  EXPECT_EQ(NumberState(combo), TNumberState::Good);
  EXPECT_EQ(edits, 1);
  SayNumberMarks(&root, hint, 1);
  EXPECT_TRUE(label.text().isEmpty());

  // An offered value is shown unmarked; one shown by no item is said so; another module's
  // values drop the mark.
  ShowHeldItem(combo, 1);
  EXPECT_EQ(combo->ItemIndex(), 1);
  EXPECT_EQ(NumberState(combo), TNumberState::Good);
  ShowHeldItem(combo, 5);
  EXPECT_EQ(combo->ItemIndex(), -1);
  EXPECT_EQ(combo->toolTip().toStdString(), "The module holds 5, not offered here: kept unless you change it.");
  ClearNumberStates(&root);
  EXPECT_FALSE(HoldsUnconfirmedLimit(combo));

  // A count: what the page shows in its place is the page's to say.
  auto* tabs = new QWidget(&root);
  EXPECT_TRUE(SayHeldOutsideList(tabs, [] { return QStringLiteral("6 contacts"); }, [] { return QStringLiteral("4"); }));
  EXPECT_EQ(tabs->toolTip().toStdString(), "The module holds 6 contacts, not offered here: shown as 4, kept unless you change it.");
  EXPECT_FALSE(SayHeldOutsideList(tabs, {}));
  EXPECT_EQ(NumberState(tabs), TNumberState::Good);
  EXPECT_TRUE(tabs->toolTip().isEmpty());
}


// Several values held that the boxes cannot show: the hint line names each setting with the
// value held, in the language's number format, each kept on one line with its value ("~" below);
// where the line cannot hold that whole, it names the settings only, and each control's own tool
// tip gives its value. A value the user changes is no longer the module's, and goes from the
// line.
TEST_F(NumberInputTest, TheHintLineNamesEachValueHeldWithItsSettingOrTheSettingsWhereItCannotHoldThem) {
  QWidget root;
  auto row = [&root](const char* name, QWidget* control) {
    (new QLabel(QString::fromUtf8(name), &root))->setBuddy(control);
    return control;
  };
  auto* ratio = new TNumberEdit(&root);
  ratio->Minimum = 1;
  ratio->Maximum = 10000;
  ratio->Decimals = 0;
  row("Ratio :", ratio);
  auto* delay = new TRealSpinBox(&root);
  delay->setRange(0, 30000);
  delay->setDecimals(1);
  row("Delay [s] :", delay);
  auto* threshold = new TNumberEdit(&root);
  threshold->Decimals = 2;
  row("Threshold [kW] :", threshold);
  auto* unit = new TComboBox(&root);
  unit->AddItem(QStringLiteral("Wh"));
  row("Unit :", unit);
  root.show();
  QLabel label;
  label.setWordWrap(true);
  label.resize(600, 64);
  THintLine hint;
  hint.Attach(&label, nullptr);
  auto unbroken = [](const char* text) {
    return QString::fromUtf8(text).replace(QChar('~'), QChar(QChar::Nbsp)).toStdString();
  };
  auto line = [&label] { return label.text().toStdString(); };

  ratio->SetValue(20000);
  ASSERT_TRUE(SayHeldBeyondRange(ratio, 20000));
  delay->setValue(40000);
  ASSERT_TRUE(SayHeldBeyondRange(delay, 40000));
  threshold->SetValue(4.32);
  ASSERT_TRUE(SayHeldNumber(threshold, 4.321));
  ShowHeldItem(unit, 30, 0);
  EXPECT_EQ(HeldValue(ratio)(), "20000");
  EXPECT_EQ(HeldValue(delay)(), "40000.0");
  EXPECT_EQ(HeldValue(threshold)(), "4.321");
  EXPECT_EQ(HeldValue(unit)(), "30");
  SayNumberMarks(&root, hint, 1);
  EXPECT_EQ(line(), unbroken("Ratio~20000, Delay~[s]~40000.0, Threshold~[kW]~4.321, Unit~30: the module's "
                                   "values, kept unless you change them."));
  UiTextHandler().SetLanguage("fr-FR", true);
  hint.Rewrite();
  EXPECT_EQ(line(), unbroken("Ratio~20000, Delay~[s]~40000,0, Threshold~[kW]~4,321, Unit~30~: valeurs du "
                                   "module, gardées si vous n’y touchez pas."));
  UiTextHandler().SetLanguage("en-EN", true);

  // A line too narrow for the values: the settings, each tool tip with its value.
  label.resize(240, 32);
  hint.Rewrite();
  EXPECT_EQ(line(), "Ratio, Delay [s], Threshold [kW], Unit: the module's values, kept unless you change them.");
  EXPECT_EQ(ratio->toolTip(), "The module holds 20000, past the range: shown as 10000, kept unless you change it.");
  EXPECT_EQ(delay->toolTip(), "The module holds 40000.0, past the range: shown as 30000.0, kept unless you change it.");
  label.resize(600, 64);

  // A number box said held for a reason of the page's quotes the value it shows; the user's
  // value is no longer held.
  ASSERT_TRUE(SayHeld(threshold, [] { return QStringLiteral("Held by the event's measure."); }));
  EXPECT_EQ(HeldValue(threshold)(), "4.32");
  delay->setFocus();
  QTest::keyClick(delay, Qt::Key_Down);
  EXPECT_FALSE(HoldsUnconfirmedLimit(delay));
  EXPECT_FALSE(HeldValue(delay));
  SayNumberMarks(&root, hint, 1);
  EXPECT_EQ(line(),
            unbroken("Ratio~20000, Threshold~[kW]~4.32, Unit~30: the module's values, kept unless you change them."));

  // Values locked until a choice elsewhere: what unlocks them follows, once for all that give it,
  // also where the line names the settings only.
  auto unlock = [] { return QStringLiteral("Choosing a measure unlocks them."); };
  SayHeldUnlock(ratio, unlock);
  SayHeldUnlock(threshold, unlock);
  SayNumberMarks(&root, hint, 1);
  EXPECT_EQ(line(), unbroken("Ratio~20000, Threshold~[kW]~4.32, Unit~30: the module's values, kept unless you change "
                             "them.") +
                        " Choosing a measure unlocks them.");
  label.resize(240, 32);
  hint.Rewrite();
  EXPECT_EQ(line(), "Ratio, Threshold [kW], Unit: the module's values, kept unless you change them. Choosing a measure "
                    "unlocks them.");
}

// A value past a box's range that the page gives the box (a copy of one another box stands
// for) is the box's own: shown at the limit, marked without waiting for a confirmation, and
// given up for the user's value at a step or a keystroke; the hint line names the setting of
// a held value by its row's label and its tab.
TEST_F(NumberInputTest, AValueGivenPastTheRangeIsTheBoxsUntilTheUserChangesIt) {
  QWidget root;
  auto* tabs = new QTabWidget(&root);
  auto* page = new QWidget;
  tabs->addTab(new QWidget, QStringLiteral("Output 1"));
  tabs->addTab(page, QStringLiteral("Output 2"));
  auto* label = new QLabel(QStringLiteral("Delay [s] :"), page);
  auto* box = new TRealSpinBox(page);
  box->setRange(0, 6000);
  box->setDecimals(1);
  box->setSingleStep(0.1);
  label->setBuddy(box);
  root.show();
  box->setFocus();

  auto give = [box](double value) {
    box->setValue(value);
    return SayGivenBeyondRange(box, value);
  };
  ASSERT_TRUE(give(6100));
  EXPECT_EQ(box->text(), "6000.0");
  EXPECT_EQ(NumberState(box), TNumberState::Limited);
  EXPECT_FALSE(HoldsUnconfirmedLimit(box));
  EXPECT_EQ(ValueBeyondRange(box), 6100);
  EXPECT_EQ(box->toolTip().toStdString(), "Set to 6100.0, past the range: shown as 6000.0, saved unless you change it.");
  EXPECT_EQ(NamedReason(box)().toStdString(),
            "Delay [s] (Output 2): Set to 6100.0, past the range: shown as 6000.0, saved unless you change it.");
  QTest::keyClick(box, Qt::Key_Down);
  EXPECT_EQ(box->text(), "5999.9");
  EXPECT_EQ(NumberState(box), TNumberState::Good);
  EXPECT_EQ(ValueBeyondRange(box), std::nullopt);

  ASSERT_TRUE(give(6550));
  box->selectAll();
  QTest::keyClicks(box, "6000");
  EXPECT_EQ(ValueBeyondRange(box), std::nullopt);

  // A value held past the range is the module's, and so is the value the box stands for; one
  // inside the range takes either mark off.
  ASSERT_TRUE(SayHeldBeyondRange(box, 6550));
  EXPECT_EQ(ValueBeyondRange(box), 6550);
  EXPECT_TRUE(HoldsUnconfirmedLimit(box));
  EXPECT_FALSE(give(12.5));
  EXPECT_EQ(NumberState(box), TNumberState::Good);
  EXPECT_EQ(ValueBeyondRange(box), std::nullopt);

  // Without a tab bar shown the label alone names the setting; without a label, nothing does.
  tabs->tabBar()->hide();
  EXPECT_EQ(SettingName(box), "Delay [s]");
  label->setBuddy(nullptr);
  EXPECT_TRUE(SettingName(box).isEmpty());
}

} // namespace
