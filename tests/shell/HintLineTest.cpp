// A page's hint line that may grow over free room above it: it holds a long message whole, its
// bottom beside the page's buttons, and takes its own place again for a short one.
#include "shell/HintLine.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QWidget>

namespace {

class HintLineTest : public testing::Test {
protected:
  HintLineTest() {
    Page.resize(640, 480);
    Label->setWordWrap(true);
    Label->setGeometry(Own);
  }

  // A message of that many sentences.
  static QString Sentences(int count) {
    QStringList said;
    for (int i = 0; i < count; ++i)
      said << QStringLiteral("The module holds a value that this line says whole, sentence %1.").arg(i + 1);
    return said.join(QChar(' '));
  }
  void Show(const QString& text) {
    Hint.Show([text] { return text; }, false);
  }

  QWidget Page;
  QLabel* Label = new QLabel(&Page);
  const QRect Own{10, 400, 300, 34};
  THintLine Hint;
};

TEST_F(HintLineTest, GrowsUpwardsToHoldAMessageWholeAndTakesItsPlaceAgain) {
  constexpr int Tallest = 120;
  Hint.Attach(Label, nullptr, Tallest);

  Show(QStringLiteral("Saved"));
  EXPECT_EQ(Label->geometry(), Own);

  // Taller, its bottom, left and width kept, just as tall as the message needs.
  Show(Sentences(2));
  EXPECT_GT(Label->height(), Own.height());
  EXPECT_LT(Label->height(), Tallest);
  EXPECT_EQ(Label->geometry().bottom(), Own.bottom());
  EXPECT_EQ(Label->x(), Own.x());
  EXPECT_EQ(Label->width(), Own.width());
  EXPECT_GE(Label->contentsRect().height(),
            Label->fontMetrics().boundingRect(Label->contentsRect(), Qt::TextWordWrap, Label->text()).height());
  EXPECT_TRUE(Hint.Holds(Sentences(2)));

  // Never past its tallest: a message longer than that is not held.
  Show(Sentences(12));
  EXPECT_EQ(Label->height(), Tallest);
  EXPECT_EQ(Label->geometry().bottom(), Own.bottom());
  EXPECT_FALSE(Hint.Holds(Sentences(12)));

  Hint.Clear();
  EXPECT_EQ(Label->geometry(), Own);
}

TEST_F(HintLineTest, ALineWithoutRoomKeepsItsPlace) {
  Hint.Attach(Label, nullptr);
  Show(Sentences(3));
  EXPECT_EQ(Label->geometry(), Own);
  EXPECT_FALSE(Hint.Holds(Sentences(3)));
  EXPECT_TRUE(Hint.Holds(QStringLiteral("Saved")));
}

} // namespace
