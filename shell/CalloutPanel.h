#pragma once
// A panel with an arrow on its top or bottom edge that points at what it tells about (the
// grid view's set details, the module list's help). Its colours come from the style sheet
// (qproperty-FillColor, qproperty-BorderColor).
#include <QColor>
#include <QFrame>

class TCalloutPanel : public QFrame {
  Q_OBJECT
  Q_PROPERTY(QColor FillColor MEMBER FillColor)
  Q_PROPERTY(QColor BorderColor MEMBER BorderColor)

public:
  static constexpr int ArrowWidth = 20, ArrowLength = 10;
  explicit TCalloutPanel(QWidget* parent);

  // The arrow on the top edge (the panel below what it points at) or on the bottom edge, its
  // tip at x (panel coordinates).
  void SetArrow(bool onTop, int x);
  bool ArrowOnTop() const { return OnTop; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  bool OnTop = true;
  int ArrowX = 0;
  QColor FillColor{Qt::white};
  QColor BorderColor{Qt::gray};
};
