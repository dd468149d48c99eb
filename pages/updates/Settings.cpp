/*
 * Builds the settings page: the program's version, the software updater's state, a firmware
 * notice, and the language and COM port choices saved to the user's preferences, plus a second tab
 * that shows the update's release notes in a restricted HTML browser. The constructor places every
 * widget at a design position, hides the three update rows and records where the movable rows
 * start. FormShow fills the version, languages and ports and disables Save until the user changes
 * something. While the software tab is current, a page timer redraws the update rows whenever the
 * updater's state changes, and MoveRows closes the gaps left by hidden rows. CheckNow, set by
 * SelectTab, makes the next tab change request an immediate update check.
 */
#include "pages/updates/Settings.h"

#include "field/comm/ComPorts.h"
#include "shell/BlockingJob.h"
#include "shell/ExceptionGuard.h"
#include "shell/Navigator.h"
#include "common/TextFormat.h"
#include "shellcore/GlobalRecords.h"
#include "updates/AppUpdtr.h"
#include "updates/UpdateNotices.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QFileInfo>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStandardItemModel>
#include <QVariantAnimation>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <strings.h>

namespace {

// The text section for every SettingsText key on this page.
constexpr std::string_view Section = "SW Info";
// Pixel sizes: each update row is 32 high, the rows start 40 from the left and are 770 wide, and
// each status icon is a 24-pixel square.
constexpr int RowHeight = 32, LayoutLeft = 40, LayoutWidth = 770, IconSize = 24;
// The rows' design positions are given from the page's top; the tab begins below the header.
constexpr int TabTop = 60;
// Converts a design y into tab coordinates with a 16-pixel top margin; for example, RowY(90) = 90
// - 60 + 16 = 46.
constexpr int RowY(int designY) { return designY - TabTop + 16; }

// The painted icons of the page: the result of the last check, the new firmware, the absent
// port's warning, and the icon that turns while the updater works.
class TStatusIcon : public QWidget {
public:
  // Turning is the only kind that animates; the other kinds are painted once per repaint.
  enum TKind { Ok, Ko, Firmware, Warning, Turning };

  TStatusIcon(QWidget* parent, const char* name, TKind kind, int x, int y) : QWidget(parent), Kind(kind) {
    setObjectName(name);
    setGeometry(x, y, IconSize, IconSize);
    // Only the turning icon sets up its animation; the other kinds leave Turn idle.
    if (Kind == Turning) {
      // One turn per 3 seconds, while the icon is on the screen.
      Turn.setStartValue(0.0);
      Turn.setEndValue(360.0);
      Turn.setDuration(3000);
      // A loop count of -1 makes the animation repeat until stopped.
      Turn.setLoopCount(-1);
      // Each new angle triggers a repaint, which reads the current value in paintEvent.
      QObject::connect(&Turn, &QVariantAnimation::valueChanged, this, [this] { update(); });
    }
  }

protected:
  // The animation runs only while the icon is shown, so hidden spinners cost no repaints.
  void showEvent(QShowEvent*) override {
    if (Kind == Turning)
      Turn.start();
  }
  void hideEvent(QHideEvent*) override { Turn.stop(); }

  // The drawing box is inset by 2 pixels, so a 24-pixel icon draws in a 20-pixel square centred at
  // (12, 12).
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    QPen pen(Qt::white, 2.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    switch (Kind) {
    case Ok:
    case Firmware:
      painter.setPen(Qt::NoPen);
      painter.setBrush(Kind == Ok ? QColor(0x27, 0xae, 0x60) : QColor(0x2f, 0x6f, 0xa7));
      painter.drawEllipse(box);
      painter.setPen(pen);
      if (Kind == Ok) {
        // A check mark: from 5 left of centre, down to 1 left and 4 below, then up to 5 right and
        // 4 above.
        painter.drawPolyline(QPolygonF({box.center() + QPointF(-5, 0), box.center() + QPointF(-1, 4),
                                        box.center() + QPointF(5, -4)}));
      } else {
        // A downward arrow: a shaft from 5 above the centre to 4 below it, plus a head meeting at
        // the shaft's foot.
        painter.drawLine(box.center() + QPointF(0, -5), box.center() + QPointF(0, 4));
        painter.drawPolyline(QPolygonF({box.center() + QPointF(-4, 0), box.center() + QPointF(0, 4),
                                        box.center() + QPointF(4, 0)}));
      }
      break;
    case Ko:
      painter.setPen(Qt::NoPen);
      painter.setBrush(QColor(0xc0, 0x39, 0x2b));
      painter.drawEllipse(box);
      painter.setPen(pen);
      // Two diagonals 4 pixels each way from the centre form the cross.
      painter.drawLine(box.center() + QPointF(-4, -4), box.center() + QPointF(4, 4));
      painter.drawLine(box.center() + QPointF(-4, 4), box.center() + QPointF(4, -4));
      break;
    case Warning: {
      // A triangle with its apex at the top centre and its base on the box's bottom edge, filled
      // without an outline.
      QPainterPath triangle;
      triangle.moveTo(box.center().x(), box.top());
      triangle.lineTo(box.bottomRight());
      triangle.lineTo(box.bottomLeft());
      triangle.closeSubpath();
      painter.fillPath(triangle, QColor(0xc0, 0x39, 0x2b));
      painter.setPen(pen);
      // The exclamation mark's stroke runs from 7 below the top to 7 above the bottom; with the
      // box spanning 2 to 22 that is y 9 to 15, and the dot is at 19.
      painter.drawLine(QPointF(box.center().x(), box.top() + 7), QPointF(box.center().x(), box.bottom() - 7));
      painter.drawPoint(QPointF(box.center().x(), box.bottom() - 3));
      break;
    }
    case Turning:
      // Moving the origin to the centre before rotating makes the arc spin about its own middle.
      painter.translate(box.center());
      painter.rotate(Turn.currentValue().toDouble());
      painter.setPen(QPen(QColor(0x2f, 0x6f, 0xa7), 3, Qt::SolidLine, Qt::RoundCap));
      // Qt measures arc angles in sixteenths of a degree, so 270 * 16 draws three quarters of a
      // circle and leaves a gap that shows the turning.
      painter.drawArc(QRectF(-box.width() / 2, -box.height() / 2, box.width(), box.height()), 0, 270 * 16);
      break;
    }
  }

private:
  TKind Kind;
  QVariantAnimation Turn;
};

QWidget* AddLayout(QWidget* parent, const char* name, const QRect& geometry) {
  return AddControl<QWidget>(parent, name, geometry);
}

// Puts the child in the parent's whole client area, following its size.
void Fill(QWidget* parent, QWidget* child) {
  // With zero margins the child covers the parent's whole area.
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
}

// Creates an unparented widget that takes its parent and size from Fill's layout.
QWidget* AddFillingLayout(QWidget* parent, const char* name) {
  auto* layout = new QWidget;
  layout->setObjectName(name);
  Fill(parent, layout);
  return layout;
}

// Sizes are set in pixels, not points, so the text matches the fixed pixel geometry.
QFont PageFont(int pixels, bool bold = false) {
  QFont font;
  font.setPixelSize(pixels);
  font.setBold(bold);
  return font;
}

// How the page's labels look.
TLabelLook TextLook(int pixels = 14) {
  return TLabelLook().Aligned(Qt::AlignLeft | Qt::AlignVCenter).WithFont(PageFont(pixels));
}

// Every page button is bold 14-pixel text with the ButtonLightStyle look.
QPushButton* AddButton(QWidget* parent, const char* name, const QRect& geometry) {
  auto* button = AddControl<QPushButton>(parent, name, geometry);
  button->setFont(PageFont(14, true));
  SetStyleLookup(button, "ButtonLightStyle");
  return button;
}

TComboBox* AddComboBox(QWidget* parent, const char* name, const QRect& geometry) {
  auto* comboBox = AddControl<TComboBox>(parent, name, geometry);
  comboBox->setFont(PageFont(14));
  return comboBox;
}

// strcasecmp ignores case, so "AUTO" and "auto" compare equal.
bool EqualsIgnoringCase(const std::string& a, const std::string& b) { return strcasecmp(a.c_str(), b.c_str()) == 0; }

// The part of an "id=name" or "port=description" entry before its "=", and the part after.
std::string NameOf(const std::string& entry) { return entry.substr(0, entry.find('=')); }
// For "en=English", NameOf gives "en" and ValueOf gives "English"; with no "=", NameOf returns the
// whole entry and ValueOf returns an empty string.
std::string ValueOf(const std::string& entry) {
  const size_t eq = entry.find('=');
  return eq == std::string::npos ? std::string() : entry.substr(eq + 1);
}

// Pairs a key of the page's section with the English text used as its fallback.
TUiText SettingsText(std::string_view key, std::string_view english) { return {Section, key, english}; }

} // namespace

// ---- the notes' browser

void TClickLabel::mouseReleaseEvent(QMouseEvent* event) {
  // The click fires only when the left button is released inside the label, so dragging off the
  // label cancels it.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
    RunUserHandler(OnClick);
}

TNotesBrowser::TNotesBrowser(QWidget* parent) : QTextBrowser(parent) {
  // Links are not followed by the browser itself; the page decides what a link does.
  setOpenLinks(false);
  setOpenExternalLinks(false);
}

QString TNotesBrowser::WithDefaultFont(const QString& html) {
  // After every style sheet of the document, so that it is the last word on the document's
  // own font but leaves the elements' fonts alone.
  static const QString style = QStringLiteral("<style>html {font-family:\"Verdana\"}</style>");
  // The search for </head> ignores case; when it is absent, the style is placed before all of the
  // document.
  const qsizetype headEnd = html.indexOf(QLatin1String("</head>"), 0, Qt::CaseInsensitive);
  if (headEnd >= 0)
    return QString(html).insert(headEnd, style);
  return style + html;
}

// When the file cannot be opened, the view is cleared and Folder and the base URL keep their
// earlier values.
bool TNotesBrowser::ShowNotesFile(const std::string& path) {
  QFile file(ToQString(path));
  if (!file.open(QIODevice::ReadOnly)) {
    clear();
    return false;
  }
  QByteArray bytes = file.readAll();
  // Drops a UTF-8 byte order mark so it does not show as text in front of the HTML.
  if (bytes.startsWith("\xEF\xBB\xBF"))
    bytes.remove(0, 3);
  // The canonical folder of the notes file is the only tree that loadResource will read from.
  Folder = ToStdString(QFileInfo(file).canonicalPath());
  // The trailing "/" makes relative names such as "img/a.png" resolve inside the folder rather
  // than beside it.
  document()->setBaseUrl(QUrl::fromLocalFile(ToQString(Folder) + "/"));
  setHtml(WithDefaultFont(QString::fromUtf8(bytes)));
  return true;
}

QVariant TNotesBrowser::loadResource(int type, const QUrl& name) {
  // An empty value, not a null one: the document would otherwise load a local file itself.
  const QVariant refused = QByteArray();
  // Relative names are resolved against the notes' base URL; for example, with Folder "/n",
  // "img/a.png" becomes "/n/img/a.png", while "../x" becomes "/x".
  const QUrl url = name.isRelative() ? document()->baseUrl().resolved(name) : name;
  if (!url.isLocalFile() || Folder.empty())
    return refused;
  const QFileInfo info(url.toLocalFile());
  const std::string canonical = ToStdString(info.canonicalFilePath());
  // rfind(prefix, 0) == 0 is a starts-with test, and the added "/" keeps "/n2/a" from passing as
  // inside "/n". An empty canonical path means the file does not exist.
  if (canonical.empty() || canonical.rfind(Folder + "/", 0) != 0)
    return refused;
  QFile file(info.canonicalFilePath());
  if (!file.open(QIODevice::ReadOnly))
    return refused;
  const QByteArray bytes = file.readAll();
  // Style sheets and nested HTML are returned as text; everything else, such as images, is
  // returned as raw bytes.
  if (type == QTextDocument::StyleSheetResource || type == QTextDocument::HtmlResource)
    return QString::fromUtf8(bytes);
  return bytes;
}

// ---- the page

TSettingsForm::TSettingsForm() : TPageForm("SettingsForm") {
  // The tabs are switched in code and HeaderTitleLabel shows the current tab's title.
  TabControl = AddHiddenTabControl({20, TabTop, 850, 560});
  SwInfoTabItem = AddTabItem(TabControl, "SwInfoTabItem");
  SwUpdateNotesTabItem = AddTabItem(TabControl, "SwUpdateNotesTabItem");
  SwInfoLayout = AddLayout(SwInfoTabItem, "SwInfoLayout", {0, 0, 850, 560});

  VersionTagLabel = AddLabel(SwInfoLayout, "VersionTagLabel", {LayoutLeft, RowY(64), 160, 24}, TextLook());
  VersionLabel = AddLabel<TDataLabel>(SwInfoLayout, "VersionLabel", {LayoutLeft + 170, RowY(64), 560, 24}, TextLook());

  SwUpdate1Layout = AddLayout(SwInfoLayout, "SwUpdate1Layout", {LayoutLeft, RowY(90), LayoutWidth, RowHeight});
  // The three result icons share one spot; DrawSoftwareState shows at most one of them at a time.
  SwUpdateIconCheckingPanel = new TStatusIcon(SwUpdate1Layout, "SwUpdateIconCheckingPanel", TStatusIcon::Turning, 0, 4);
  SwUpdateIconResultOkPanel = new TStatusIcon(SwUpdate1Layout, "SwUpdateIconResultOkPanel", TStatusIcon::Ok, 0, 4);
  SwUpdateIconResultKoPanel = new TStatusIcon(SwUpdate1Layout, "SwUpdateIconResultKoPanel", TStatusIcon::Ko, 0, 4);
  // The updater's error text is outside data: plain text.
  SwUpdateStateLabel = AddLabel<TDataLabel>(SwUpdate1Layout, "SwUpdateStateLabel",
                                            {IconSize + 10, 0, LayoutWidth - IconSize - 10, RowHeight}, TextLook(13));

  SwUpdate2Layout = AddLayout(SwInfoLayout, "SwUpdate2Layout", {LayoutLeft, RowY(122), LayoutWidth, RowHeight});
  // The install button and the notes link share the second row.
  SwUpdateInstallButton = AddButton(SwUpdate2Layout, "SwUpdateInstallButton", {IconSize + 10, 2, 140, 28});
  SwUpdateNotesLabel =
      AddLabel<TClickLabel>(SwUpdate2Layout, "SwUpdateNotesLabel", {IconSize + 170, 0, 300, RowHeight}, TextLook());
  SwUpdateNotesLabel->setCursor(Qt::PointingHandCursor);
  SwUpdateNotesLabel->setStyleSheet("color: #1f5fa6; text-decoration: underline;");

  FwUpdateLayout = AddLayout(SwInfoLayout, "FwUpdateLayout", {LayoutLeft, RowY(154), LayoutWidth, RowHeight});
  FwUpdateStateIconPanel = new TStatusIcon(FwUpdateLayout, "FwUpdateStateIconPanel", TStatusIcon::Firmware, 0, 4);
  FwUpdateStateLabel = AddLabel(FwUpdateLayout, "FwUpdateStateLabel", {IconSize + 10, 0, 420, RowHeight}, TextLook(13));
  RestartButton = AddButton(FwUpdateLayout, "RestartButton", {IconSize + 440, 2, 140, 28});

  SwInfoBottomLayout = AddLayout(SwInfoLayout, "SwInfoBottomLayout", {LayoutLeft, RowY(214), LayoutWidth, 90});
  LanguageLabel = AddLabel(SwInfoBottomLayout, "LanguageLabel", {0, 4, 160, 28}, TextLook());
  LanguageComboBox = AddComboBox(SwInfoBottomLayout, "LanguageComboBox", {170, 4, 280, 28});
  ComPortLabel = AddLabel(SwInfoBottomLayout, "ComPortLabel", {0, 48, 160, 28}, TextLook());
  ComPortComboBox = AddComboBox(SwInfoBottomLayout, "ComPortComboBox", {170, 48, 280, 28});
  // Sits just right of the port box and stays hidden until an absent port is selected.
  UnavailableComPortPanel = new TStatusIcon(SwInfoBottomLayout, "UnavailableComPortPanel", TStatusIcon::Warning, 462, 50);
  UnavailableComPortPanel->hide();
  // Placed 100 pixels below the bottom block's design top.
  SwInfoSaveButton = AddButton(SwInfoLayout, "SwInfoSaveButton", {LayoutLeft + 170, RowY(214) + 100, 140, 32});

  // The notes fill their tab; the browser takes the whole of its host.
  SwUpdateNotesLayout = AddFillingLayout(SwUpdateNotesTabItem, "SwUpdateNotesLayout");
  // The notes browser sits inside two nested filling hosts, so it takes the whole tab.
  SwUpdateNotesNonVGLayout = AddFillingLayout(SwUpdateNotesLayout, "SwUpdateNotesNonVGLayout");
  SwUpdateNotesWebBrowser = new TNotesBrowser;
  SwUpdateNotesWebBrowser->setObjectName("SwUpdateNotesWebBrowser");
  Fill(SwUpdateNotesNonVGLayout, SwUpdateNotesWebBrowser);

  // The update rows stay hidden until the first DrawUpdateState.
  for (QWidget* row : {SwUpdate1Layout, SwUpdate2Layout, FwUpdateLayout})
    row->hide();
  // The design positions of the rows that move up.
  FwUpdateLayoutY = FwUpdateLayout->y();
  // MoveRows subtracts the hidden rows' heights from these design positions, so repeated calls
  // never add up.
  SwInfoBottomLayoutY = SwInfoBottomLayout->y();

  // Each tick redraws only when the updater's state differs from the last one drawn.
  UpdateTimer = new TPageTimer(this, UpdateIntervalMs, [this] { DrawUpdateState(TRedrawMode::OnChange); });
  UpdateTimer->setObjectName("UpdateTimer");

  TabControl->OnChange = [this] { TabControlChange(); };
  LanguageComboBox->OnChange = [this] { SwInfoEditControlsChange(); };
  ComPortComboBox->OnChange = [this] { ComPortComboBoxChange(); };
  SwUpdateNotesLabel->OnClick = [this] { SwUpdateNotesLabelClick(); };
  // The button handlers run through Guarded.
  connect(SwInfoSaveButton, &QPushButton::clicked, this, Guarded([this] { SwInfoSaveButtonClick(); }));
  connect(SwUpdateInstallButton, &QPushButton::clicked, this, Guarded([this] { SwUpdateInstallButtonClick(); }));
  connect(RestartButton, &QPushButton::clicked, this, Guarded([this] { RestartButtonClick(); }));
  // Called last, because it writes to widgets that must all exist by then.
  ApplyUiTexts();
}

TSettingsForm::~TSettingsForm() = default;

// Item 0 of the port box is the automatic entry, and it is retexted because its text also carries
// the detected interface port.
void TSettingsForm::ApplyUiTexts() {
  TPageForm::ApplyUiTexts();
  TabControl->setTabText(SoftwareTab, UiQString(SettingsText("HeaderTitle", "Software configuration")));
  VersionTagLabel->setText(UiQString(SettingsText("Version", "Version :")));
  SwUpdateNotesLabel->setText(UiQString(SettingsText("SwUpdateNotes", "What's new")));
  SwUpdateInstallButton->setText(UiQString(SettingsText("SwUpdateInstall", "Install")));
  FwUpdateStateLabel->setText(UiQString(SettingsText("FwUpdateAvailable", "New firmware available, please restart")));
  RestartButton->setText(UiQString(SettingsText("RestartButton", "Restart")));
  LanguageLabel->setText(UiQString(SettingsText("Language", "Language :")));
  ComPortLabel->setText(UiQString(SettingsText("ComPort", "COM port :")));
  UnavailableComPortPanel->setToolTip(
      UiQString(SettingsText("ComPortUnavailableHint", "The previously selected COM port could not be located")));
  SwInfoSaveButton->setText(UiQString(SettingsText("SaveButton", "Save")));
  if (ComPortComboBox->count() > 0)
    ComPortComboBox->setItemText(0, AutoPortText());
  HeaderTitleLabel->setText(TabControl->tabText(TabControl->ItemIndex()));
}

// CheckNow is set before the index changes so that TabControlChange, reached through OnChange, can
// see it.
void TSettingsForm::SelectTab(int tab, bool noCheck) {
  CheckNow = !noCheck;
  TabControl->SetItemIndex(tab);
}

// The timer runs only while the software tab is current; a check request is served once, because
// DrawUpdateState clears CheckNow.
void TSettingsForm::TabControlChange() {
  HeaderTitleLabel->setText(TabControl->tabText(TabControl->ItemIndex()));
  if (TabControl->ItemIndex() == SoftwareTab)
    UpdateTimer->Start();
  else
    UpdateTimer->Stop();
  if (UpdateTimer->IsActive() && CheckNow)
    DrawUpdateState(TRedrawMode::CheckNow);
}

// Languages are filled only on the first show; when the current language id is not in the list,
// the index stays -1.
void TSettingsForm::FormShow() {
  const global::TConfig& config = global::Config();
  SetDataText(VersionLabel, config.ProductName + ": " + config.ProductVersion);
  if (LanguageComboBox->count() == 0)
    FillLanguages();
  const std::string& current = UiTextHandler().GetLanguageId();
  int selected = -1;
  for (int i = 0; i < LanguageComboBox->count() && selected < 0; ++i)
    if (ToStdString(LanguageComboBox->itemData(i).toString()) == current)
      selected = i;
  LanguageComboBox->SetItemIndex(selected);
  // The ports are listed again on every show, because ports can appear and disappear between
  // visits.
  FillComPorts();
  // Filling the boxes is not a change of the user's.
  SwInfoSaveButton->setEnabled(false);
}

void TSettingsForm::FormHide() { UpdateTimer->Stop(); }

void TSettingsForm::FillLanguages() {
  for (const std::string& entry : UiTextHandler().GetLanguages())
    LanguageComboBox->AddItem(ToQString(ValueOf(entry)), ToQString(NameOf(entry)));
}

// The list holds the present ports plus a remembered port that is no longer present, sorted
// case-insensitively after an Auto entry. For example, with COM3 and COM1 present and COM7
// remembered, the list is Auto, COM1, COM3, COM7, where COM7 is flagged absent and disabled.
void TSettingsForm::FillComPorts() {
  struct TPortEntry {
    std::string Name;
    bool Absent = false;
  };
  TPortList present;
  // Each listed entry is a "port=description" pair; only the part before "=" is kept.
  ListComPorts(present);
  InterfacePort = FindInterfacePort(&present);
  const std::string& remembered = global::Preferences().ComPort;
  const bool automatic = EqualsIgnoringCase(remembered, "auto");

  std::vector<TPortEntry> ports;
  for (const std::string& entry : present)
    ports.push_back({NameOf(entry)});
  const bool rememberedPresent =
      std::any_of(ports.begin(), ports.end(), [&](const TPortEntry& port) { return port.Name == remembered; });
  if (!automatic && !remembered.empty() && !rememberedPresent)
    ports.push_back({remembered, true});
  std::stable_sort(ports.begin(), ports.end(), [](const TPortEntry& a, const TPortEntry& b) {
    return strcasecmp(a.Name.c_str(), b.Name.c_str()) < 0;
  });

  ComPortComboBox->Clear();
  ComPortComboBox->AddItem(AutoPortText());
  // This cast relies on the combo box keeping Qt's default standard item model, whose items can be
  // disabled one by one.
  auto* model = static_cast<QStandardItemModel*>(ComPortComboBox->model());
  for (const TPortEntry& port : ports) {
    ComPortComboBox->AddItem(ToQString(port.Name));
    const int index = ComPortComboBox->count() - 1;
    ComPortComboBox->setItemData(index, port.Absent, AbsentPortRole);
    // Once another port is chosen the absent one cannot be chosen again.
    if (port.Absent)
      model->item(index)->setEnabled(false);
  }
  // "auto" selects item 0; otherwise the exact name is searched, and an empty remembered port
  // gives -1, meaning no selection.
  ComPortComboBox->SetItemIndex(automatic ? 0 : ComPortComboBox->findText(ToQString(remembered), Qt::MatchExactly));
}

// For example, "Auto (COM3)" when an interface port was found, and plain "Auto" when none was.
QString TSettingsForm::AutoPortText() const {
  std::string text = GetUiText(SettingsText("ComPortAuto", "Auto"));
  if (!InterfacePort.empty())
    text += " (" + InterfacePort + ")";
  return ToQString(text);
}

void TSettingsForm::ComPortComboBoxChange() {
  const int index = ComPortComboBox->ItemIndex();
  // The warning shows only for an item carrying the absent flag; index -1 hides it.
  UnavailableComPortPanel->setVisible(index >= 0 && ComPortComboBox->itemData(index, AbsentPortRole).toBool());
  SwInfoSaveButton->setEnabled(true);
}

void TSettingsForm::SwInfoEditControlsChange() { SwInfoSaveButton->setEnabled(true); }

// The language is switched only when it differs from the current one.
void TSettingsForm::SwInfoSaveButtonClick() {
  const int language = LanguageComboBox->ItemIndex();
  if (language >= 0) {
    const std::string id = ToStdString(LanguageComboBox->itemData(language).toString());
    if (id != UiTextHandler().GetLanguageId())
      UiTextHandler().SetLanguage(id, true);
  }
  // With no port selected (a remembered port that was empty) the automatic choice is kept, so
  // that the preference stays a port name or "auto".
  const int port = ComPortComboBox->ItemIndex();
  // Index 0 (Auto) and -1 (no selection) both store "auto"; any other index stores the port's item
  // text.
  global::Preferences().ComPort = port <= 0 ? std::string("auto") : ToStdString(ComPortComboBox->itemText(port));
  // Restarts or stops the timer for the current tab, then forces a redraw whatever the last state
  // drawn was.
  TabControlChange();
  DrawUpdateState(TRedrawMode::Forced);
  // Save stays enabled when writing the preferences fails, so the user can try again.
  if (Navigator().SaveUserPreferences())
    SwInfoSaveButton->setEnabled(false);
}

void TSettingsForm::AppUpdateButtonClick() {}

// From the notes tab, Back returns to the software tab without starting a new check.
void TSettingsForm::ShowBackPage() {
  if (TabControl->ItemIndex() == NotesTab)
    SelectTab(SoftwareTab, true);
  else
    Navigator().Pages().ReturnToMenuPage();
}

// ---- the updaters' state

void TSettingsForm::DrawUpdateState(TRedrawMode mode) {
  // Cleared first, so every path through here uses up a pending check request.
  CheckNow = false;
  TAppUpdaterThread* thread = Navigator().AppUpdaterThread();
  if (!thread) {
    DrawUnavailable();
    return;
  }
  TSoftwareUpdater& updater = thread->SoftwareUpdater;
  if (mode == TRedrawMode::CheckNow) {
    updater.RequestCycle(SwRequestCheckNow, SwNotifyOtherPrograms);
    LastShownState = SwStateIdle;
  }
  const int32_t state = updater.State;
  // Only timer ticks skip an unchanged state; Forced and CheckNow always redraw.
  if (mode == TRedrawMode::OnChange && state == LastShownState)
    return;
  LastShownState = state;
  DrawSoftwareState(*thread, state);
}

// Shows only the first row's text, with no icon, and hides the other update rows.
void TSettingsForm::DrawUnavailable() {
  SwUpdate1Layout->show();
  for (QWidget* icon : {SwUpdateIconCheckingPanel, SwUpdateIconResultOkPanel, SwUpdateIconResultKoPanel})
    icon->hide();
  SwUpdateStateLabel->setText(UiQString(SettingsText("SwUpdateUnavailable", "The update state is not available")));
  SwUpdate2Layout->hide();
  FwUpdateLayout->hide();
  MoveRows();
}

void TSettingsForm::DrawSoftwareState(TAppUpdaterThread& thread, int32_t state) {
  TSoftwareUpdater& updater = thread.SoftwareUpdater;
  const bool failed = updater.RemoteResult == 2;
  // Download progress is encoded as SwStateDownloading plus a percentage; for example,
  // SwStateDownloading + 42 shows "Downloading... 42%", because "%%" prints a single "%".
  const bool downloading = state >= SwStateDownloading && state <= SwStateDownloading + 100;
  // The first row is hidden while the updater is idle.
  SwUpdate1Layout->setVisible(state != SwStateIdle);

  const TUiText remoteError =
      SettingsText("SwUpdateRemoteError", "An error occurred while connecting to the update server");
  if (state == SwStateError) {
    SetDataText(SwUpdateStateLabel, updater.GetErrorText());
  } else if (state == SwStateCheckDone) {
    SwUpdateStateLabel->setText(
        UiQString(failed ? remoteError : SettingsText("SwUpdateUpdated", "The current version is up to date")));
  } else if (state == SwStateWorking) {
    SwUpdateStateLabel->setText(UiQString(SettingsText("SwUpdateChecking", "Checking...")));
  } else if (state == SwStateInstallerReady) {
    // When failed is set, the remote error line comes first, followed by a note about the already
    // downloaded version.
    const std::string version = updater.GetInstallerVersionText("", 1);
    const std::string text =
        failed ? GetUiText(remoteError) + "\n" +
                     FormatUiText(SettingsText("SwUpdateReadyInstallKo", "A pre-downloaded version %s is ready to be installed"),
                                  version)
               : FormatUiText(SettingsText("SwUpdateReadyInstallOk", "Version %s is ready to be installed"), version);
    SetDataText(SwUpdateStateLabel, text);
  } else if (downloading) {
    SwUpdateStateLabel->setText(ToQString(
        FormatUiText(SettingsText("SwUpdateDownloading", "Downloading... %u%%"), unsigned(state - SwStateDownloading))));
  }

  // Any state at or above SwStateDownloading counts as turning. Ok and Ko are mutually exclusive,
  // and in the error state no icon is shown.
  const bool turning = state == SwStateWorking || state >= SwStateDownloading;
  SwUpdateIconCheckingPanel->setVisible(turning);
  SwUpdateIconResultOkPanel->setVisible(!turning && state != SwStateError && !failed);
  SwUpdateIconResultKoPanel->setVisible(!turning && state != SwStateError && failed);
  SwUpdateStateLabel->show();

  const bool ready = state == SwStateInstallerReady;
  SwUpdateInstallButton->setVisible(ready);
  SwUpdate2Layout->setVisible(ready);
  // The notes link appears only when the updater reports a non-empty notes file path.
  SwUpdateNotesLabel->setVisible(ready && !updater.GetReleaseNotesFile("").empty());

  // The firmware row follows the extra component updater's state, not the software updater's.
  FwUpdateLayout->setVisible(thread.ExtraCompUpdater.State == ExStateNewFirmware);
  MoveRows();
}

void TSettingsForm::MoveRows() {
  // With 32-pixel rows: if the install row is hidden and the firmware row is shown, the firmware
  // row moves up 32 and the bottom block moves up 32; if both are hidden, the bottom block moves
  // up 64.
  const int installRow = IsShown(SwUpdate2Layout) ? 0 : SwUpdate2Layout->height();
  const int firmwareRow = IsShown(FwUpdateLayout) ? 0 : FwUpdateLayout->height();
  FwUpdateLayout->move(FwUpdateLayout->x(), FwUpdateLayoutY - installRow);
  SwInfoBottomLayout->move(SwInfoBottomLayout->x(), SwInfoBottomLayoutY - installRow - firmwareRow);
}

// ---- the actions

void TSettingsForm::SwUpdateNotesLabelClick() {
  TAppUpdaterThread* thread = Navigator().AppUpdaterThread();
  if (!thread)
    return;
  TSoftwareUpdater& updater = thread->SoftwareUpdater;
  // The notes tab's title reads as the product name and version, followed by " - " and the
  // localized "What's new".
  TabControl->setTabText(NotesTab, ToQString(FormatText("%s %s - %s", global::Config().ProductName,
                                                        updater.GetInstallerVersionText("", 0),
                                                        GetUiText(SettingsText("SwUpdateNotes", "What's new")))));
  SwUpdateNotesWebBrowser->ShowNotesFile(updater.GetReleaseNotesFile(""));
  // Switching tabs this way does not request an update check.
  SelectTab(NotesTab, false);
}

void TSettingsForm::SwUpdateInstallButtonClick() {
  TAppUpdaterThread* thread = Navigator().AppUpdaterThread();
  if (!thread)
    return;
  TSoftwareUpdater& updater = thread->SoftwareUpdater;
  const std::string version = updater.GetInstallerVersionText("", 0);
  // The confirmation names the product and the installer's version; any answer other than Yes
  // leaves everything unchanged.
  const int answer = Navigator().AskConfirmation(
      mbYes | mbNo,
      SettingsText("SwUpdateInstallHint", "Program will be closed and %s %s will be installed. Would you like to continue?"),
      global::Config().ProductName, version);
  if (answer != mrYes)
    return;
  // The main window is closed only when RunInstaller reports success.
  if (updater.RunInstaller("", true))
    Navigator().MainWindow().close();
}

void TSettingsForm::RestartButtonClick() {
  // The flag is set before closing, so whatever handles the close can read it and restart.
  global::Data().Restart = true;
  Navigator().MainWindow().close();
}
