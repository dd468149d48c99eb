#include "shell/HintLine.h"

#include "shell/BlockingJob.h"

#include <QLabel>
#include <QStyle>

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
