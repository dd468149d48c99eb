#include "shell/HintLine.h"

#include "shell/BlockingJob.h"

#include <QFontMetrics>
#include <QLabel>
#include <QStyle>

#include <algorithm>

void THintLine::Attach(QLabel* label, TPageTimer* timer) {
  Label = label;
  Timer = timer;
}

void THintLine::Put(TUiTextWriter text, bool autoHide, int owner, bool warning) {
  Text = std::move(text);
  Owner = owner;
  if (Label) {
    const QString kind = QLatin1String(warning ? "warning" : "success");
    if (Label->property("hintKind").toString() != kind) {
      Label->setProperty("hintKind", kind);
      Label->style()->unpolish(Label);
      Label->style()->polish(Label);
    }
  }
  if (Timer) {
    if (Text && autoHide)
      Timer->Start();
    else
      Timer->Stop();
  }
  Rewrite();
}

void THintLine::Rewrite() {
  if (Label)
    Label->setText(Text ? Text() : QString());
}

bool THintLine::Holds(const QString& text) const {
  if (!Label)
    return true;
  Label->ensurePolished();
  const QRect room = Label->contentsRect();
  const int width = room.width() - 2 * (std::max(Label->indent(), 0) + Label->margin());
  const QRect needs = Label->fontMetrics().boundingRect(QRect(0, 0, width, 100000),
                                                        Label->wordWrap() ? Qt::TextWordWrap : 0, text);
  return needs.width() <= width && needs.height() <= room.height() - 2 * Label->margin();
}
