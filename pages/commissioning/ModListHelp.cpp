// The module list page's help callout: the addressing procedure, an HTML topic beside the
// program, shown under the help icon of either tab. The topics of a help language lie in
// "<program>.<suffix>.help/" (suffix "eng", "fra", ...), the English ones are the fallback.
// The browser shows local files of that folder only: it loads nothing from the network and
// follows no link out of the folder.
#include "pages/commissioning/ModList.h"

#include "platform/KnownFolders.h"
#include "shell/CalloutPanel.h"
#include "shell/ExceptionGuard.h"

#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTextBrowser>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Size of the help panel; the browser fills it less the paddings below.
constexpr int CalloutWidth = 700, CalloutHeight = 450;
// The pointer's width and length are taken from TCalloutPanel, so the placement maths here matches
// what the panel draws.
constexpr int PointerWidth = TCalloutPanel::ArrowWidth, PointerLength = TCalloutPanel::ArrowLength;
// A negative offset puts the pointer near the right edge. With PointerOffset −10 the tip lies 10
// px plus half the pointer's width in from the right.
constexpr int PointerOffset = -10;
// The pointer's tip, from the panel's left edge.
constexpr int PointerTip = CalloutWidth + PointerOffset - PointerWidth / 2;
// The top padding leaves room for the pointer and the caption row above the browser.
constexpr int PaddingLeft = 10, PaddingTop = 40, PaddingRight = 10, PaddingBottom = 10;

// A text browser for the local help topics of one folder.
class THelpBrowser : public QTextBrowser {
public:
  // External links are never handed to the desktop. Links inside the folder still navigate,
  // through setSource, which ends in doSetSource.
  explicit THelpBrowser(QWidget* parent) : QTextBrowser(parent) {
    setOpenExternalLinks(false);
    setOpenLinks(true);
  }

  // Images, style sheets and other resources a page asks for pass the same folder check. A refused
  // resource yields an empty QVariant, so nothing is shown for it.
  QVariant loadResource(int type, const QUrl& name) override {
    return Allowed(name) ? QTextBrowser::loadResource(type, name) : QVariant();
  }

protected:
  // A refused link leaves the current page as it is.
  void doSetSource(const QUrl& name, QTextDocument::ResourceType type) override {
    if (Allowed(name))
      QTextBrowser::doSetSource(name, type);
  }

private:
  // A file inside the folder of the topic first shown; an anchor within the page.
  bool Allowed(const QUrl& name) const {
    // Relative links are resolved against the page being shown. Before the first page there is no
    // source, so the name is taken as it stands.
    const QUrl resolved = source().isValid() ? source().resolved(name) : name;
    if (!resolved.isLocalFile())
      return name.isRelative() && name.path().isEmpty(); // "#anchor"
    // Canonical paths resolve "..", "." and links, and are empty for a file that does not exist,
    // so a missing file is refused. The appended '/' stops a sibling folder whose name merely
    // starts with the same text from matching.
    const QString folder = QFileInfo(Folder()).canonicalFilePath();
    const QString file = QFileInfo(resolved.toLocalFile()).canonicalFilePath();
    return !folder.isEmpty() && !file.isEmpty() && file.startsWith(folder + '/');
  }
  // The folder comes from the "HelpFolder" property. PanelGroupsHelpClick sets it before each
  // setSource, because the first page load is already checked.
  QString Folder() const {
    const QUrl first = property("HelpFolder").toUrl();
    return first.toLocalFile();
  }
};

// The running program's own path, used when HelpProgramPath is empty.
std::string DefaultProgramPath() { return (fs::path(platform::ProgramDir()) / platform::ProgramFileName()).string(); }

} // namespace

// Tries the help language's folder first, then "eng". Example: program "dir/prog.exe" with suffix
// "fra" gives "dir/prog.fra.help/" followed by HelpTopic. It returns an empty string when neither
// folder holds the topic as a regular file.
std::string TModuleListForm::HelpTopicPath() const {
  const fs::path program = HelpProgramPath.empty() ? fs::path(DefaultProgramPath()) : fs::path(HelpProgramPath);
  for (const std::string& suffix : {UiTextHandler().GetHelpLanguageSuffix(), std::string("eng")}) {
    const fs::path topic = program.parent_path() / (program.stem().string() + "." + suffix + ".help") / HelpTopic;
    // The error_code overload makes a path that cannot be inspected count as absent instead of
    // throwing.
    std::error_code error;
    if (fs::is_regular_file(topic, error))
      return topic.string();
  }
  return {};
}

// Builds the panel once, hidden. Later code finds its caption by the object name "caption", so
// that name must stay.
void TModuleListForm::BuildHelpCallout() {
  HelpCalloutPanel = new TCalloutPanel(Root());
  HelpCalloutPanel->setObjectName("HelpCalloutPanel");
  SetStyleLookup(HelpCalloutPanel, "CalloutPanelGridViewTopStyle");
  HelpCalloutPanel->setProperty("CalloutPointerWidth", PointerWidth);
  HelpCalloutPanel->setProperty("CalloutLength", PointerLength);
  HelpCalloutPanel->setProperty("CalloutOffset", PointerOffset);
  HelpCalloutPanel->resize(CalloutWidth, CalloutHeight);
  auto* caption = new QLabel(HelpCalloutPanel);
  caption->setObjectName("caption");
  // The caption row sits 6 px below the pointer, level with the close button.
  caption->setGeometry(PaddingLeft, PointerLength + 6, CalloutWidth - 60, 22);
  HelpCloseButton = AddPushButton(HelpCalloutPanel, "closebutton",
                                  {CalloutWidth - PaddingRight - 24, PointerLength + 6, 24, 24},
                                  TButtonLook().Showing(QString(QChar(0x2715))).NoFocus());
  HelpCloseButton->setFlat(true);
  // The close button is not a help icon, so PanelGroupsHelpClick only toggles the panel, which
  // hides it.
  connect(HelpCloseButton, &QPushButton::clicked, this, Guarded([this] { PanelGroupsHelpClick(HelpCloseButton); }));
  HelpNonVGLayout = new QWidget(HelpCalloutPanel);
  HelpNonVGLayout->setObjectName("HelpNonVGLayout");
  HelpNonVGLayout->setGeometry(PaddingLeft, PaddingTop, CalloutWidth - PaddingLeft - PaddingRight,
                               CalloutHeight - PaddingTop - PaddingBottom);
  // The browser's size is set from its holder on every show, not here.
  HelpWebBrowser = new THelpBrowser(HelpNonVGLayout);
  HelpWebBrowser->setObjectName("HelpWebBrowser");
  HelpCalloutPanel->hide();
}

// Only a click on a help icon while the panel is hidden places and loads it. Any other call just
// toggles visibility, so a second icon click closes it. The panel is put 2 px below the icon with
// the pointer's tip over the icon's centre: x = icon centre − PointerTip.
void TModuleListForm::PanelGroupsHelpClick(QObject* sender) {
  auto* icon = qobject_cast<QWidget*>(sender);
  const bool fromIcon = icon && (icon == UsbImportHelpPanel || icon == UsbAddressingHelpPanel);
  if (HelpCalloutPanel->isHidden() && fromIcon) {
    HelpCalloutPanel->resize(CalloutWidth, CalloutHeight);
    const QPoint topLeft = icon->mapTo(Root(), QPoint(0, 0));
    const int y = topLeft.y() + icon->height() + 2;
    const int x = topLeft.x() + icon->width() / 2 - PointerTip;
    HelpCalloutPanel->move(x, y);
    HelpCalloutPanel->SetArrow(true, PointerTip);
    HelpCalloutPanel->findChild<QLabel*>("caption")->clear();
    // The browser is sized on each show because the holder's size is only fixed by then.
    HelpWebBrowser->resize(HelpNonVGLayout->size());
    const std::string topic = HelpTopicPath();
    const QUrl url = QUrl::fromLocalFile(ToQString(topic));
    // The folder is set before setSource, because Allowed checks the very first page against it.
    HelpWebBrowser->setProperty("HelpFolder", QUrl::fromLocalFile(QFileInfo(ToQString(topic)).absolutePath()));
    // When no topic file exists, the topic's name is shown as plain text instead of a page.
    if (topic.empty())
      HelpWebBrowser->setPlainText(ToQString(std::string(HelpTopic)));
    else
      HelpWebBrowser->setSource(url);
  }
  // Shows the panel if it was hidden and hides it if it was shown.
  HelpCalloutPanel->setVisible(HelpCalloutPanel->isHidden());
  // Raised so the panel is drawn above the table cells, which are created after it.
  HelpCalloutPanel->raise();
}

// Returns true only when Escape closed the panel, so the caller knows whether the key was used.
bool TModuleListForm::CloseOnEscape() {
  if (HelpCalloutPanel->isHidden())
    return false;
  HelpCalloutPanel->hide();
  return true;
}

// The help icons are panels, not buttons, so a left-button release on either one opens the help
// and the event is consumed. Every other event goes to TPageForm.
bool TModuleListForm::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseButtonRelease && (watched == UsbImportHelpPanel || watched == UsbAddressingHelpPanel) &&
      static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
    RunUserHandler([this, watched] { PanelGroupsHelpClick(watched); });
    return true;
  }
  return TPageForm::eventFilter(watched, event);
}
