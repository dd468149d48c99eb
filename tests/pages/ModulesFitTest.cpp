// The modules page's model names in each sample language: the model box of every module of the
// demonstration installation, taken on as the user does, and of every model a new module may
// take, shows the whole name, as wide as the settings column lets it, or its hint gives the
// whole name; a list item's name is whole or cut on purpose with its tool tip. A picture of
// each module goes to the test artefacts (build/tests/pages/artefacts/modules-fit-*.png).
#include "tests/pages/PageFixture.h"

#include "field/Module.h"
#include "field/ModuleModels.h"
#include "pages/commissioning/ModList.h"
#include "pages/commissioning/ModSets.h"
#include "pages/commissioning/Modules.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/Widgets.h"
#include "shellcore/UiTextHandler.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QHelpEvent>
#include <QListWidget>
#include <QToolTip>

#include <string>

namespace {

class ModulesFit : public testsupport::TPageTest, public testing::WithParamInterface<const char*> {
protected:
  ModulesFit() : TPageTest(TResources::AsAtStartUp) {
    MainForm().show();
    QApplication::setActiveWindow(&MainForm());
    // As the settings page does: the language changes while every form is built.
    UiTextHandler().SetLanguage(GetParam(), true);
  }
  ~ModulesFit() override { QToolTip::hideText(); }

  void SetUp() override {
#ifdef __SANITIZE_THREAD__
    // Pictures are not painted under ThreadSanitizer (see TextFitTest.cpp).
    GTEST_SKIP() << "pictures are not painted under ThreadSanitizer";
#endif
  }

  // The hint the box shows where the user rests the mouse on it; "" when none.
  static QString HintOf(TComboBox* box) {
    QToolTip::hideText();
    QHelpEvent event(QEvent::ToolTip, box->rect().center(), box->mapToGlobal(box->rect().center()));
    QApplication::sendEvent(box, &event);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
  }

  // The model box shows the name whole. It ends where the column's boxes end and leaves its
  // label's text clear; where it cannot be wider, having reached that text, its hint gives the
  // name whole.
  void ExpectModelNameWhole(const QString& name, const std::string& where) {
    TComboBox* box = Page.ModelComboBox;
    const QLabel* label = Page.ModelLabel;
    const int labelTextRight = label->x() + label->fontMetrics().horizontalAdvance(label->text());
    const QWidget* columnBox = Page.LsMeasureComboBox;
    const int columnRight = columnBox->mapTo(box->parentWidget(), QPoint(columnBox->width() - 1, 0)).x();
    EXPECT_EQ(box->currentText(), name) << where;
    EXPECT_EQ(box->geometry().right(), columnRight) << where;
    EXPECT_GT(box->x(), labelTextRight) << where;
    EXPECT_LE(label->geometry().right(), box->x()) << where;
    if (box->IsTextCut()) {
      EXPECT_LE(box->x(), labelTextRight + 16) << where << ": the box could be wider for " << name.toStdString();
      EXPECT_EQ(HintOf(box), name) << where;
    }
  }

  // The list item's name: whole, or cut with "…" and whole in its tool tip.
  static void ExpectItemNameWhole(const QLabel* label, const QString& name, const std::string& where) {
    if (label->text() != name) {
      EXPECT_TRUE(label->text().endsWith(QChar(0x2026))) << where << ": " << label->text().toStdString();
      EXPECT_EQ(label->toolTip(), name) << where;
    }
  }

  TModulesForm& Page = ModulesForm();
};

// Read -> Continue on the demonstration installation, then each set's modules, each selected
// in the list as the user does.
TEST_P(ModulesFit, EveryModelOfTheDemonstrationInstallationIsNamedWhole) {
  UseDemoInstallation();
  Serve();
  PressMenuButton(MenuForm().UsbImportButton);
  Click(ModuleListForm().findChild<QPushButton*>("UsbImportContinueButton"));
  TModuleSetsForm& sets = ModuleSetsForm();
  ASSERT_EQ(MainForm().CurrentPage(), &sets);
  int modules = 0;
  for (int set = 0; set < sets.ListBox->count(); ++set) {
    MainForm().ShowPage(sets.Scene());
    sets.ListBox->SetItemIndex(set);
    Click(sets.ModulesButton);
    ASSERT_EQ(MainForm().CurrentPage(), &Page);
    for (int row = 0; row < Page.ListBox->count(); ++row, ++modules) {
      const std::string where = std::string(GetParam()) + "-" + std::to_string(set) + "-" + std::to_string(row);
      Page.ListBox->SetItemIndex(row);
      QCoreApplication::processEvents(); // pending layouts and polish, before the check and the grab
      const TModule* module = TModulesForm::ItemModule(Page.ListBox->item(row));
      const QString name = QString::fromStdString(module->GetDisplayName());
      // A model not offered to a new module (a universal module's, a display's) is not chosen.
      ExpectModelNameWhole(module->GetModel()->Selectable >= 0 ? name : QString(), where);
      ExpectItemNameWhole(Page.ListBox->itemWidget(Page.ListBox->item(row))->findChild<QLabel*>("name"), name, where);
      EXPECT_TRUE(SaveGrab(MainForm(), "modules-fit-" + where + ".png"));
    }
  }
  EXPECT_EQ(modules, 13);
}

// A new module offline: the box, chosen through with the keyboard, names each offered model
// whole.
TEST_P(ModulesFit, EveryModelANewModuleMayTakeIsNamedWhole) {
  TModuleSet* set = AddSet(11, "Feeders");
  Page.Prepare(set, false);
  MainForm().ShowPage(Page.Scene());
  ASSERT_TRUE(Page.AddListBoxItem->isEnabled());
  Page.AddListBoxItem->trigger();
  TComboBox* box = Page.ModelComboBox;
  ASSERT_TRUE(box->isEnabled());
  ASSERT_EQ(box->currentIndex(), 0);
  box->setFocus();
  for (int item = 0; item < box->count(); ++item) {
    if (item > 0)
      QTest::keyClick(box, Qt::Key_Down);
    ASSERT_EQ(box->currentIndex(), item);
    ExpectModelNameWhole(box->itemText(item), std::string(GetParam()) + " item " + std::to_string(item));
  }
  EXPECT_TRUE(SaveGrab(MainForm(), std::string("modules-fit-") + GetParam() + "-new-module.png"));
}

INSTANTIATE_TEST_SUITE_P(SampleLanguages, ModulesFit, testing::Values("en-EN", "fr-FR", "it-IT"),
                         [](const testing::TestParamInfo<const char*>& info) {
                           return std::string(info.param).substr(0, 2);
                         });

} // namespace
