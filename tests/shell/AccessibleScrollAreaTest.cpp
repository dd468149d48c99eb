// The accessibility layer's view of a scroll area: the viewport, then the scroll bars that
// show, and no child for an index a client learnt before a scroll bar hid.
#include "shell/AccessibleScrollArea.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

namespace {

class AccessibleScrollAreaTest : public testing::Test {
protected:
  AccessibleScrollAreaTest() {
    Area.resize(200, 100);
    Area.setWidget(Content);
    Area.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Area));
  }
  // The content taller than the area (its vertical scroll bar shows) or not.
  void SetTall(bool tall) {
    Content->setFixedSize(150, tall ? 400 : 50);
    EXPECT_TRUE(testsupport::WaitFor([&] { return Area.verticalScrollBar()->isVisible() == tall; }));
  }
  QAccessibleInterface* Node() const { return QAccessible::queryAccessibleInterface(const_cast<QScrollArea*>(&Area)); }

  TAccessibleScrollAreas Installed;
  QScrollArea Area;
  QWidget* Content = new QWidget;
};

TEST_F(AccessibleScrollAreaTest, AChildAskedByAnIndexThatWentIsNone) {
  SetTall(true);
  ASSERT_TRUE(Area.verticalScrollBar()->isVisible());
  QAccessibleInterface* node = Node();
  ASSERT_EQ(node->childCount(), 2);
  EXPECT_EQ(node->child(0)->object(), Area.viewport());
  EXPECT_EQ(node->child(1)->object(), Area.verticalScrollBar()->parentWidget());
  EXPECT_EQ(node->indexOfChild(node->child(1)), 1);
  EXPECT_EQ(node->role(), QAccessible::Client);

  // The scroll bar hides; a client that counted two children asks for the second.
  SetTall(false);
  ASSERT_FALSE(Area.verticalScrollBar()->isVisible());
  EXPECT_EQ(node->childCount(), 1);
  EXPECT_EQ(node->child(1), nullptr);
  EXPECT_EQ(node->child(-1), nullptr);
  EXPECT_EQ(node->child(0)->parent()->object(), &Area);
}

// A list keeps the interface of its own kind: its rows are its children.
TEST_F(AccessibleScrollAreaTest, AViewOfItsOwnKindKeepsItsInterface) {
  QListWidget list;
  list.addItems({"one", "two"});
  QAccessibleInterface* node = QAccessible::queryAccessibleInterface(&list);
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(node->role(), QAccessible::List);
}

} // namespace
