// A modal box over a page dims the page and casts a shadow on it, so that a box with the page's
// own colours stands out from it; pictures of each box over a page, in English and French.
#include "tests/pages/PageFixture.h"

#include "pages/commissioning/IntfAddr.h"
#include "pages/commissioning/ModSets.h"
#include "pages/updates/PrjReprt.h"
#include "shell/top/Main.h"
#include "shell/top/Menu.h"
#include "shell/MessageBox.h"
#include "shell/ModalBackdrop.h"
#include "shellcore/UiTextHandler.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

namespace {

class ModalBackdropTest : public testsupport::TPageTest {
protected:
  ModalBackdropTest() : TPageTest(TResources::AsAtStartUp) {}
  ~ModalBackdropTest() override { UiTextHandler().SetLanguage("en-EN", true); }

  // Shows a dialog of the program over the main window, as ShowModal places it.
  static QDialog* ShowOverMainWindow(QDialog& dialog) {
    dialog.setParent(&MainForm(), dialog.windowFlags());
    dialog.show();
    return &dialog;
  }
  static int Lightness(const QImage& picture, QPoint at) { return QColor(picture.pixel(at)).lightness(); }
};

TEST_F(ModalBackdropTest, TheBoxCastsAShadowOnTheDimmedPage) {
  AddSet(1, "Main switchboard", {0x4101});
  ModuleSetsForm().Prepare(false);
  MainForm().ShowPage(ModuleSetsForm().Scene());
  MainForm().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&MainForm()));
  struct TCase {
    const char* Name;
    std::function<QDialog*()> Open; // the dialog, shown over the main window
    std::function<void(QDialog*)> Close;
  };
  const TCase cases[] = {
      {"messagebox",
       [] {
         auto* box = new TMessageBoxForm(&MainForm(), mtConfirmation, mbYes | mbNo | mbCancel, "Ovra",
                                         "Save the changes to the module group?");
         box->show();
         return box;
       },
       [](QDialog* box) { delete box; }},
      {"intfaddr", [] { return ShowOverMainWindow(InterfaceAddressForm()); }, [](QDialog* dialog) { dialog->hide(); }},
      // Its window is larger than the panel it shows (a mask cuts the margin away).
      {"report", [] { return ShowOverMainWindow(ProjectReportForm()); }, [](QDialog* dialog) { dialog->hide(); }},
  };
  for (const char* language : {"en-EN", "fr-FR"}) {
    UiTextHandler().SetLanguage(language, true);
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + " " + language);
      QDialog* dialog = c.Open();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
      const QImage plain = GrabOverWindow(*dialog);
      QImage shadowed;
      {
        const TModalBackdrop backdrop(dialog);
        shadowed = GrabOverWindow(*dialog);
      }
      // Beside the dialog's right and bottom edges the page is clearly darker than without the
      // backdrop, more so than far from the dialog; the dialog itself is drawn as it was.
      const QRect shown = dialog->mask().isEmpty() ? dialog->rect() : dialog->mask().boundingRect();
      const QRect at(MainForm().mapFromGlobal(dialog->mapToGlobal(shown.topLeft())), shown.size());
      const QPoint right(at.right() + 4, at.center().y()), below(at.center().x(), at.bottom() + 5);
      const QPoint far(8, MainForm().height() - 8), inside = at.center();
      for (const QPoint& edge : {right, below}) {
        EXPECT_LT(Lightness(shadowed, edge), Lightness(plain, edge) - 40) << edge.x() << "," << edge.y();
        EXPECT_LT(Lightness(shadowed, edge), Lightness(shadowed, far) - 10) << edge.x() << "," << edge.y();
      }
      EXPECT_LT(Lightness(shadowed, far), Lightness(plain, far));
      EXPECT_EQ(shadowed.pixel(inside), plain.pixel(inside));
      {
        const TModalBackdrop backdrop(dialog);
        EXPECT_TRUE(SaveArtefact(GrabOverWindow(*dialog), std::string("backdrop-") + c.Name + "-" + language + ".png"));
      }
      c.Close(dialog);
    }
  }
  // Gone with the dialog's end: the page shows as before.
  EXPECT_EQ(MainForm().findChild<QWidget*>("ModalBackdrop"), nullptr);
}

// A file dialog dims the window it opens from, as every other dialog does: the page under the
// export (the same dialog serves the save question at close), the report dialog under its save.
TEST_F(ModalBackdropTest, AFileDialogDimsTheWindowItOpensFrom) {
  AddSet(1, "Main switchboard", {0x4101});
  ModuleSetsForm().Prepare(false);
  MainForm().show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&MainForm()));
  TProjectReportForm& report = ProjectReportForm();
  struct TCase {
    const char* Name;
    QWidget* Below;                                  // the window the dialog opens from
    std::function<QPoint()> Far;                     // a point of that window away from the dialog
    std::function<void(const std::function<void()>&)> Open; // runs `ready` right before the click
  };
  const TCase cases[] = {
      {"export", &MainForm(), [] { return QPoint(8, MainForm().height() - 8); },
       [](const std::function<void()>& ready) {
         MainForm().ShowHomePage();
         MenuForm().TabControl->SetItemIndex(1);
         ready();
         Click(MenuForm().FileExportButton);
       }},
      {"report-save", &report, [&] { return report.PlantNameLabel->mapTo(&report, QPoint(4, 4)); },
       [&](const std::function<void()>& ready) {
         MainForm().ShowPage(ModuleSetsForm().Scene());
         QTimer::singleShot(0, &report, [&] {
           ready();
           Click(report.GenerateButton);
           report.reject();
         });
         Click(ModuleSetsForm().ReportButton);
       }},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    bool seen = false;
    QImage before;
    QTimer watch;
    watch.setInterval(5);
    QObject::connect(&watch, &QTimer::timeout, [&] {
      auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
      if (seen || !dialog || !dialog->isVisible())
        return;
      seen = true;
      const QWidget* backdrop = c.Below->findChild<QWidget*>("ModalBackdrop", Qt::FindDirectChildrenOnly);
      EXPECT_TRUE(backdrop && backdrop->isVisible());
      const QImage dimmed = c.Below->grab().toImage();
      const QPoint far = c.Far();
      EXPECT_LT(Lightness(dimmed, far), Lightness(before, far) - 10) << far.x() << "," << far.y();
      EXPECT_TRUE(SaveArtefact(GrabOverWindow(*dialog), std::string("backdrop-file-") + c.Name + ".png"));
      dialog->reject();
    });
    watch.start();
    c.Open([&] {
      QCoreApplication::processEvents(); // pending layouts and polish, before the grab
      before = c.Below->grab().toImage();
    });
    watch.stop();
    EXPECT_TRUE(seen);
    EXPECT_EQ(c.Below->findChild<QWidget*>("ModalBackdrop", Qt::FindDirectChildrenOnly), nullptr);
  }
  EXPECT_EQ(MainForm().findChild<QWidget*>("ModalBackdrop"), nullptr);
}

} // namespace
