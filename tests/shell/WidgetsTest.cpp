// The widget layer: the meaning the pages expect of selections, visibility and check boxes.
#include "shell/ExceptionGuard.h"
#include "shell/Widgets.h"

#include <gtest/gtest.h>

#include <QTest>

#include <stdexcept>

namespace {

// Typed fixture: each of the three index controls starts with items "a", "b" and "c". Every call
// of its OnChange handler is counted in Changes, so a test can tell handled selections from silent
// ones.
template <class Control>
class IndexControlTest : public testing::Test {
protected:
  Control Widget;
  int Changes = 0;

  // Fill runs before OnChange is assigned, so adding the three items is never counted and Changes
  // starts at zero in every test.
  IndexControlTest() {
    Fill();
    Widget.OnChange = [this] { ++Changes; };
  }

  void Fill() {
    // TTabControl is filled with addTab, giving each tab a new QWidget page, while the other two
    // controls take plain items through AddItem.
    if constexpr (std::is_same_v<Control, TTabControl>) {
      for (const char* text : {"a", "b", "c"})
        Widget.addTab(new QWidget, text);
    } else {
      for (const char* text : {"a", "b", "c"})
        Widget.AddItem(text);
    }
  }
};

using TIndexControls = testing::Types<TComboBox, TListBox, TTabControl>;
TYPED_TEST_SUITE(IndexControlTest, TIndexControls);

// Selecting index 1 twice counts two changes, so the handler runs on every call from code, not
// only when the index moves. SetItemIndexSilently then moves to 2 without running it, so Changes
// stays at 2.
TYPED_TEST(IndexControlTest, SelectingFromCodeAlwaysRunsTheChangeHandler) {
  this->Widget.SetItemIndex(1);
  this->Widget.SetItemIndex(1);
  EXPECT_EQ(this->Widget.ItemIndex(), 1);
  EXPECT_EQ(this->Changes, 2);

  this->Widget.SetItemIndexSilently(2);
  EXPECT_EQ(this->Widget.ItemIndex(), 2);
  EXPECT_EQ(this->Changes, 2);
}

// Setting -1 leaves no selection and still runs the handler once. A silent selection followed by
// Clear and a refill must not run it, so changes stays at 1.
TEST(ComboBoxTest, MinusOneAndRefillingBehaveAsThePagesExpect) {
  TComboBox combo;
  int changes = 0;
  combo.OnChange = [&] { ++changes; };
  combo.AddItem("a");
  combo.AddItem("b");
  combo.SetItemIndex(-1);
  EXPECT_EQ(combo.ItemIndex(), -1);
  EXPECT_EQ(changes, 1);

  combo.SetItemIndexSilently(1);
  combo.Clear();
  combo.AddItem("c");
  EXPECT_EQ(changes, 1);
}

// A Down key press moves the combo from 0 to 1 as a user would. The handler's exception ends up as
// a message passed to the display given to SetApplicationExceptionDisplay. The display is reset to
// empty at the end so later tests see none.
TEST(ComboBoxTest, SelectionByTheUserRunsTheHandlerUnderTheGuard) {
  std::vector<std::string> shown;
  SetApplicationExceptionDisplay([&](const std::string& message) { shown.push_back(message); });
  TComboBox combo;
  combo.AddItem("a");
  combo.AddItem("b");
  combo.SetItemIndexSilently(0);
  combo.OnChange = [] { throw std::runtime_error("cannot switch"); };

  QTest::keyClick(&combo, Qt::Key_Down);

  EXPECT_EQ(combo.ItemIndex(), 1);
  EXPECT_EQ(shown, std::vector<std::string>{"cannot switch"});
  SetApplicationExceptionDisplay({});
}

// WidthToShowEveryItem must be exactly enough. At that width no item is cut, but one pixel less
// cuts the long item 1 while the short item 0 still fits.
TEST(ComboBoxTest, TheWidthToShowEveryItemShowsEachWholeAndNoLessDoes) {
  TComboBox combo;
  combo.resize(200, 30);
  for (const char* text : {"Meter", "Three-phase energy meter with a long name", "Inputs"})
    combo.AddItem(text);
  combo.resize(combo.WidthToShowEveryItem(), 30);
  for (int i = 0; i < combo.count(); ++i) {
    combo.SetItemIndexSilently(i);
    EXPECT_FALSE(combo.IsTextCut()) << i;
  }
  combo.resize(combo.width() - 1, 30);
  combo.SetItemIndexSilently(1);
  EXPECT_TRUE(combo.IsTextCut());
  combo.SetItemIndexSilently(0);
  EXPECT_FALSE(combo.IsTextCut());
}

// With AutoToggle false, a click runs OnClick but leaves the check state alone, while setChecked
// from code still works. With AutoToggle back on, the next click turns true into false.
TEST(CheckBoxTest, WithoutAutoToggleAClickIsReportedButChangesNothing) {
  TCheckBox box;
  int clicks = 0;
  box.OnClick = [&] { ++clicks; };
  box.AutoToggle = false;

  box.click();

  EXPECT_EQ(clicks, 1);
  EXPECT_FALSE(box.isChecked());
  box.setChecked(true);
  EXPECT_TRUE(box.isChecked());

  box.AutoToggle = true;
  box.click();
  EXPECT_FALSE(box.isChecked());
}

// IsShown reads the widget's own flag. A child of a never-shown parent counts as shown though
// isVisible is false, and stops counting after hide(). IsOwnEnabled ignores the parent too:
// disabling only the parent leaves it true, and a disabled child stays false after the parent is
// enabled again.
TEST(VisibilityTest, ShownMeansTheControlsOwnFlag) {
  QWidget parent; // never shown
  auto* child = new QWidget(&parent);
  EXPECT_TRUE(IsShown(child));
  EXPECT_FALSE(child->isVisible());
  child->hide();
  EXPECT_FALSE(IsShown(child));

  parent.setEnabled(false);
  EXPECT_TRUE(IsOwnEnabled(child));
  child->setEnabled(false);
  parent.setEnabled(true);
  EXPECT_FALSE(IsOwnEnabled(child));
}

// SetDataText switches a label that was set to rich text back to plain text, so the tag-like text
// is shown as written.
TEST(DataTextTest, DeviceDataIsNeverRenderedAsMarkup) {
  QLabel label;
  label.setTextFormat(Qt::RichText);
  SetDataText(&label, "<img src=x>Group 1");
  EXPECT_EQ(label.textFormat(), Qt::PlainText);
  EXPECT_EQ(label.text().toStdString(), "<img src=x>Group 1");
}

} // namespace
