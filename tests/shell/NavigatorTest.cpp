// The pages' navigator: pages and operations by name, and names it does not know.
#include "tests/support/ShellFixture.h"

#include "common/FmtException.h"
#include "shell/Menu.h"
#include "shell/Main.h"
#include "shell/Navigator.h"
#include "shell/PageForm.h"

#include <gtest/gtest.h>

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

TEST_F(NavigatorTest, ShowsThePageOfTheNameInTheMainWindow) {
  Navigator().ShowPage("NamedPage");

  EXPECT_EQ(MainForm().CurrentPage(), &Page);
  EXPECT_EQ(Page.Shows, 1);
}

TEST_F(NavigatorTest, MakesAProgramPageNotMadeYetAndShowsIt) {
  ASSERT_FALSE(TProcessWide<TMenuForm>::Installed()) << "the program makes its pages on first use";
  Navigator().ShowPage("MenuForm");

  ASSERT_TRUE(TProcessWide<TMenuForm>::Installed());
  EXPECT_EQ(MainForm().CurrentPage(), &MenuForm());
}

TEST_F(NavigatorTest, RefusesANameNoPageHasAndLeavesTheShownPage) {
  Navigator().ShowPage("NamedPage");

  EXPECT_THROW(Navigator().ShowPage("NoSuchPage"), FmtException);
  // A dialog is no page.
  EXPECT_THROW(Navigator().ShowPage("InterfaceAddressForm"), FmtException);
  EXPECT_EQ(MainForm().CurrentPage(), &Page);
}

TEST_F(NavigatorTest, RunsAnOperationOnlyByItsNameAndSignature) {
  bool online = false;
  Navigator().AddOperation<void, bool>("NamedPage.SetOnline", [&online](bool value) { online = value; });

  Navigator().Call<void, bool>("NamedPage.SetOnline", true);
  EXPECT_TRUE(online);

  EXPECT_THROW(Navigator().Call<void>("NamedPage.SetOnline"), FmtException);
  EXPECT_THROW((Navigator().Call<void, int>("NamedPage.SetOnline", 0)), FmtException);
  EXPECT_THROW(Navigator().Call<void>("NamedPage.Missing"), FmtException);
}

} // namespace
