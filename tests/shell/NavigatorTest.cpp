// The pages' navigator: a page shown in the main window, and the page services that show the
// other pages, each prepared as it must be, making a form on its first use.
#include "tests/support/ShellFixture.h"

#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/Navigator.h"
#include "shell/PageForm.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

class TNamedPage : public TPageForm {
public:
  TNamedPage() : TPageForm("NamedPage") {}
  int Shows = 0;
  void FormShow() override { ++Shows; }
};

class NavigatorTest : public testsupport::TShellFixture {
protected:
  TNamedPage Page;
};

TEST_F(NavigatorTest, ShowsThePageOfTheSceneInTheMainWindow) {
  Navigator().ShowPage(Page.Scene());

  EXPECT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_EQ(Page.Shows, 1);
}

// (The links page reads the installation's links when shown: its services are tested with the
// page, on the simulated installation.)
TEST_F(NavigatorTest, EachPageServiceShowsItsPageMadeOnFirstUse) {
  struct TCase {
    const char* service;
    std::function<void(IPageServices&)> show;
    std::string page;
  };
  const TCase cases[] = {
      {"ReturnToMenuPage", [](IPageServices& pages) { pages.ReturnToMenuPage(); }, "MenuForm"},
      {"ShowModuleSetsPage", [](IPageServices& pages) { pages.ShowModuleSetsPage(false); }, "ModuleSetsForm"},
      {"ReturnToModuleSetsPage", [](IPageServices& pages) { pages.ReturnToModuleSetsPage(); }, "ModuleSetsForm"},
      {"ShowViewPage", [](IPageServices& pages) { pages.ShowViewPage(); }, "ViewForm"},
      {"ShowLinkConfigPage", [](IPageServices& pages) { pages.ShowLinkConfigPage(nullptr, false); }, "LinkConfigForm"},
  };
  ASSERT_FALSE(TProcessWide<TMenuForm>::Installed()) << "the program makes its pages on first use";
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.service);
    Navigator().ShowPage(Page.Scene());
    c.show(Navigator().Pages());
    const QWidget* shown = MainForm().CurrentPage();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->objectName().toStdString(), c.page);
  }
}

TEST_F(NavigatorTest, TheMenuPageIsReturnedToOnItsTabAndTheHomePageOnItsFirst) {
  Navigator().Pages().ReturnToMenuPage();
  MenuForm().TabControl->SetItemIndex(1);
  Navigator().ShowPage(Page.Scene());

  Navigator().Pages().ReturnToMenuPage();
  EXPECT_EQ(MenuForm().TabControl->ItemIndex(), 1);

  Navigator().ShowPage(Page.Scene());
  Navigator().ShowHomePage();
  EXPECT_EQ(MenuForm().TabControl->ItemIndex(), 0);
}

} // namespace
