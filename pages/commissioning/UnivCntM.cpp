/*
 * Lets the user build a contactor module's code as a four-bit mask, with one panel per bit: the
 * upper half stands for value 1 and the lower half for value 0. The constructor builds the panels.
 * RootApplyResource then wires colours, icons and radio buttons onto them, and ApplyUiTexts sets
 * the texts; each later step finds parts by the names the earlier ones gave. Every choice goes
 * through ApplyBitChoice, which updates MaskValue, recolours both halves and enables OK only for a
 * supported mask.
 */
#include "pages/commissioning/UnivCntM.h"

#include "pages/commissioning/UnivCfgBase.h"
#include "shell/ExceptionGuard.h"
#include "shell/MessageBox.h"
#include "shellcore/GlobalRecords.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

using namespace univ;

namespace {

constexpr QSize FormSize{844, 420};
// The only publisher whose modules have the contactor for peak-hours tariff.
constexpr const char* PeakTariffPublisher = "solvane";

struct TBitIcons {
  const char* Names[2];
  TIconDrawing Drawings[2];
};
// Names and drawings of each bit's two icons, value 0 first; RootApplyResource looks the path
// objects up by these names, so they must match the ones the constructor creates.
constexpr TBitIcons BitIcons[ContactorBitCount] = {
    {{"Csc00PathObject", "Csc01PathObject"}, {idImpulsive, idHold}},
    {{"Csc10PathObject", "Csc11PathObject"}, {idOneWidth, idTwoWidths}},
    {{"Csc20PathObject", "Csc21PathObject"}, {idOtherContactor, idPeakTariff}},
    {{"Csc30PathObject", "Csc31PathObject"}, {idNoHandle, idHandle}},
};

// Builds part names such as "config1radiobutton" from stem "config", value 1 and suffix
// "radiobutton"; later lookups rebuild the same names.
QString PartName(const char* stem, int value, const char* suffix = "") {
  return QStringLiteral("%1%2%3").arg(QLatin1String(stem)).arg(value).arg(QLatin1String(suffix));
}

// One half of a bit panel: value 1 is the upper half, value 0 the lower.
void AddHalf(QFrame* panel, int value) {
  auto* background = new TClickFrame(panel, qPrintable(PartName("background", value)));
  // Each half is 139 high and the lower one starts at 141, so it ends at 280, the panel's fixed
  // height, leaving a 2 pixel gap.
  background->setGeometry(0, value == 1 ? 0 : 141, 184, 139);
  auto* radio = new QRadioButton(background);
  radio->setObjectName(PartName("config", value, "radiobutton"));
  radio->setGeometry(10, 10, 20, 20);
  SetStyleLookup(radio, "RadioButtonUnivCfgStyle");
  AddHintIcon(background, qPrintable(PartName("hint", value)), {150, 10, 22, 22});
  (new TUnivIcon(background, qPrintable(PartName("icon", value))))->setGeometry(47, 34, 90, 90);
}

} // namespace

TUnivContactorModuleConfigForm::TUnivContactorModuleConfigForm()
    : TUnivFormBase("UnivContactorModuleConfigForm", FormSize) {
  // Path objects come first because RootApplyResource finds them by name among the form's
  // children.
  for (const TBitIcons& icons : BitIcons)
    for (int j = 0; j < 2; ++j)
      new TUnivPathObject(this, icons.Names[j], IconPath(icons.Drawings[j]));

  auto* layout = new QWidget(Background);
  layout->setObjectName("Layout");
  layout->setGeometry(Padding, 52, FormSize.width() - 2 * Padding, 290);
  auto* row = new QHBoxLayout(layout);
  row->setContentsMargins(20, 5, 0, 5);
  row->setSpacing(12);
  for (int bit = 0; bit < ContactorBitCount; ++bit) {
    auto* panel = new QFrame(layout);
    panel->setObjectName(QStringLiteral("Csc%1Panel").arg(bit));
    SetStyleLookup(panel, "PanelUnivCfgContactorStyle");
    panel->setFixedSize(184, 280);
    AddHalf(panel, 1);
    AddHalf(panel, 0);
    row->addWidget(panel);
    BitPanels[static_cast<size_t>(bit)] = panel;
  }
  row->addStretch(1);

  OkButton = AddPushButton(Background, "OkButton", {FormSize.width() - Padding - 110, 374, 110, 34},
                           TButtonLook().Styled("PathButtonUnivCfgStyle"));
  OkButton->setDefault(true);
  // The label leaves 124 pixels on its right: the OK button's 110 plus a 14 pixel gap.
  HintLabel = AddLabel(Background, "HintLabel", {Padding, 374, FormSize.width() - 2 * Padding - 124, 34},
                       TLabelLook().Sized(14, true));
  HintLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  connect(OkButton, &QPushButton::clicked, this, Guarded([this] { done(mrOk); }));

  RootApplyResource();
  ApplyUiTexts();
}

void TUnivContactorModuleConfigForm::RootApplyResource() {
  for (int bit = 0; bit < ContactorBitCount; ++bit) {
    const TBitIcons& icons = BitIcons[bit];
    SetUpBitPanel(BitPanels[static_cast<size_t>(bit)], ContactorBits[static_cast<size_t>(bit)].Colour, bit,
                  findChild<TUnivPathObject*>(icons.Names[0]), findChild<TUnivPathObject*>(icons.Names[1]));
  }
}

void TUnivContactorModuleConfigForm::SetUpBitPanel(QFrame* panel, std::string_view colour, int bit,
                                                   const TUnivPathObject* icon0, const TUnivPathObject* icon1) {
  const QColor on = StyleColour(colour);
  const std::optional<uint32_t> off = StyleBrush(std::string(colour) + "a");
  panel->setProperty("oncolor", on);
  // The off colour is the brush named after the on colour plus "a" when there is one (for "color1"
  // the built-in "color1a"). Otherwise it is the on colour with its alpha scaled to 38 percent, so
  // an opaque on colour (alpha 255) gets alpha 96.
  panel->setProperty("offcolor", off ? ArgbColour(*off) : ArgbColour(ScaleAlpha(on.rgba(), 38)));
  Part<TUnivIcon>(panel, "icon0")->SetResource(icon0);
  Part<TUnivIcon>(panel, "icon1")->SetResource(icon1);
  auto* group = new QButtonGroup(panel);
  group->setObjectName(QStringLiteral("bit%1").arg(bit));
  for (int j = 0; j < 2; ++j) {
    auto* radio = Part<QRadioButton>(panel, qPrintable(PartName("config", j, "radiobutton")));
    // The tag packs bit and value so that one handler serves every radio: bit 3 with value 1 gives
    // 49.
    radio->setProperty("tag", bit * 16 + j);
    group->addButton(radio);
    connect(radio, &QRadioButton::clicked, this, Guarded([this, radio] { ApplyBitChoice(radio); }));
    auto* background = Part<TClickFrame>(panel, qPrintable(PartName("background", j)));
    // A click anywhere on a half checks its radio, then applies the choice as a radio click would.
    background->OnClick = [this, radio] {
      radio->setChecked(true);
      ApplyBitChoice(radio);
    };
  }
}

int32_t TUnivContactorModuleConfigForm::ApplyBitChoice(QRadioButton* button) {
  const int tag = button->property("tag").toInt();
  const int bit = tag / 16;
  const int value = tag % 16;
  // Clears the bit, then sets it to the value: mask 9 (1001) with bit 1 set to 1 gives 11.
  MaskValue = (MaskValue & ~(1 << bit)) | (value << bit);
  QFrame* panel = BitPanels[static_cast<size_t>(bit)];
  // The chosen half takes the on colour and the other half the off colour, so value 1 lights the
  // upper half.
  Part<TClickFrame>(panel, qPrintable(PartName("background", value)))
      ->SetSolidColour(panel->property("oncolor").value<QColor>());
  Part<TClickFrame>(panel, qPrintable(PartName("background", 1 - value)))
      ->SetSolidColour(panel->property("offcolor").value<QColor>());
  // Mask 2 (only bit 1) is not in the supported list, so OK is disabled and the hint shows.
  const bool supported = IsSupportedContactorMask(MaskValue);
  OkButton->setEnabled(supported);
  HintLabel->setVisible(!supported);
  return MaskValue;
}

int TUnivContactorModuleConfigForm::Execute(int code) {
  // Must run before the seeding loop, which reads whether each panel is shown.
  BitPanels[2]->setVisible(global::Config().PublisherName == PeakTariffPublisher);
  MaskValue = code == DefaultSettingsCode ? 0 : code;
  for (int bit = 0; bit < ContactorBitCount; ++bit) {
    QFrame* panel = BitPanels[static_cast<size_t>(bit)];
    // A hidden panel's bit is forced to 0: code 13 (1101) with panel 2 hidden becomes mask 9.
    const int value = IsShown(panel) && (MaskValue & (1 << bit)) ? 1 : 0;
    auto* radio = Part<QRadioButton>(panel, qPrintable(PartName("config", value, "radiobutton")));
    radio->setChecked(true);
    // Called directly because setChecked does not emit clicked; this sets MaskValue, the colours
    // and the OK state for each bit.
    ApplyBitChoice(radio);
  }
  // Returns the mask as the user's last choices left it, not the code that was given.
  return ShowModal() == mrOk ? MaskValue : -1;
}

void TUnivContactorModuleConfigForm::ApplyUiTexts() {
  // The hints follow the language like every other text.
  for (int bit = 0; bit < ContactorBitCount; ++bit) {
    const TContactorBit& texts = ContactorBits[static_cast<size_t>(bit)];
    for (int j = 0; j < 2; ++j)
      Part<QLabel>(BitPanels[static_cast<size_t>(bit)], qPrintable(PartName("hint", j)))
          ->setToolTip(UnivText(texts.HintKeys[static_cast<size_t>(j)], texts.Hints[static_cast<size_t>(j)]));
  }
  CaptionLabel->setText(UnivText("ContactorTitle", "Universal contactor state and command module configuration"));
  setWindowTitle(CaptionLabel->text());
  HintLabel->setText(UnivText("UnsupportedSettings", "Unsupported settings"));
  OkButton->setText(UnivText("OkButton", "OK"));
}
