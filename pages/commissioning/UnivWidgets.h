#pragma once
// The building blocks of the universal-module windows (the three configuration dialogs and
// the description box): the frame with its caption and close button, clickable coloured
// backgrounds, LEDs, icons drawn from named path objects, and the panels in the shapes of the
// built-in universal styles. A panel's parts are child objects named as the style names them
// ("background", "text", "configradiobutton", "led1", ...), found with Part.
#include "shell/PageForm.h"

#include <QFrame>
#include <QPainterPath>

#include <cstdint>
#include <functional>
#include <string_view>

class QLabel;
class QPushButton;
class QRadioButton;

namespace univ {

QColor ArgbColour(uint32_t argb);
// The solid colour of a brush of the universal style object; transparent when it has none.
QColor StyleColour(std::string_view name);

// A panel part by name, or null when the panel has none (a missing optional part is skipped).
template <class T = QWidget>
T* Part(const QObject* panel, const char* name) {
  return panel->findChild<T*>(name);
}

// A coloured area that reports clicks; its colour is its "solidColour".
class TClickFrame : public QFrame {
public:
  explicit TClickFrame(QWidget* parent, const char* name);
  std::function<void()> OnClick;
  void SetSolidColour(const QColor& colour);
  QColor SolidColour() const { return Colour; }

protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void paintEvent(QPaintEvent* event) override;

private:
  QColor Colour = Qt::transparent;
};

// An LED: off (a ring), on (a disc) or flashing (a disc with rays), in its fill colour.
class TUnivLed : public QWidget {
public:
  explicit TUnivLed(QWidget* parent, const char* name);
  void SetShape(int ledStyle);
  void SetFill(const QColor& fill);
  int Shape() const { return LedStyle; }
  QColor Fill() const { return FillColour; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  int LedStyle = 1;
  QColor FillColour = Qt::gray;
};

// The drawings of the icons.
enum TIconDrawing : int {
  idInputs, idBreaker, idContactor, idPosition, idSpring, idDefault, idTripped, idCommand,
  idImpulsive, idHold, idOneWidth, idTwoWidths, idOtherContactor, idPeakTariff, idNoHandle, idHandle
};
// A named drawing of the form ("GenericInputPathObject") that icons take as their resource.
class TUnivPathObject : public QObject {
public:
  TUnivPathObject(QObject* owner, const char* name, QPainterPath path);
  QPainterPath Path;
};
QPainterPath IconPath(TIconDrawing drawing);
// The drawing of a generic command of the relay-option word: relays 1 and 2, each open or
// closed, tied for a locked pair, with a pulse for impulsive commands.
QPainterPath GenericCommandPath(uint16_t word);

// An icon: the drawing of its path object fitted into it, in white lines.
class TUnivIcon : public QWidget {
public:
  explicit TUnivIcon(QWidget* parent, const char* name);
  void SetResource(const TUnivPathObject* resource);
  const TUnivPathObject* Resource() const { return PathResource; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  const TUnivPathObject* PathResource = nullptr;
};

// A text turned by -90 degrees.
class TVerticalText : public QWidget {
public:
  explicit TVerticalText(QWidget* parent, const char* name);
  void SetText(const QString& text);
  QString Text() const { return TextValue; }

protected:
  void paintEvent(QPaintEvent* event) override;

private:
  QString TextValue;
};

// The shapes of the panels of the built-in style.
enum TPanelStyle : int { psCategory, psSimple, psCommand, psState, psConfigurable };
// A panel of the style at the geometry, named; its parts are its named children.
QFrame* AddPanel(QWidget* parent, const char* name, const QRect& geometry, TPanelStyle style);
// A question-mark icon whose tooltip is the hint text.
QLabel* AddHintIcon(QWidget* parent, const char* name, const QRect& geometry);

// The frame of every universal window: a borderless dialog of the size whose "Background"
// (style "RootHudWindowStyle", padding 15) holds the bound "caption" and "closebutton".
class TUnivFormBase : public TDialogForm {
public:
  TUnivFormBase(const char* name, QSize size);

  QFrame* Background;
  QLabel* CaptionLabel;
  QPushButton* CloseButton;

protected:
  static constexpr int Padding = 15;
  // Closes with Cancel.
  void CloseButtonClick();
};

} // namespace univ
