/*
 * Builds the configuration description dialog once and refills it at each opening. The constructor
 * lays out the fixed widgets: title, word-wrapped description, a first box with the LED legend,
 * the schema picture and the vertical replica mark, and a bottom group with the wiring title and
 * picture. Their vertical positions are left at 0 until Prepare sets them. Execute calls Prepare,
 * which sets the texts, reads both pictures from the resource library, fills the legend and stacks
 * the visible parts top to bottom to get the form height. It then centres the form through
 * FormResize, shows it modally and drops the pictures again afterwards.
 */
#include "pages/commissioning/UnivAbt.h"

#include "common/ResourceLibrary.h"
#include "pages/commissioning/UnivCfgBase.h"
#include "pages/commissioning/UnivTables.h"
#include "shell/Navigator.h"
#include "shellcore/GlobalRecords.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>

#include <exception>
#include <optional>

using namespace univ;

namespace {

constexpr int FormWidth = 504;
constexpr int BoxWidth = 402;
constexpr int BoxPadding = 6;
constexpr int CaptionBand = 44; // the caption and close button above the contents
// The schema picture is shrunk into this box, and its width also decides where the picture sits in
// the first box.
constexpr QSize SchemaSize{135, 60};

// The selector names the object, so the white background applies to the box only and not to the
// widgets inside it. WA_StyledBackground is what lets a plain QWidget paint a style-sheet
// background at all.
QWidget* AddBox(QWidget* parent, const char* name, const QRect& geometry) {
  auto* box = AddControl<QWidget>(parent, name, geometry);
  // A light box: white at 0xDF alpha, no border.
  box->setAttribute(Qt::WA_StyledBackground);
  box->setStyleSheet(QStringLiteral("QWidget#%1 { background-color: rgba(255, 255, 255, 223); border: none; }")
                         .arg(QLatin1String(name)));
  return box;
}

QLabel* AddImage(QWidget* parent, const char* name) {
  auto* image = new QLabel(parent);
  image->setObjectName(name);
  image->setAlignment(Qt::AlignCenter);
  return image;
}

// The picture of an RCDATA resource; an empty one when the resource is missing or unreadable.
QPixmap LoadPicture(const TResourceLibrary& library, int id) {
  QPixmap picture;
  try {
    const std::optional<std::vector<uint8_t>> data = library.FindRcData(static_cast<uint16_t>(id));
    if (data)
      picture.loadFromData(data->data(), static_cast<uint>(data->size()));
  } catch (const std::exception&) {
    return {};
  }
  return picture;
}

// Only shrinks, never enlarges. A 100 x 50 picture in a 135 x 60 box comes back unchanged. A 200 x
// 60 one is scaled to 135 x 40, keeping its aspect ratio.
QPixmap Fitted(const QPixmap& picture, QSize box) {
  if (picture.width() <= box.width() && picture.height() <= box.height())
    return picture;
  return picture.scaled(box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

// The configuration's texts; empty for a code outside 0 to 15 or without a stem.
struct TConfigTexts {
  QString Title, Description, Leds;
};
// Rejects any category other than 0 or 1 and any code outside the table. Title and description
// need the entry's Stem and use keys such as stem + "AboutTitle", with the table's English as
// fallback. LED texts exist only for the state category with a LedStem.
TConfigTexts ConfigTexts(int category, int code) {
  if (category < 0 || category > 1 || code < 0 || code >= ConfigurationCount)
    return {};
  const TAboutText& about = AboutTexts[static_cast<size_t>(category)][static_cast<size_t>(code)];
  TConfigTexts texts;
  if (about.Stem) {
    const std::string stem = about.Stem;
    texts.Title = UnivText(stem + "AboutTitle", about.Title);
    texts.Description = UnivText(stem + "AboutDescr", about.Description);
  }
  if (category == acState && about.LedStem)
    texts.Leds = UnivText(std::string(about.LedStem) + "AboutLeds", about.Leds);
  return texts;
}

} // namespace

TUnivModuleAboutForm::TUnivModuleAboutForm() : TUnivFormBase("UnivModuleAboutForm", {FormWidth, 525}) {
  // (504 - 402) / 2 = 51, so both boxes are centred in the form.
  const int boxLeft = (FormWidth - BoxWidth) / 2;
  Title1Label = AddLabel(Background, "Title1Label", {Padding, CaptionBand + 14, FormWidth - 2 * Padding, 24},
                         TLabelLook().Sized(16, true));
  Title1Label->setAlignment(Qt::AlignCenter);
  // Height 0 and y 0 are placeholders; Prepare sets the real geometry from the wrapped text.
  DescriptionText = AddLabel(Background, "DescriptionText", {boxLeft, 0, BoxWidth, 0}, TLabelLook().Sized(16));
  DescriptionText->setWordWrap(true);
  DescriptionText->setAlignment(Qt::AlignHCenter | Qt::AlignTop);

  Box1Rectangle = AddBox(Background, "Box1Rectangle", {boxLeft, 0, BoxWidth, 72});
  LedLegendPanel = new QWidget(Box1Rectangle);
  LedLegendPanel->setObjectName("LedLegendPanel");
  SetStyleLookup(LedLegendPanel, "PanelUnivCfgAboutStateStyle");
  LedLegendPanel->setGeometry(BoxPadding, BoxPadding, 120, 60);
  // Each row is 20 px high: the LED at y 2 + 20(i-1), the "X" terminal label at x 18 and the text
  // at x 40. FillLegend finds them by the names "led", "label" and "text" plus the number, so
  // these names must stay in step.
  for (int i = 1; i <= LedCount; ++i) {
    auto* led = new TUnivLed(LedLegendPanel, qPrintable(QStringLiteral("led%1").arg(i)));
    led->move(0, 2 + (i - 1) * 20);
    AddLabel(LedLegendPanel, qPrintable(QStringLiteral("label%1").arg(i)), {18, (i - 1) * 20, 22, 20},
             TLabelLook().Sized(12, true));
    AddLabel(LedLegendPanel, qPrintable(QStringLiteral("text%1").arg(i)), {40, (i - 1) * 20, 80, 20},
             TLabelLook().Sized(12));
  }
  SchemaImage = AddImage(Box1Rectangle, "SchemaImage");
  SchemaReplicaText = new TVerticalText(Box1Rectangle, "SchemaReplicaText");
  QFont replicaFont = SchemaReplicaText->font();
  replicaFont.setPixelSize(14);
  SchemaReplicaText->setFont(replicaFont);

  // Title 2 and box 2 share this parent so Prepare can move them as one piece. Its height 30 + 262
  // = 292 covers the title band and the box.
  BottomLayout = new QWidget(Background);
  BottomLayout->setObjectName("BottomLayout");
  Title2Label = AddLabel(BottomLayout, "Title2Label", {0, 0, BoxWidth, 24}, TLabelLook().Sized(16, true));
  Title2Label->setAlignment(Qt::AlignCenter);
  Box2Rectangle = AddBox(BottomLayout, "Box2Rectangle", {0, 30, BoxWidth, 262});
  WiringImage = AddImage(Box2Rectangle, "WiringImage");
  WiringImage->setGeometry(BoxPadding, BoxPadding, BoxWidth - 2 * BoxPadding, 262 - 2 * BoxPadding);
  BottomLayout->setGeometry(boxLeft, 0, BoxWidth, 30 + 262);

  // Only texts that do not depend on the configuration; Prepare sets the others at each opening.
  ApplyUiTexts();
}

void TUnivModuleAboutForm::ApplyUiTexts() {
  Title2Label->setText(UnivText("WiringDiagram", "Wiring diagram"));
  SchemaReplicaText->SetText(UnivText("Replica", "REPLICA"));
}

void TUnivModuleAboutForm::Execute(int category, int code, uint32_t ledCode) {
  Prepare(category, code, ledCode);
  ShowModal();
  // The pixmaps are released after the dialog closes, because Prepare reads them again at the next
  // opening.
  SchemaImage->clear();
  WiringImage->clear();
}

void TUnivModuleAboutForm::FillLegend(const QString& ledTexts, uint32_t ledCode) {
  // Piece i of the "|"-separated text belongs to LED i + 1; missing pieces give empty strings
  // through value().
  const QStringList texts = ledTexts.split(QLatin1Char('|'));
  for (int i = 0; i < LedCount; ++i) {
    const TLed led = DecodeLed(ledCode, i);
    const QString n = QString::number(i + 1);
    auto* shape = Part<TUnivLed>(LedLegendPanel, qPrintable("led" + n));
    shape->SetShape(led.Style);
    shape->SetFill(StyleColour(LedBrushes[static_cast<size_t>(i)]));
    // Shows "X" followed by the terminal number that DecodeLed extracts for this LED.
    Part<QLabel>(LedLegendPanel, qPrintable("label" + n))->setText(QStringLiteral("X%1").arg(led.Terminal));
    Part<QLabel>(LedLegendPanel, qPrintable("text" + n))->setText(texts.value(i));
  }
}

void TUnivModuleAboutForm::Prepare(int category, int code, uint32_t ledCode) {
  const TConfigTexts texts = ConfigTexts(category, code);
  CaptionLabel->setText(texts.Title);
  setWindowTitle(texts.Title);
  Title1Label->setText(texts.Title);
  DescriptionText->setText(texts.Description);

  QPixmap schema;
  QPixmap wiring;
  // The library is opened only for a valid category and code. Otherwise IsOpen stays false, no
  // picture loads, and the dialog shrinks to title and description.
  const bool validCode = (category == acState || category == acCommand) && code >= 0 && code < ConfigurationCount;
  TResourceLibrary library;
  try {
    if (validCode)
      library.Open(global::Config().ResourceLibraryPath);
  } catch (const std::exception&) {
    // After a failed Open the library is closed, so the IsOpen test below skips the pictures
    // instead of using a half-open library.
    library.Close();
  }
  if (library.IsOpen()) {
    schema = LoadPicture(library, SchemaPictureId(category, code));
    if (!schema.isNull()) {
      // The legend is only shown beside a schema; without one, the else branch further down hides
      // it.
      LedLegendPanel->setVisible(ledCode != 0);
      if (ledCode != 0)
        FillLegend(texts.Leds, ledCode);
    }
    wiring = LoadPicture(library, WiringPictureId(category, code));
    library.Close();
  }

  // The description under the title, then the first box.
  DescriptionText->adjustSize();
  // QRect::bottom() is top + height - 1, hence the + 1. A title at y 58 with height 24 has bottom
  // 81, so the description starts at y 94. Its height comes from heightForWidth because the text
  // wraps.
  DescriptionText->setGeometry(DescriptionText->x(), Title1Label->geometry().bottom() + 1 + 12, BoxWidth,
                               DescriptionText->heightForWidth(BoxWidth));
  Box1Rectangle->move(Box1Rectangle->x(), DescriptionText->geometry().bottom() + 1 + BoxPadding);
  SchemaImage->setVisible(!schema.isNull());
  if (!schema.isNull()) {
    const QPixmap fitted = Fitted(schema, SchemaSize);
    SchemaImage->setPixmap(fitted);
    SchemaReplicaText->setVisible(category == acState && IsStateReplica(code));
    // With LED terminals the schema sits at the right, at x 402 - 6 - 135 = 261, leaving the left
    // for the legend. Otherwise it is centred at x 133. The replica mark takes the 18 px to the
    // picture's left.
    const int left = HasLedTerminals(ledCode) ? BoxWidth - BoxPadding - SchemaSize.width()
                                              : (BoxWidth - SchemaSize.width()) / 2;
    SchemaImage->setGeometry(left, BoxPadding, SchemaSize.width(), fitted.height());
    SchemaReplicaText->setGeometry(left - 18, BoxPadding, 18, std::max(fitted.height(), 60));
    // Height is the taller of picture and legend, plus padding. A 40 px picture with the 60 px
    // legend gives 60 + 12 = 72.
    Box1Rectangle->resize(BoxWidth, std::max(fitted.height(), LedLegendPanel->isHidden() ? 0 : 60) + 2 * BoxPadding);
  } else {
    LedLegendPanel->hide();
    SchemaReplicaText->hide();
    Box1Rectangle->resize(BoxWidth, 0);
  }
  // A zero height also means no picture, so the empty box is hidden rather than drawn as a line.
  Box1Rectangle->setVisible(Box1Rectangle->height() > 0);

  int bottom = Box1Rectangle->y() + Box1Rectangle->height();
  BottomLayout->setVisible(!wiring.isNull());
  if (!wiring.isNull()) {
    WiringImage->setPixmap(Fitted(wiring, WiringImage->size()));
    BottomLayout->move(BottomLayout->x(), bottom + 20);
    // The wiring group sits 20 px below the first box. Its bottom is its y plus box 2's offset of
    // 30 and height of 262.
    bottom = BottomLayout->y() + Box2Rectangle->y() + Box2Rectangle->height();
  }
  const int height = bottom + 20 + Padding;
  // A fixed size stops the user from resizing. Background must be resized too, as it does not
  // follow the form by itself.
  setFixedSize(FormWidth, height);
  Background->resize(FormWidth, height);
  FormResize();
}

void TUnivModuleAboutForm::FormResize() {
  // Falls back to the primary screen. With no screen at all, the form keeps its position.
  const QScreen* screen = Navigator().MainWindow().screen() ? Navigator().MainWindow().screen() : QGuiApplication::primaryScreen();
  if (!screen)
    return;
  // Centred on the main window across, on its monitor from top to bottom.
  const QRect area = screen->geometry();
  const QRect main = Navigator().MainWindow().frameGeometry();
  // Horizontal centre follows the main window's frame; vertical centre uses the whole screen
  // geometry, taskbar included.
  move(main.left() + (main.width() - width()) / 2, area.top() + (area.height() - height()) / 2);
}
