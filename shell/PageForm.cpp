#include "shell/PageForm.h"

#include "shell/NumberInput.h"

#include "shell/BlockingJob.h"
#include "shell/CommIcons.h"
#include "shell/ExceptionGuard.h"
#include "shell/ModalBackdrop.h"
#include "shell/MessageBox.h"
#include "shell/Navigator.h"
#include "shell/Widgets.h"

#include <QApplication>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// A widget that fills its parent.
QWidget* AddFillingChild(QWidget* parent, const char* name) {
  auto* child = new QWidget(parent);
  child->setObjectName(name);
  auto* layout = new QVBoxLayout(parent);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(child);
  return child;
}

// The application-update glyph: an arrow coming down onto a tray, white on the header band.
QIcon AppUpdateIcon() {
  constexpr int size = 14;
  QPixmap pixmap(size * 2, size * 2);
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.scale(2, 2);
  painter.setPen(QPen(Qt::white, 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawLine(QPointF(7, 1.5), QPointF(7, 8.5));
  painter.drawPolyline(QPolygonF({QPointF(3.5, 5.5), QPointF(7, 9), QPointF(10.5, 5.5)}));
  painter.drawPolyline(QPolygonF({QPointF(1.5, 9.5), QPointF(1.5, 12.5), QPointF(12.5, 12.5), QPointF(12.5, 9.5)}));
  painter.end();
  return QIcon(pixmap);
}

QPushButton* AddHeaderButton(QWidget* parent, const char* name, QRect geometry) {
  return AddPushButton(parent, name, geometry, TButtonLook().Styled("ButtonHeaderStyle").NoFocus());
}

} // namespace

TPageForm::TPageForm(const char* name) : TForm(this) {
  setObjectName(name);
  setWindowFlag(Qt::FramelessWindowHint);
  setFixedSize(PageWidth, PageHeight);
  hide();

  SceneWidget = AddFillingChild(this, "Scene");
  SceneWidget->setFocusPolicy(Qt::StrongFocus);
  RootWidget = AddFillingChild(SceneWidget, "Root");
  // The page background with the header band, until the page binds a style of its own.
  RootWidget->setProperty("styleLookup", "RootDefaultStyle");

  BackButton = AddHeaderButton(RootWidget, "BackButton", {13, 5, 83, 34});
  HomeButton = AddHeaderButton(RootWidget, "HomeButton", {100, 5, 83, 34});
  HeaderTitleLabel = new QLabel(RootWidget);
  HeaderTitleLabel->setObjectName("HeaderTitleLabel");
  HeaderTitleLabel->setProperty("styleLookup", "LabelHeaderTitleStyle");
  HeaderTitleLabel->setGeometry(205, 0, 480, 44);
  HeaderTitleLabel->setAlignment(Qt::AlignCenter);
  QFont titleFont = HeaderTitleLabel->font();
  titleFont.setPixelSize(16);
  HeaderTitleLabel->setFont(titleFont);
  TopIconsLayout = new QWidget(RootWidget);
  TopIconsLayout->setObjectName("TopIconsLayout");
  TopIconsLayout->setGeometry(788, 12, 40, 20);
  AppUpdateButton = AddHeaderButton(TopIconsLayout, "AppUpdateButton", {0, 0, 20, 20});
  // Its glyph is drawn when it is first shown (UpdateStateChanged): hidden at start, it would
  // only cost the first frame the drawing (about a millisecond for the first page).
  AppUpdateButton->setIconSize({14, 14});
  AppUpdateButton->hide();

  connect(BackButton, &QPushButton::clicked, this, Guarded([this] { BackButtonClick(); }));
  connect(HomeButton, &QPushButton::clicked, this, Guarded([this] { HomeButtonClick(); }));
  connect(AppUpdateButton, &QPushButton::clicked, this, Guarded([this] { AppUpdateButtonClick(); }));
  ApplyUiTexts();
}

QWidget* TPageForm::AddOnlineDot() {
  auto* dot = new QWidget(TopIconsLayout);
  dot->setObjectName("OnlineIconPanel");
  dot->setProperty("styleLookup", "iconOnline");
  dot->setGeometry(20, 0, 20, 20);
  dot->hide();
  FollowLinkState(dot);
  return dot;
}

void TPageForm::Dispatch(unsigned message, intptr_t wParam, intptr_t lParam) {
  if (message == WM_PROJECT_FREEING && IsCurrentPage())
    return;
  TForm::Dispatch(message, wParam, lParam);
}

bool TPageForm::IsCurrentPage() const {
  return TProcessWide<INavigator>::Installed() && Navigator().CurrentPage() == this;
}

void TPageForm::ApplyUiTexts() {
  BackButton->setText(UiQString({"Common", "BackButton", "back"}));
  HomeButton->setText(UiQString({"Common", "HomeButton", "home"}));
  AppUpdateButton->setToolTip(UiQString({"Common", "AppUpdateButtonHint", "A software update is available"}));
  RewriteNumberBoxes(RootWidget);
}

void TPageForm::UpdateStateChanged(intptr_t wParam, intptr_t lParam) {
  if (wParam != 1)
    return;
  if (lParam != 0 && AppUpdateButton->icon().isNull())
    AppUpdateButton->setIcon(AppUpdateIcon());
  AppUpdateButton->setVisible(lParam != 0);
}

TTabControl* TPageForm::AddHiddenTabControl(const QRect& geometry) {
  auto* tabControl = new TTabControl(RootWidget);
  tabControl->setObjectName("TabControl");
  tabControl->setGeometry(geometry);
  tabControl->tabBar()->hide();
  // No frame around the pages either: the page's own objects draw the tab.
  tabControl->setDocumentMode(true);
  return tabControl;
}

QWidget* TPageForm::AddTabItem(TTabControl* tabControl, const char* name, const QString& text) {
  auto* item = new QWidget;
  item->setObjectName(name);
  SetStyleLookup(item, "TabItemHiddenStyle");
  tabControl->addTab(item, text);
  return item;
}

void TPageForm::BackButtonClick() {
  LeavePage(!BackKeepsLoop(), [this] { ShowBackPage(); });
}

void TPageForm::HomeButtonClick() {
  LeavePage(true, [] { Navigator().ShowHomePage(); });
}

void TPageForm::AppUpdateButtonClick() {
  LeavePage(true, [] { Navigator().ShowSoftwareCfgPage(); });
}

void TPageForm::LeavePage(bool stopLoop, const std::function<void()>& show) {
  if (!ConfirmLeave())
    return;
  LeaveLoop(stopLoop);
  show();
}

bool TPageForm::ConfirmLeave() {
  if (!HasUnsavedChanges())
    return true;
  return Navigator().AskConfirmation(mbYes | mbNo,
                                    {LeaveTextSection(), "ConfirmLeavePage",
                                     "You have unsaved changes.\n\nAre you sure you want to leave this page?"}) ==
         mrYes;
}

void TPageForm::keyPressEvent(QKeyEvent* event) {
  // A push button outside a dialog leaves Enter to its parents: here it presses the button.
  const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
  auto* button = qobject_cast<QPushButton*>(QApplication::focusWidget());
  if (enter && button && isAncestorOf(button) && button->isEnabled() && button->isVisible()) {
    if (!event->isAutoRepeat())
      button->click();
    return;
  }
  if (event->key() == Qt::Key_Escape && CloseOnEscape())
    return;
  QWidget::keyPressEvent(event);
}

void TPageForm::ShowBackPage() { Navigator().ShowHomePage(); }

TDialogForm::TDialogForm(const char* name) : TForm(this) {
  setObjectName(name);
  // A window without size is never put on the screen; each dialog sets its own later.
  resize(480, 320);
  SceneWidget = AddFillingChild(this, "Scene");
}

void TDialogForm::PrepareWindow() {
  // Owned by the program entry, not by the main window: the window is its parent only so
  // that the dialog stays above it and is centred on it.
  QWidget& mainWindow = Navigator().MainWindow();
  if (parentWidget() != &mainWindow)
    setParent(&mainWindow, windowFlags());
  ensurePolished();
  winId();
}

int TDialogForm::ShowModal() {
  PrepareWindow();
  const TModalBackdrop backdrop(this);
  const TModalCursor cursor;
  return exec();
}

void TDialogForm::reject() { done(mrCancel); }
