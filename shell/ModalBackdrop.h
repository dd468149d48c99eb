#pragma once
// While a modal dialog is open, the window below it is dimmed and the dialog casts a soft shadow
// on it, so that a box with the page's own colours never blends into the page. The window
// draws both itself: they show alike with or without a compositing window manager, and off
// screen.
#include <QColor>
#include <QPointer>
#include <QWidget>

// The colour laid over the window under a modal dialog.
QColor BackdropDimColour();

class TModalBackdrop : public QWidget {
public:
  // Covers the window of the dialog's parent for the backdrop's lifetime; a dialog without a
  // parent gets none.
  explicit TModalBackdrop(QWidget* dialog);

protected:
  void paintEvent(QPaintEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // The part of the window the dialog shows, in the backdrop's coordinates.
  QRect ShownArea() const;

  QPointer<QWidget> Dialog;
};
