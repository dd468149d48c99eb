// The user-interface style of the sample resource library as a user sees it: every style the
// forms bind shows its own colours on an off-screen grab (no rule outranks a binding), every
// page has its header band with a readable title, and a picture of each page and of the
// splash goes to the test artefacts (build/tests/shell/artefacts/) for a person to look at.
#include "tests/support/ShellFixture.h"

#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/PageForm.h"
#include "shell/Splash.h"

#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <filesystem>
#include <regex>

namespace {
namespace fs = std::filesystem;

// The colour a rule of the style sheet gives a property: the rule whose selector is exactly
// `selector`, its last "#rrggbb" in the property's value (a border names its colour last).
QColor RuleColour(const std::string& sheet, const std::string& selector, const std::string& property) {
  const size_t rule = sheet.find(selector + " {");
  if (rule == std::string::npos)
    return {};
  const std::string body = sheet.substr(rule, sheet.find('}', rule) - rule);
  std::smatch match;
  if (!std::regex_search(body, match, std::regex("\n\\s*" + property + ":([^;]*);")))
    return {};
  const std::string value = match[1];
  const size_t hash = value.rfind('#');
  return hash == std::string::npos ? QColor() : QColor(QString::fromStdString(value.substr(hash, 7)));
}

std::string Bound(const char* style, const char* kind = "QWidget") {
  return std::string(kind) + "[styleLookup=\"" + style + "\"]";
}

class StylesTest : public testsupport::TShellFixture {
protected:
  void SetUp() override {
    InstallSampleResources();
    MainForm().LoadResourceLibrary();
    MainForm().ReadMachineSettings();
    MainForm().ReadUserPreferences();
    Sheet = MainForm().StyleResources();
    MainForm().show();
    fs::create_directories(Artefacts);
  }

  // What the main window shows with the page in it, saved as page-<name>.png. The page's own
  // show hook is not run: some pages read the installation when shown, and the look of the
  // header does not depend on it.
  QImage Picture(TPageForm& page, const std::string& suffix = "") {
    page.setParent(&MainForm());
    page.move(0, 0);
    page.show();
    page.raise();
    QCoreApplication::processEvents(); // pending layouts and polish, before the grab
    QImage image = MainForm().grab().toImage();
    page.hide();
    image.save(QString::fromStdString((Artefacts / ("page-" + page.objectName().toStdString() + suffix + ".png")).string()));
    return image;
  }

  std::string Sheet;
  const fs::path Artefacts = OVRA_TEST_ARTEFACT_DIR;
};

// One pixel of a grab and the colour the bound style gives it.
struct TPixelCase {
  const char* What;
  QPoint Where;
  std::string Selector;
  const char* Property;
};

TEST_F(StylesTest, EveryBoundStyleOfTheMenuShowsItsOwnColours) {
  MenuForm().ShowMainTab();
  const QImage mainTab = Picture(MenuForm());
  MenuForm().SystemCfgButton->click();
  const QImage systemTab = Picture(MenuForm(), "-system");

  const TPixelCase mainCases[] = {
      {"page background", {10, 300}, Bound("RootMenuStyle"), "background-color"},
      {"header band", {195, 20}, Bound("RootMenuStyle"), "border-top"},
      // Right of the left-aligned text, inside the border.
      {"menu button", {560, 118 + 19}, Bound("ButtonMenuStyle", "QPushButton"), "background-color"},
  };
  for (const TPixelCase& c : mainCases) {
    const QColor expected = RuleColour(Sheet, c.Selector, c.Property);
    ASSERT_TRUE(expected.isValid()) << c.What;
    EXPECT_EQ(mainTab.pixelColor(c.Where).name().toStdString(), expected.name().toStdString()) << c.What;
  }
  const TPixelCase systemCases[] = {
      {"page background", {10, 300}, Bound("RootMenuSystemConfigStyle"), "background-color"},
      {"header band", {195, 20}, Bound("RootMenuSystemConfigStyle"), "border-top"},
      {"header button", {16, 8}, Bound("ButtonHeaderStyle", "QPushButton"), "background-color"},
  };
  for (const TPixelCase& c : systemCases) {
    const QColor expected = RuleColour(Sheet, c.Selector, c.Property);
    ASSERT_TRUE(expected.isValid()) << c.What;
    EXPECT_EQ(systemTab.pixelColor(c.Where).name().toStdString(), expected.name().toStdString()) << c.What;
  }
  // The two tabs' backgrounds are told apart.
  EXPECT_NE(mainTab.pixelColor(10, 300), systemTab.pixelColor(10, 300));
}

// The page's title is drawn in the title style's colour: somewhere in the label there is a
// pixel of exactly that colour.
bool ShowsColour(const QImage& image, const QRect& area, const QColor& colour) {
  for (int y = area.top(); y <= area.bottom(); ++y)
    for (int x = area.left(); x <= area.right(); ++x)
      if (image.pixelColor(x, y) == colour)
        return true;
  return false;
}

TEST_F(StylesTest, EveryPageHasTheHeaderBandWithItsTitleOnIt) {
  const QColor band = RuleColour(Sheet, Bound("RootDefaultStyle"), "border-top");
  const QColor title = RuleColour(Sheet, Bound("LabelHeaderTitleStyle", "QLabel"), "color");
  ASSERT_TRUE(band.isValid());
  ASSERT_TRUE(title.isValid());
  BuildAllForms();
  std::vector<TPageForm*> pages;
  for (TForm* form : TFormRegistry::Forms())
    if (auto* page = dynamic_cast<TPageForm*>(form); page && page != &MenuForm())
      pages.push_back(page);
  ASSERT_FALSE(pages.empty());

  for (TPageForm* page : pages) {
    SCOPED_TRACE(page->objectName().toStdString());
    auto* label = page->findChild<QLabel*>("HeaderTitleLabel");
    ASSERT_NE(label, nullptr);
    if (label->text().isEmpty())
      label->setText("Title");
    const QImage image = Picture(*page);
    // A page bound to a root style of its own keeps its band colour in that style.
    const std::string root = page->Root()->property("styleLookup").toString().toStdString();
    EXPECT_EQ(image.pixelColor(195, 20).name().toStdString(),
              RuleColour(Sheet, Bound(root.c_str()), "border-top").name().toStdString());
    EXPECT_TRUE(ShowsColour(image, label->geometry(), title));
  }
}

TEST_F(StylesTest, SplashShowsTheWhiteProductNameOnItsOwnBackground) {
  TSplashForm& splash = SplashForm();
  splash.FormShow();
  splash.show();
  QCoreApplication::processEvents(); // pending layouts and polish, before the grab
  const QImage image = splash.grab().toImage();
  splash.hide();
  image.save(QString::fromStdString((Artefacts / "splash.png").string()));

  const QColor background = RuleColour(Sheet, Bound("RootSplashScreenStyle"), "background-color");
  ASSERT_TRUE(background.isValid());
  EXPECT_EQ(image.pixelColor(60, 40).name().toStdString(), background.name().toStdString());
  // Around the panel the scene is transparent: the window has the panel's shape.
  EXPECT_TRUE(splash.mask().contains(QPoint(60, 40)));
  EXPECT_FALSE(splash.mask().contains(QPoint(5, 5)));
  EXPECT_FALSE(splash.mask().contains(QPoint(21, 21))); // the rounded corner
  EXPECT_FALSE(splash.ProductNameText->text().isEmpty());
  const QRect name = splash.ProductNameText->geometry().translated(20, 20);
  EXPECT_TRUE(ShowsColour(image, name, Qt::white));
}

} // namespace
