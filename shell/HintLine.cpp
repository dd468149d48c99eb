/*
 * Keeps a page's message as a text writer and puts it into a label. It marks the label as warning
 * or success, starts or stops the hide timer, and, where the label may grow, resizes it upwards to
 * fit. Put is the one path for Show, Warn and Clear; Rewrite redraws the kept writer.
 */
#include "shell/HintLine.h"

#include "shell/BlockingJob.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStyle>

#include <algorithm>
#include <limits>

void THintLine::Attach(QLabel* label, TPageTimer* timer, int tallest) {
  Label = label;
  Timer = timer;
  Own = label ? label->geometry() : QRect();
  Tallest = tallest;
}

void THintLine::Put(TUiTextWriter text, bool autoHide, int owner, bool warning) {
  Text = std::move(text);
  Owner = owner;
  if (Label) {
    const QString kind = QLatin1String(warning ? "warning" : "success");
    // A style sheet reads a dynamic property only on polish, so the label is repolished, and only
    // when the kind changes.
    if (Label->property("hintKind").toString() != kind) {
      Label->setProperty("hintKind", kind);
      Label->style()->unpolish(Label);
      Label->style()->polish(Label);
    }
  }
  if (Timer) {
    // An empty message, or one without autoHide, stops the timer, so a tick started for an earlier
    // message can't clear it.
    if (Text && autoHide)
      Timer->Start();
    else
      Timer->Stop();
  }
  Rewrite();
}

void THintLine::Rewrite() {
  if (!Label)
    return;
  const QString text = Text ? Text() : QString();
  Label->setText(text);
  if (Tallest > Own.height()) {
    const int height = std::clamp(HeightFor(text), Own.height(), Tallest);
    // The bottom stays put: with y 100, height 20 and tallest 60, a text needing 45 gives y 75 and
    // height 45.
    Label->setGeometry(Own.x(), Own.y() + Own.height() - height, Own.width(), height);
  }
}

int THintLine::HeightFor(const QString& text) const {
  Label->ensurePolished();
  // What the label's frame and margins take of its height and width.
  const QRect room = Label->contentsRect();
  const int frame = Label->height() - room.height() + 2 * Label->margin();
  const int width = room.width() - 2 * (std::max(Label->indent(), 0) + Label->margin());
  const QRect needs = Label->fontMetrics().boundingRect(QRect(0, 0, width, 100000),
                                                        Label->wordWrap() ? Qt::TextWordWrap : 0, text);
  // A word wider than the line is never held whole.
  return needs.width() <= width ? needs.height() + frame : std::numeric_limits<int>::max();
}

bool THintLine::Holds(const QString& text) const {
  return !Label || HeightFor(text) <= (Tallest > Own.height() ? Tallest : Label->height());
}
