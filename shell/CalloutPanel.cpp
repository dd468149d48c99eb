/*
 * Paints a rounded panel and a triangular arrow on its top or bottom edge, joined into one
 * outline.
 */
#include "shell/CalloutPanel.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

TCalloutPanel::TCalloutPanel(QWidget* parent) : QFrame(parent) {}

void TCalloutPanel::SetArrow(bool onTop, int x) {
  OnTop = onTop;
  // Keeps the tip at least ArrowWidth from either side, so the base, half that wide each way,
  // stays off the panel's ends.
  ArrowX = std::clamp(x, ArrowWidth, width() - ArrowWidth);
  update();
}

void TCalloutPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The box leaves ArrowLength free on the arrow's side; half-pixel insets put the one-pixel pen
  // on pixel centres.
  const QRectF box = QRectF(rect()).adjusted(0.5, OnTop ? ArrowLength + 0.5 : 0.5, -0.5, OnTop ? -0.5 : -ArrowLength - 0.5);
  QPainterPath path;
  path.addRoundedRect(box, 6, 6);
  QPainterPath arrow;
  const double edge = OnTop ? box.top() : box.bottom();
  const double tip = OnTop ? 0.5 : height() - 0.5;
  // The base sits one pixel inside the box, so the united outline has no seam.
  arrow.moveTo(ArrowX - ArrowWidth / 2.0, edge + (OnTop ? 1 : -1));
  arrow.lineTo(ArrowX, tip);
  arrow.lineTo(ArrowX + ArrowWidth / 2.0, edge + (OnTop ? 1 : -1));
  arrow.closeSubpath();
  path = path.united(arrow);
  painter.setPen(QPen(BorderColor, 1));
  painter.setBrush(FillColor);
  painter.drawPath(path);
}
