#include "shell/HintLine.h"

#include "shell/BlockingJob.h"

#include <QLabel>

void THintLine::Attach(QLabel* label, TPageTimer* timer) {
  Label = label;
  Timer = timer;
}

void THintLine::Show(TUiTextWriter text, bool autoHide, int owner) {
  Text = std::move(text);
  Owner = owner;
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
