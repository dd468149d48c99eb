#include "shell/Widgets.h"

#include "shell/ExceptionGuard.h"

void RunUserHandler(const std::function<void()>& handler) {
  if (handler)
    GuardEntry(handler);
}

void SetDataText(QLabel* label, std::string_view text) {
  label->setTextFormat(Qt::PlainText);
  label->setText(ToQString(text));
}

TDataLabel::TDataLabel(QWidget* parent) : QLabel(parent) { setTextFormat(Qt::PlainText); }

TCheckBox::TCheckBox(QWidget* parent) : QCheckBox(parent) {
  connect(this, &QCheckBox::clicked, this, [this] { RunUserHandler(OnClick); });
}

void TCheckBox::nextCheckState() {
  if (AutoToggle)
    QCheckBox::nextCheckState();
}
