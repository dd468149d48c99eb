// The formatted hint window: the markup's layout with fixed font metrics, the measured size,
// and the window as the application's tool tip.
#include "tests/support/ShellFixture.h"

#include "shell/HintWindow.h"
#include "shell/top/Main.h"

#include <QApplication>
#include <QHelpEvent>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolTip>

namespace {

// Every character 10 wide, 12 in bold; lines 20 high, a blank 5 wide.
class TFixedMetrics : public IHintMetrics {
public:
  // With fixed widths every position can be worked out by hand: "ab" in bold is 2 × 12 = 24 wide.
  int TextWidth(const QString& text, const THintStyle& style) const override {
    return static_cast<int>(text.size()) * (style.Bold ? 12 : 10);
  }
  int LineHeight() const override { return 20; }
  int BlankWidth() const override { return 5; }
};

// A colour unlike red or black, so a word that returns to the window's text colour after </c> is
// visible as such.
const QColor WindowText(0x11, 0x22, 0x33);

// At the default width of 1000 no case wraps, so only the tests that pass a narrower width break
// lines.
THintLayout Layout(const QString& text, int width = 1000) {
  return LayoutFormattedText(text, width, TFixedMetrics(), WindowText);
}

// Word, position and the style switches that matter to the case.
struct TPlacedWord {
  QString Text;
  int X, Y;
  bool Bold, Italic;
  QColor Colour;
  // The defaulted comparison includes Colour. An invalid QColor {} stands for a word whose style
  // sets no colour.
  bool operator==(const TPlacedWord&) const = default;
};

// Keeps only the fields TPlacedWord holds, so underline, for one, is not compared.
std::vector<TPlacedWord> Placed(const THintLayout& layout) {
  std::vector<TPlacedWord> words;
  for (const THintWord& word : layout.Words)
    words.push_back({word.Text, word.X, word.Y, word.Style.Bold, word.Style.Italic, word.Style.Colour});
  return words;
}

// Prints the colour only when it is valid, which matches the cases that expect none.
void PrintTo(const TPlacedWord& w, std::ostream* out) {
  *out << w.Text.toStdString() << "@" << w.X << "," << w.Y << (w.Bold ? " bold" : "") << (w.Italic ? " italic" : "")
       << (w.Colour.isValid() ? " " + w.Colour.name().toStdString() : "");
}

struct TLayoutCase {
  const char* Name;
  const char* Text;
  std::vector<TPlacedWord> Words;
  int Width, Height;
};

void PrintTo(const TLayoutCase& c, std::ostream* out) { *out << c.Name; }

class HintLayoutTest : public testing::TestWithParam<TLayoutCase> {};

TEST_P(HintLayoutTest, PlacesEachWordInItsStyle) {
  const TLayoutCase& c = GetParam();
  const THintLayout layout = Layout(QString::fromUtf8(c.Text));
  EXPECT_EQ(Placed(layout), c.Words);
  EXPECT_EQ(layout.Width, c.Width);
  EXPECT_EQ(layout.Height, c.Height);
}

const QColor Red(0xFF, 0, 0);

// Worked numbers: in "colour and back", w takes 0 to 10, a blank adds 5, so x starts at 15 and the
// width is 25. In "two line feeds", b lands at Y 40 and the height is three lines of 20. Empty
// text still counts one line, 20 high. "&a\r" is three characters wide, 30.
INSTANTIATE_TEST_SUITE_P(
    Markup, HintLayoutTest,
    testing::Values(
        // Bold word: 2 × 12, one blank of 5, the second word upright at 29.
        TLayoutCase{"bold then plain", "<b>ab</b> cd", {{"ab", 0, 0, true, false, {}}, {"cd", 29, 0, false, false, {}}}, 49, 20},
        TLayoutCase{"tags in capitals", "<I>a</I>b", {{"a", 0, 0, false, true, {}}, {"b", 10, 0, false, false, {}}}, 20, 20},
        TLayoutCase{"colour and back",
                    "<c=RED>w</c> x",
                    {{"w", 0, 0, false, false, Red}, {"x", 15, 0, false, false, WindowText}},
                    25,
                    20},
        TLayoutCase{"unknown colour and unknown tag", "<c=mauve><q>w", {{"w", 0, 0, false, false, {}}}, 10, 20},
        TLayoutCase{"unclosed tag drops the rest", "ab <b cd", {{"ab", 0, 0, false, false, {}}}, 20, 20},
        TLayoutCase{"two line feeds make three lines", "a\n\nb", {{"a", 0, 0, false, false, {}}, {"b", 0, 40, false, false, {}}}, 10, 60},
        TLayoutCase{"many blanks count once", "a     b", {{"a", 0, 0, false, false, {}}, {"b", 15, 0, false, false, {}}}, 25, 20},
        TLayoutCase{"blank at the start of a line adds nothing", "\n  a", {{"a", 0, 20, false, false, {}}}, 10, 40},
        TLayoutCase{"blank before a tag carries over", "a <b>b", {{"a", 0, 0, false, false, {}}, {"b", 15, 0, true, false, {}}}, 27, 20},
        TLayoutCase{"a word split by a tag stays together", "a<u>b</u>c",
                    {{"a", 0, 0, false, false, {}}, {"b", 10, 0, false, false, {}}, {"c", 20, 0, false, false, {}}}, 30, 20},
        TLayoutCase{"ampersand and carriage return are drawn", "&a\r", {{"&a\r", 0, 0, false, false, {}}}, 30, 20},
        TLayoutCase{"empty text", "", {}, 0, 20}));

TEST(HintLayout, WordThatDoesNotFitStartsTheNextLine) {
  // "aaa" takes 30, a blank 5, and "bbb" runs from 35 to 65. "ccc" would end at 65 + 5 + 30 = 100
  // > 75, so it starts line two at Y 20. The width is the widest line, 65.
  const THintLayout layout = Layout("aaa bbb ccc", 75);
  EXPECT_EQ(Placed(layout), (std::vector<TPlacedWord>{{"aaa", 0, 0, false, false, {}},
                                                      {"bbb", 35, 0, false, false, {}},
                                                      {"ccc", 0, 20, false, false, {}}}));
  EXPECT_EQ(layout.Width, 65);
  EXPECT_EQ(layout.Height, 40);
  EXPECT_EQ(layout.LastLineTop, 20);
}

TEST(HintLayout, WordWiderThanTheWidthWidensItForTheRest) {
  // "bbbbbb" (60) cannot fit after "a" (10 + 5 + 60 > 40), so it takes line two and raises the
  // available width to 60. Then "c" would need 60 + 5 + 10 = 75 > 60, so it starts line three, and
  // "d" fits after it at 15.
  const THintLayout layout = Layout("a bbbbbb c d", 40);
  EXPECT_EQ(Placed(layout), (std::vector<TPlacedWord>{{"a", 0, 0, false, false, {}},
                                                      {"bbbbbb", 0, 20, false, false, {}},
                                                      {"c", 0, 40, false, false, {}},
                                                      {"d", 15, 40, false, false, {}}}));
  EXPECT_EQ(layout.Width, 60);
  EXPECT_EQ(layout.AvailableWidth, 60);
}

TEST(HintLayout, StylesLastAcrossLines) {
  // Tags never closed stay in force after the line feed.
  const THintLayout layout = Layout("<b><i>a\nb");
  ASSERT_EQ(layout.Words.size(), 2u);
  EXPECT_TRUE(layout.Words[1].Style.Bold && layout.Words[1].Style.Italic);
  EXPECT_EQ(layout.Words[1].Y, 20);
}

TEST(HintLayout, EveryColourNameOfTheMarkupIsKnown) {
  // Every markup colour name must resolve. "SkyBlue" shows that the lookup ignores case.
  for (const char* name : {"black", "maroon", "green", "olive", "navy", "purple", "teal", "gray", "silver", "red",
                           "lime", "yellow", "blue", "fuchsia", "aqua", "ltgray", "dkgray", "white", "moneygreen",
                           "skyblue", "cream", "medgray"})
    EXPECT_TRUE(HintColourByName(name).has_value()) << name;
  EXPECT_EQ(HintColourByName("SkyBlue"), QColor(0xA6, 0xCA, 0xF0));
  EXPECT_FALSE(HintColourByName("mauve").has_value());
}

// The window itself, in the real font.
class HintWindowTest : public testsupport::TShellFixture {};

TEST_F(HintWindowTest, HintRectIsTheMeasuredTextWithItsMargins) {
  TFormattedHintWindow window;
  const QString text = "<b>Firmware</b> files may be\n<c=red>not updated</c>";
  const THintLayout layout = LayoutFormattedText(text, 800, TFontHintMetrics(window.font()), Qt::black);

  // The text has one line feed, so at width 800 it lays out on two lines. The rect starts at the
  // origin and adds 6 to the width and 2 to the height of the measured text.
  const QRect rect = window.CalcHintRect(800, text);

  EXPECT_EQ(rect.topLeft(), QPoint(0, 0));
  EXPECT_EQ(rect.width(), layout.Width + 6);
  EXPECT_EQ(rect.height(), 2 * QFontMetrics(window.font()).height() + 2);
  QRect measured(0, 0, 800, 0);
  // With no painter the call only measures. For this two-line text it returns one font height.
  EXPECT_EQ(window.DrawFormattedText(nullptr, text, measured), QFontMetrics(window.font()).height());
}

TEST_F(HintWindowTest, ToolTipsShowInTheHintWindowAfterTheHintPause) {
  // The fixture is expected to have installed the application's hint window, with a 150 ms pause
  // before a tool tip shows.
  ASSERT_NE(TFormattedHintWindow::ApplicationHint(), nullptr);
  EXPECT_EQ(QApplication::style()->styleHint(QStyle::SH_ToolTip_WakeUpDelay), 150);
  QWidget widget;
  widget.setToolTip("<c=red>Firmware files may be not updated</c>");
  widget.resize(100, 50);
  widget.show();

  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), widget.mapToGlobal(QPoint(5, 5)));
  // Sending the event shows the formatted hint at once, in place of the standard QToolTip.
  QApplication::sendEvent(&widget, &help);

  TFormattedHintWindow* hint = TFormattedHintWindow::ApplicationHint();
  EXPECT_TRUE(hint->isVisible());
  EXPECT_FALSE(QToolTip::isVisible());
  EXPECT_EQ(hint->Text(), widget.toolTip());
  // The hint is sized for the full available width of its screen.
  EXPECT_EQ(hint->size(), hint->CalcHintRect(hint->screen()->availableGeometry().width(), widget.toolTip()).size());
  // The hint's timer is set to 60000 ms and running while it shows.
  EXPECT_EQ(hint->findChild<QTimer*>()->interval(), 60000);
  EXPECT_TRUE(hint->findChild<QTimer*>()->isActive());

  // A key press in the widget hides the hint.
  QTest::keyClick(&widget, Qt::Key_A);
  EXPECT_FALSE(hint->isVisible());
}

TEST_F(HintWindowTest, WidgetWithoutToolTipLeavesItToItsParent) {
  QWidget parent;
  parent.setToolTip("parent's hint");
  auto* child = new QWidget(&parent);
  parent.show();

  QHelpEvent help(QEvent::ToolTip, QPoint(1, 1), child->mapToGlobal(QPoint(1, 1)));
  // The child has no tool tip of its own, so the hint shows the parent's.
  QApplication::sendEvent(child, &help);

  EXPECT_EQ(TFormattedHintWindow::ApplicationHint()->Text(), "parent's hint");
  // Hidden here so that the shared hint does not carry into the next test.
  TFormattedHintWindow::ApplicationHint()->HideHint();
}

// A hint asked for at a screen's edge, or at a point beside every screen, stays whole on the
// screen that holds its window.
TEST_F(HintWindowTest, TheHintStaysOnTheScreenOfItsWindow) {
  QWidget owner;
  owner.resize(200, 100);
  owner.show();
  TFormattedHintWindow hint(&owner);
  const QRect screen = owner.screen()->availableGeometry();
  const QString text = "<b>Firmware</b> files may be not updated";
  // The points tried are the bottom-right corner, a point beyond the top-left, one far past the
  // bottom-right, and one just inside the right edge near the top.
  for (const QPoint& at : {screen.bottomRight(), screen.topLeft() - QPoint(50, 50), screen.bottomRight() + QPoint(400, 400),
                           QPoint(screen.right() - 5, screen.top() + 10)}) {
    hint.ActivateHint(at, text);
    // The whole hint rectangle must lie within the available area of the owner's screen.
    EXPECT_TRUE(screen.contains(hint.geometry())) << at.x() << "," << at.y() << ": " << hint.geometry().x() << ","
                                                  << hint.geometry().y();
  }
  hint.HideHint();
}

} // namespace
