#include "shell/ModalBackdrop.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>

namespace {

// How far the shadow reaches beyond the dialog, and how far it falls to the right and below.
constexpr int ShadowReach = 12;
constexpr QPoint ShadowOffset{3, 5};
// The page under the dialog, dimmed; each ring of the shadow adds a little more.
const QColor DimColour{0, 0, 0, 56};
constexpr int RingAlpha = 11;

QWidget* ParentWindow(const QWidget* dialog) {
  return dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
}

} // namespace

QColor BackdropDimColour() { return DimColour; }

TModalBackdrop::TModalBackdrop(QWidget* dialog) : QWidget(ParentWindow(dialog)), Dialog(dialog) {
  setObjectName("ModalBackdrop");
  QWidget* window = parentWidget();
  if (!window)
    return;
  setAttribute(Qt::WA_TransparentForMouseEvents);
  setGeometry(window->rect());
  window->installEventFilter(this);
  dialog->installEventFilter(this);
  raise();
  show();
}

bool TModalBackdrop::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
  case QEvent::Resize:
    if (watched == parentWidget())
      setGeometry(parentWidget()->rect());
    update();
    break;
  case QEvent::Move:
  case QEvent::Show:
  case QEvent::Hide:
    update();
    break;
  default:
    break;
  }
  return QWidget::eventFilter(watched, event);
}

QRect TModalBackdrop::ShownArea() const {
  // A dialog with a mask shows only the masked part (its frame, if any, is not drawn).
  if (const QRegion mask = Dialog->mask(); !mask.isEmpty())
    return {mapFromGlobal(Dialog->mapToGlobal(mask.boundingRect().topLeft())), mask.boundingRect().size()};
  return {mapFromGlobal(Dialog->frameGeometry().topLeft()), Dialog->frameGeometry().size()};
}

void TModalBackdrop::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  painter.fillRect(rect(), BackdropDimColour());
  if (!Dialog || !Dialog->isVisible())
    return;
  // Rings from the widest in, each adding to the ones outside it: a shadow that darkens towards
  // the dialog's edge.
  const QRect dialog = ShownArea();
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(QColor(0, 0, 0, RingAlpha));
  for (int ring = ShadowReach; ring > 0; --ring)
    painter.drawRoundedRect(dialog.translated(ShadowOffset).adjusted(-ring, -ring, ring, ring), ring, ring);
}
