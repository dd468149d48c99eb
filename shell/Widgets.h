#pragma once
// The small widget layer every page uses. It gives the Qt widgets the meaning the pages were
// written for:
// - selecting an index from code runs the change handler, also for the index already
//   selected and for -1; SetItemIndexSilently selects without it, and filling the list
//   (Clear, AddItem) never runs it;
// - a control is "visible" by its own flag (IsShown), whatever its parents show;
// - check boxes can be kept from toggling themselves, so the page decides their state;
// - texts that show device or user data are plain text, never markup (SetDataText);
// - the page's show and hide hooks run from TMainForm::ShowPage (shell/PageForm.h), not from
//   the window system's show and hide events.
// Change and click handlers that the user sets off run under GuardEntry.
#include "shellcore/UiText.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QSignalBlocker>
#include <QString>
#include <QTabWidget>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>

class QAction;
class QFrame;
class QMenu;
class QPushButton;

inline QString ToQString(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}
inline std::string ToStdString(const QString& text) { return text.toStdString(); }

// The translated text as a QString.
inline QString UiQString(const TUiText& text) { return ToQString(GetUiText(text)); }

// The control's own visibility flag (set by show/hide or setVisible), not whether it is on
// the screen now.
inline bool IsShown(const QWidget* control) { return !control->isHidden(); }
// The control's own enabled flag, not whether a disabled parent disables it.
inline bool IsOwnEnabled(const QWidget* control) { return !control->testAttribute(Qt::WA_ForceDisabled); }

// The style resource of a control ("ButtonMenuStyle"): its "styleLookup" property, which the
// style sheet's selectors name. Changing it re-applies the style sheet to the control.
void SetStyleLookup(QWidget* control, const char* styleName);
QString StyleLookup(const QWidget* control);

// Makes the text the application's style sheet (empty: none). Setting a sheet re-polishes
// every widget, so the same sheet again changes nothing.
void ApplyUiStyleSheet(const std::string& sheet);

// Places a window in the middle of the primary screen.
void CenterOnScreen(QWidget* window);

// Shows device or user data in a label: as plain text, so that no markup in it is rendered.
void SetDataText(QLabel* label, std::string_view text);
// Shows as much of the text as fits in `room` pixels of the label's font, ending in "…" when
// cut; a cut text is shown whole in the label's tool tip, which is left as it was otherwise.
// Returns whether the text was cut.
bool SetElidedText(QLabel* label, const QString& text, int room);

// A label that never renders markup, for texts that may hold device or user data.
class TDataLabel : public QLabel {
public:
  explicit TDataLabel(QWidget* parent = nullptr);
};

// A control placed by hand: made on the parent with its object name, at its place.
template <class Control>
Control* AddControl(QWidget* parent, const QString& name, const QRect& geometry) {
  auto* control = new Control(parent);
  control->setObjectName(name);
  control->setGeometry(geometry);
  return control;
}

// The control's own font at a size in pixels, bold or not.
QFont PixelFont(const QWidget* control, int pixels, bool bold = false);

// What a hand-placed label sets beyond its name and place; what is not set stays Qt's.
// TLabelLook().Aligned(Qt::AlignCenter).Sized(14, true)
struct TLabelLook {
  Qt::Alignment Alignment = {};
  // The style resource (SetStyleLookup).
  const char* Style = nullptr;
  // The label's own font at this size in pixels, bold or not (PixelFont).
  int PixelSize = 0;
  bool Bold = false;
  // A font of the page's own instead.
  std::optional<QFont> Font;

  TLabelLook& Aligned(Qt::Alignment alignment) {
    Alignment = alignment;
    return *this;
  }
  TLabelLook& Styled(const char* style) {
    Style = style;
    return *this;
  }
  TLabelLook& Sized(int pixelSize, bool bold = false) {
    PixelSize = pixelSize;
    Bold = bold;
    return *this;
  }
  TLabelLook& WithFont(const QFont& font) {
    Font = font;
    return *this;
  }
};

// A label placed by hand (a TDataLabel where it shows device or user data), as it looks.
template <class Label = QLabel>
Label* AddLabel(QWidget* parent, const QString& name, const QRect& geometry, const TLabelLook& look = {}) {
  auto* label = AddControl<Label>(parent, name, geometry);
  if (look.Alignment)
    label->setAlignment(look.Alignment);
  if (look.Style)
    SetStyleLookup(label, look.Style);
  if (look.Font)
    label->setFont(*look.Font);
  else if (look.PixelSize > 0)
    label->setFont(PixelFont(label, look.PixelSize, look.Bold));
  return label;
}

// The frame of a dialog that draws its own caption and close button (its window frameless):
// the "Background" panel, its "caption" label (bold) and its "closebutton". The dialog
// connects the close button.
struct TDialogFrame {
  QFrame* Background = nullptr;
  QLabel* Caption = nullptr;
  QPushButton* CloseButton = nullptr;
};
// How a dialog's frame looks; what is not set is the common dialog frame's.
struct TDialogFrameLook {
  // The panel's style resource.
  const char* Style = "DialogBackgroundStyle";
  TLabelLook Caption;
  // Where the caption and the close button stand in the panel. None: the caption 16 from the
  // left, the 28 high close button 12 from the right, both 8 from the top, 20 between them.
  std::optional<QRect> CaptionPlace;
  std::optional<QRect> ClosePlace;
  QString CloseText = QStringLiteral("\u00d7");
  // Whether Tab reaches the close button (Escape closes the dialog in any case).
  bool CloseTakesFocus = false;
};
TDialogFrame AddDialogFrame(QWidget* parent, const QRect& geometry, const TDialogFrameLook& look = {});

// The "+" button of a list ("AddButton", placed by hand) and the popup menu it opens below
// itself ("AddPopup"), whose entries add a new item ("AddListBoxItem") and duplicate the
// selected one ("DuplicateListBoxItem"): button, popup, add entry, duplicate entry. The page
// gives the entries their texts, states and handlers.
std::tuple<QPushButton*, QMenu*, QAction*, QAction*> AddListAddButton(QWidget* parent, const QRect& geometry);

// What a hand-placed push button sets beyond its name and place; what is not set stays Qt's.
// TButtonLook().Styled("ButtonStyle").NoFocus()
struct TButtonLook {
  // The style resource (SetStyleLookup).
  const char* Style = nullptr;
  // A sign that is no word to translate ("×"); words come from the page's texts.
  QString Text;
  bool TakesFocus = true;

  TButtonLook& Styled(const char* style) {
    Style = style;
    return *this;
  }
  TButtonLook& Showing(const QString& text) {
    Text = text;
    return *this;
  }
  TButtonLook& NoFocus() {
    TakesFocus = false;
    return *this;
  }
};

// A push button placed by hand, as it looks.
QPushButton* AddPushButton(QWidget* parent, const QString& name, const QRect& geometry, const TButtonLook& look = {});

// Runs a change or click handler set off by the user, from a Qt signal, under GuardEntry.
void RunUserHandler(const std::function<void()>& handler);

// A control with a selected index (Get, Set and the Changed signal are the Qt control's)
// whose selection from code runs its change handler.
template <class Control, int (Control::*Get)() const, void (Control::*Set)(int), auto Changed>
class TIndexControl : public Control {
public:
  explicit TIndexControl(QWidget* parent = nullptr) : Control(parent) {
    QObject::connect(this, Changed, this, [this] { RunUserHandler(OnChange); });
  }

  std::function<void()> OnChange;

  int ItemIndex() const { return (this->*Get)(); }
  // Selects the index and runs the change handler, also when the index does not change.
  void SetItemIndex(int index) {
    SetItemIndexSilently(index);
    if (OnChange)
      OnChange();
  }
  void SetItemIndexSilently(int index) {
    const QSignalBlocker blocker(this);
    (this->*Set)(index);
  }

  // Filling the list is silent: only a selection runs the change handler. (Qt's own clear()
  // and addItem() report the index they change on the way.)
  void Clear() {
    const QSignalBlocker blocker(this);
    this->clear();
  }
  template <class... A>
  void AddItem(A&&... args) {
    const QSignalBlocker blocker(this);
    this->addItem(std::forward<A>(args)...);
  }
};

// A combo box whose chosen text, when wider than its field, ends in "…" and shows whole in
// the tool tip (which is the box's own hint otherwise).
class TComboBox : public TIndexControl<QComboBox, &QComboBox::currentIndex, &QComboBox::setCurrentIndex,
                                       &QComboBox::currentIndexChanged> {
public:
  using TIndexControl::TIndexControl;
  // Whether the chosen text is cut to fit the field.
  bool IsTextCut() const;
  // The width the box needs to show each of its items whole.
  int WidthToShowEveryItem() const;

protected:
  void paintEvent(QPaintEvent* event) override;
  bool event(QEvent* event) override;

private:
  QRect TextField() const;
};
using TListBox = TIndexControl<QListWidget, &QListWidget::currentRow, &QListWidget::setCurrentRow,
                               &QListWidget::currentRowChanged>;
// A tab control; pages whose tabs are hidden (tabBar()->hide()) switch them themselves.
using TTabControl = TIndexControl<QTabWidget, &QTabWidget::currentIndex, &QTabWidget::setCurrentIndex,
                                  &QTabWidget::currentChanged>;

// A check box that, with AutoToggle off, reports the click but keeps its state, which the
// page then sets.
class TCheckBox : public QCheckBox {
public:
  explicit TCheckBox(QWidget* parent = nullptr);

  std::function<void()> OnClick;
  bool AutoToggle = true;

protected:
  void nextCheckState() override;
};
#include "shell/NumberInput.h"
