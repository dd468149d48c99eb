/*
 * Builds the custom-painted widgets and the panel layouts used by the universal-module windows.
 * Colours come from ARGB words or from named style brushes. TClickFrame paints a rounded fill and
 * runs OnClick. TUnivLed paints one of three LED shapes. TUnivIcon scales a TUnivPathObject's
 * path, drawn by IconPath or GenericCommandPath in a 24 by 24 box, to fit itself. AddPanel
 * assembles child widgets with fixed object names and geometry derived from the panel size, so
 * callers find the parts by name afterwards. TUnivFormBase gives each window a frameless
 * fixed-size dialog whose close button cancels.
 */
#include "pages/commissioning/UnivWidgets.h"

#include "pages/commissioning/UnivTables.h"
#include "shell/ExceptionGuard.h"
#include "shell/MessageBox.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include <cmath>

namespace univ {

// Reads alpha from the top byte, then red, green and blue. For example, 0x80FF0000 gives red 255,
// green 0, blue 0 and alpha 128.
QColor ArgbColour(uint32_t argb) {
  // The alpha needs no mask, because shifting a 32-bit unsigned value right by 24 leaves at most 8
  // bits.
  return QColor::fromRgb(static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF),
                         static_cast<int>(argb & 0xFF), static_cast<int>(argb >> 24));
}

QColor StyleColour(std::string_view name) {
  const std::optional<uint32_t> argb = StyleBrush(name);
  // With no brush value the result is fully transparent, so painting with it shows nothing rather
  // than a default black.
  return argb ? ArgbColour(*argb) : QColor(Qt::transparent);
}

// The object name is what Part and findChild use to locate this frame inside its panel.
TClickFrame::TClickFrame(QWidget* parent, const char* name) : QFrame(parent) { setObjectName(name); }

// Only stores the colour and schedules a repaint; the new fill appears at the next paintEvent.
void TClickFrame::SetSolidColour(const QColor& colour) {
  Colour = colour;
  update();
}

void TClickFrame::mouseReleaseEvent(QMouseEvent* event) {
  // The base handler runs first. OnClick then runs only for a left-button release still inside the
  // frame, so pressing and dragging out gives no click, and an empty OnClick is skipped.
  QFrame::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && OnClick)
    RunUserHandler(OnClick);
}

void TClickFrame::paintEvent(QPaintEvent* event) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(Colour);
  // The fill is drawn before the base QFrame painting, so any frame lines land on top of it;
  // outline is off and corner radius is 6.
  painter.drawRoundedRect(QRectF(rect()), 6, 6);
  QFrame::paintEvent(event);
}

TUnivLed::TUnivLed(QWidget* parent, const char* name) : QWidget(parent) {
  setObjectName(name);
  // The fixed 16 by 16 size puts the centre at (8, 8), which leaves room for the longest ray,
  // reaching radius 7.5.
  setFixedSize(16, 16);
}

void TUnivLed::SetShape(int ledStyle) {
  // Compared against lsOff and lsBlink when painting; any other value draws the plain solid disc.
  LedStyle = ledStyle;
  update();
}

void TUnivLed::SetFill(const QColor& fill) {
  FillColour = fill;
  update();
}

void TUnivLed::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QPointF centre = QRectF(rect()).center();
  // Off is a 4.5-radius ring with a 1.5-wide pen and no fill, returning before the solid-disc
  // drawing below.
  if (LedStyle == lsOff) {
    painter.setPen(QPen(FillColour, 1.5));
    painter.setBrush(Qt::NoBrush);
    painter.drawEllipse(centre, 4.5, 4.5);
    return;
  }
  painter.setPen(Qt::NoPen);
  painter.setBrush(FillColour);
  // A blinking LED uses a smaller disc (radius 4 instead of 5.5) so its rays have room outside it.
  painter.drawEllipse(centre, LedStyle == lsBlink ? 4.0 : 5.5, LedStyle == lsBlink ? 4.0 : 5.5);
  if (LedStyle == lsBlink) {
    painter.setPen(QPen(FillColour, 1.5));
    // Eight rays 45 degrees apart, each from radius 5.5 to 7.5. For example, i = 2 gives angle
    // pi/2 and a ray from (8, 13.5) down to (8, 15.5).
    for (int i = 0; i < 8; ++i) {
      const double angle = i * M_PI / 4;
      painter.drawLine(centre + QPointF(5.5 * std::cos(angle), 5.5 * std::sin(angle)),
                       centre + QPointF(7.5 * std::cos(angle), 7.5 * std::sin(angle)));
    }
  }
}

// The path is taken by value and moved into Path; the owner, as QObject parent, deletes this
// object along with itself.
TUnivPathObject::TUnivPathObject(QObject* owner, const char* name, QPainterPath path)
    : QObject(owner), Path(std::move(path)) {
  setObjectName(name);
}

namespace {

// An open or closed contact from (x, top) down to (x, bottom).
void AddContact(QPainterPath& path, double x, double top, double bottom, bool closed) {
  // Draws the upper wire down to 3 above the middle and the lower wire up from 3 below it, then a
  // blade from the lower end. Closed, the blade goes straight up to middle - 4, bridging the gap;
  // open, it slants 5 to the left. For top 2 and bottom 22 the middle is 12, and an open blade
  // runs from (x, 15) to (x - 5, 8).
  const double middle = (top + bottom) / 2;
  path.moveTo(x, top);
  path.lineTo(x, middle - 3);
  path.moveTo(x, middle + 3);
  path.lineTo(x, bottom);
  path.moveTo(x, middle + 3);
  path.lineTo(closed ? x : x - 5, middle - 4);
}

void AddBox(QPainterPath& path, double x, double y, double w, double h) { path.addRect(x, y, w, h); }

} // namespace

// Every case draws in the 24 by 24 box that TUnivIcon scales; a value outside the enumeration
// matches no case and yields an empty path.
QPainterPath IconPath(TIconDrawing drawing) {
  QPainterPath path;
  switch (drawing) {
  case idInputs: // three contacts to a common line
    // Contacts at x 5, 12 and 19, joined along y 18, with a lead down from the middle one.
    for (int i = 0; i < 3; ++i)
      AddContact(path, 5 + i * 7, 2, 18, false);
    path.moveTo(5, 18);
    path.lineTo(19, 18);
    path.moveTo(12, 18);
    path.lineTo(12, 22);
    break;
  case idBreaker: // a breaker: contact with a cross
    AddContact(path, 12, 2, 22, false);
    path.moveTo(10, 6);
    path.lineTo(14, 10);
    path.moveTo(14, 6);
    path.lineTo(10, 10);
    break;
  case idContactor: // a contactor: contact and coil
    AddContact(path, 7, 2, 22, false);
    AddBox(path, 13, 8, 8, 8);
    path.moveTo(9, 12);
    path.lineTo(13, 12);
    break;
  case idPosition: // a draw-out breaker: box with arrows
    AddBox(path, 6, 6, 12, 12);
    path.moveTo(2, 12);
    path.lineTo(6, 12);
    path.moveTo(18, 12);
    path.lineTo(22, 12);
    path.moveTo(20, 10);
    path.lineTo(22, 12);
    path.lineTo(20, 14);
    break;
  case idSpring: // a spring
    path.moveTo(12, 2);
    // Zigzag points at y 5, 8.5, 12, 15.5 and 19, alternating x 18, 6, 18, 6, 18, before closing
    // at the bottom centre.
    for (int i = 0; i < 5; ++i) {
      path.lineTo(i % 2 ? 6 : 18, 5 + i * 3.5);
    }
    path.lineTo(12, 22);
    break;
  case idDefault: // a circular arrow
    // The arc starts at 60 degrees and sweeps 300 degrees counter-clockwise, leaving the 0 to 60
    // degree sector open.
    path.arcMoveTo(4, 4, 16, 16, 60);
    path.arcTo(4, 4, 16, 16, 60, 300);
    path.moveTo(16, 3);
    path.lineTo(16, 7);
    path.lineTo(20, 7);
    break;
  case idTripped: // a lightning arrow
    path.moveTo(14, 2);
    path.lineTo(8, 13);
    path.lineTo(15, 13);
    path.lineTo(10, 22);
    break;
  case idCommand: // a relay coil with a contact
    AddBox(path, 3, 8, 8, 8);
    AddContact(path, 17, 2, 22, true);
    path.moveTo(11, 12);
    path.lineTo(15, 12);
    break;
  case idImpulsive: // a pulse
    path.moveTo(2, 18);
    path.lineTo(9, 18);
    path.lineTo(9, 6);
    path.lineTo(15, 6);
    path.lineTo(15, 18);
    path.lineTo(22, 18);
    break;
  case idHold: // a step
    path.moveTo(2, 18);
    path.lineTo(9, 18);
    path.lineTo(9, 6);
    path.lineTo(22, 6);
    break;
  case idOneWidth:
    AddBox(path, 8, 3, 8, 18);
    break;
  case idTwoWidths:
    AddBox(path, 4, 3, 8, 18);
    AddBox(path, 12, 3, 8, 18);
    break;
  case idOtherContactor:
    AddContact(path, 12, 2, 22, false);
    break;
  case idPeakTariff: // a clock
    path.addEllipse(3, 3, 18, 18);
    path.moveTo(12, 12);
    path.lineTo(12, 6);
    path.moveTo(12, 12);
    path.lineTo(16, 14);
    break;
  case idNoHandle:
    AddBox(path, 6, 6, 12, 16);
    break;
  case idHandle:
    AddBox(path, 6, 6, 12, 16);
    path.moveTo(12, 14);
    path.lineTo(12, 2);
    path.lineTo(16, 2);
    break;
  }
  return path;
}

// Each contact is drawn closed when RelayOptionSet reports its relay option in word. The relation
// option adds a bar across both contacts at their middle height, y 12. The command option adds a
// pulse at the bottom left.
QPainterPath GenericCommandPath(uint16_t word) {
  QPainterPath path;
  AddContact(path, 8, 4, 20, RelayOptionSet(word, roRelay1));
  AddContact(path, 18, 4, 20, RelayOptionSet(word, roRelay2));
  if (RelayOptionSet(word, roRelaysRelation)) {
    path.moveTo(5, 12);
    path.lineTo(15, 12);
  }
  if (RelayOptionSet(word, roRelayCommand)) {
    path.moveTo(1, 23);
    path.lineTo(4, 23);
    path.lineTo(4, 21);
    path.lineTo(7, 21);
    path.lineTo(7, 23);
    path.lineTo(10, 23);
  }
  return path;
}

TUnivIcon::TUnivIcon(QWidget* parent, const char* name) : QWidget(parent) { setObjectName(name); }

void TUnivIcon::SetResource(const TUnivPathObject* resource) {
  PathResource = resource;
  update();
}

void TUnivIcon::paintEvent(QPaintEvent*) {
  // Without a resource the widget stays empty.
  if (!PathResource)
    return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  // The drawings are made in a box of 24 x 24.
  const double scale = std::min(width(), height()) / 24.0;
  // Centres the box along the longer side. For a 56 by 40 widget, scale is 40/24, the drawing
  // spans 40 pixels and is shifted 8 pixels right.
  painter.translate((width() - 24 * scale) / 2, (height() - 24 * scale) / 2);
  painter.scale(scale, scale);
  // The pen width is in drawing units, so line thickness grows with the icon.
  painter.setPen(QPen(Qt::white, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.setBrush(Qt::NoBrush);
  painter.drawPath(PathResource->Path);
}

TVerticalText::TVerticalText(QWidget* parent, const char* name) : QWidget(parent) { setObjectName(name); }

void TVerticalText::SetText(const QString& text) {
  TextValue = text;
  update();
}

void TVerticalText::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setFont(font());
  painter.setPen(palette().color(QPalette::WindowText));
  // Moving the origin to the bottom-left and turning by -90 degrees makes the text read upwards.
  // The rectangle swaps width and height because, after rotation, x runs up the widget.
  painter.translate(0, height());
  painter.rotate(-90);
  painter.drawText(QRect(0, 0, height(), width()), Qt::AlignCenter, TextValue);
}

QLabel* AddHintIcon(QWidget* parent, const char* name, const QRect& geometry) {
  // A bold, size-12, centred question mark whose look comes from the named style entry.
  QLabel* hint = AddLabel(parent, name, geometry, TLabelLook().Sized(12, true));
  hint->setText(QStringLiteral("?"));
  hint->setAlignment(Qt::AlignCenter);
  SetStyleLookup(hint, "IconUnivCfgHelp");
  return hint;
}

namespace {

QRadioButton* AddRadioButton(QWidget* parent, const char* name, const QPoint& at) {
  auto* button = new QRadioButton(parent);
  button->setObjectName(name);
  button->move(at);
  // Fixed at 20 by 20 at the given point; only its position varies between panel shapes.
  button->resize(20, 20);
  SetStyleLookup(button, "RadioButtonUnivCfgStyle");
  return button;
}

QPushButton* AddPanelButton(QWidget* parent, const char* name, const QRect& geometry) {
  auto* button = AddControl<QPushButton>(parent, name, geometry);
  // NoFocus keeps a click on the button from taking keyboard focus from other fields.
  button->setFocusPolicy(Qt::NoFocus);
  SetStyleLookup(button, "PathButtonUnivCfgStyle");
  return button;
}

// "textowner" with "text0" (bold) and "text1" below it.
void AddCaption(QWidget* parent, const QRect& geometry) {
  // The height is halved with integer division. A 40-pixel caption puts text0 at y 0 and text1 at
  // y 20, each 20 high; an odd height loses its last pixel.
  auto* owner = new QWidget(parent);
  owner->setObjectName("textowner");
  owner->setGeometry(geometry);
  QLabel* text0 =
      AddLabel(owner, "text0", {0, 0, geometry.width(), geometry.height() / 2}, TLabelLook().Sized(14, true));
  QLabel* text1 = AddLabel(owner, "text1", {0, geometry.height() / 2, geometry.width(), geometry.height() / 2},
                           TLabelLook().Sized(13));
  for (QLabel* text : {text0, text1}) {
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetStyleLookup(text, "LabelUnivCfgPanelTextStyle");
  }
}

// LEDs with their labels in a column at x, from y down, one every `step`.
void AddLedColumn(QWidget* parent, int count, int x, int y, int step, const char* labelFormat) {
  // Names and labels are 1-based, so "R%d" gives R1, R2 beside led1, led2. Each LED sits 26 pixels
  // right of its 24-wide label. With y 20 and step 30, the rows are at 20 and 50.
  for (int i = 1; i <= count; ++i) {
    QLabel* label = AddLabel(parent, qPrintable(QStringLiteral("label%1").arg(i)), {x, y + (i - 1) * step, 24, 16},
                             TLabelLook().Sized(12, true));
    label->setText(QString::asprintf(labelFormat, i));
    SetStyleLookup(label, "LabelUnivCfgPanelTextStyle");
    auto* led = new TUnivLed(parent, qPrintable(QStringLiteral("led%1").arg(i)));
    led->move(x + 26, y + (i - 1) * step);
  }
}

} // namespace

// Child names and geometry depend on the style. A style outside the enumeration returns a bare
// frame with no parts and no style entry.
QFrame* AddPanel(QWidget* parent, const char* name, const QRect& geometry, TPanelStyle style) {
  auto* panel = AddControl<QFrame>(parent, name, geometry);
  const int w = geometry.width();
  const int h = geometry.height();
  switch (style) {
  case psCategory: {
    SetStyleLookup(panel, "PanelUnivCfgCategoryStyle");
    auto* background = new TClickFrame(panel, "background");
    // Leaves 42 pixels under the background for the 34-high select button. For w 160 and h 200,
    // the background is 160 by 158, the icon sits at (52, 82) and the button at y 164.
    background->setGeometry(0, 0, w, h - 42);
    QLabel* text = AddLabel(background, "text", {6, 12, w - 12, 80}, TLabelLook().Sized(16, true));
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    SetStyleLookup(text, "LabelUnivCfgPanelTextStyle");
    (new TUnivIcon(background, "icon"))->setGeometry((w - 56) / 2, h - 42 - 76, 56, 56);
    AddPanelButton(panel, "selectbutton", {0, h - 36, w, 34});
    break;
  }
  case psSimple: {
    SetStyleLookup(panel, "PanelUnivCfgSimpleStyle");
    auto* background = new TClickFrame(panel, "background");
    background->setGeometry(0, 0, w, h);
    QLabel* text = AddLabel(background, "text", {28, 6, w - 34, 40}, TLabelLook().Sized(14, true));
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    SetStyleLookup(text, "LabelUnivCfgPanelTextStyle");
    AddRadioButton(background, "configradiobutton", {6, 8});
    // The icon is at most 48 and shrinks to leave 58 pixels for text and margins. For example, h
    // 100 gives 42.
    const int iconSize = std::min(48, h - 58);
    (new TUnivIcon(background, "icon"))->setGeometry((w - iconSize) / 2, h - iconSize - 8, iconSize, iconSize);
    break;
  }
  case psCommand:
  case psState: {
    // Command and state panels share one layout and differ in style name and LED column. The
    // caption leaves 64 pixels on the right, where the LEDs start at w - 56.
    SetStyleLookup(panel, style == psCommand ? "PanelUnivCfgCommandStyle" : "PanelUnivCfgStateStyle");
    auto* background = new TClickFrame(panel, "background");
    background->setGeometry(0, 0, w, h - 36);
    AddRadioButton(background, "configradiobutton", {8, 10});
    AddCaption(background, {34, 10, w - 34 - 64, h - 36 - 20});
    if (style == psCommand) {
      AddLedColumn(background, 2, w - 56, 20, 30, "R%d");
    } else {
      // State panels get LedCount LEDs labelled X1 upwards, at a tighter 26-pixel step, plus a
      // replica label under the caption.
      AddLedColumn(background, LedCount, w - 56, 14, 26, "X%d");
      QLabel* replica = AddLabel(background, "replica", {34, h - 36 - 24, 120, 18}, TLabelLook().Sized(12, true));
      SetStyleLookup(replica, "LabelUnivCfgPanelTextStyle");
    }
    AddPanelButton(panel, "aboutbutton", {0, h - 32, w, 30});
    break;
  }
  case psConfigurable: {
    SetStyleLookup(panel, "PanelUnivCfgConfigurableStyle");
    auto* background = new TClickFrame(panel, "background");
    background->setGeometry(0, 0, w, h);
    QLabel* text = AddLabel(background, "text", {10, 10, w - 20, 44}, TLabelLook().Sized(14, true));
    text->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    text->setWordWrap(true);
    SetStyleLookup(text, "LabelUnivCfgPanelTextStyle");
    // Two LEDs near the bottom, under a 96-pixel icon placed at y 64 below the wrapped two-line
    // title.
    AddLedColumn(background, 2, (w - 50) / 2, h - 70, 30, "R%d");
    (new TUnivIcon(background, "icon"))->setGeometry((w - 96) / 2, 64, 96, 96);
    break;
  }
  }
  return panel;
}

TUnivFormBase::TUnivFormBase(const char* name, QSize size) : TDialogForm(name) {
  // The caption and the close button are the scene's own.
  setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
  setFixedSize(size);
  TDialogFrameLook look;
  look.Style = "RootHudWindowStyle";
  look.Caption.Sized(15, true);
  // The frame covers the whole dialog; its background, caption and close button are kept for
  // derived windows to fill and wire.
  const TDialogFrame frame = AddDialogFrame(Scene(), {QPoint(0, 0), size}, look);
  Background = frame.Background;
  CaptionLabel = frame.Caption;
  CloseButton = frame.CloseButton;
  // The handler is passed through Guarded rather than connected directly.
  connect(CloseButton, &QPushButton::clicked, this, Guarded([this] { CloseButtonClick(); }));
}

void TUnivFormBase::CloseButtonClick() { done(mrCancel); }

} // namespace univ
