#include "tests/pages/TextFit.h"

#include "shell/Widgets.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStyleOptionComboBox>
#include <QTabBar>
#include <QTextDocument>

#include <algorithm>

namespace testsupport {
namespace {

const QChar Ellipsis(0x2026);

// Cut on purpose: ends in "…" and tells the whole text in its tool tip.
bool ElidedOnPurpose(const QWidget* widget, const QString& text) {
  return text.endsWith(Ellipsis) && widget->toolTip().startsWith(text.chopped(1).trimmed());
}

QString Describe(const QWidget* widget, const QString& text, QSize needed, QSize room) {
  return QStringLiteral("%1 (%2) \"%3\" needs %4 x %5, has %6 x %7")
      .arg(widget->objectName(), QString::fromLatin1(widget->metaObject()->className()), text)
      .arg(needed.width())
      .arg(needed.height())
      .arg(room.width())
      .arg(room.height());
}

// The room a label's text needs: one line per line of the text, or the wrapped height.
QSize LabelNeeds(const QLabel* label) {
  const QString text = label->text();
  const bool rich = label->textFormat() == Qt::RichText ||
                    (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(text));
  const int room = label->contentsRect().width() - 2 * std::max(label->indent(), 0);
  if (rich) {
    QTextDocument document;
    document.setDefaultFont(label->font());
    document.setDocumentMargin(0);
    document.setHtml(text);
    if (label->wordWrap())
      document.setTextWidth(room);
    return {static_cast<int>(document.idealWidth()), static_cast<int>(document.size().height())};
  }
  const QFontMetrics metrics = label->fontMetrics();
  if (label->wordWrap()) {
    const QRect wrapped = metrics.boundingRect(QRect(0, 0, room, 10000), Qt::TextWordWrap, text);
    return {wrapped.width(), wrapped.height()};
  }
  const QSize size = metrics.size(0, text);
  return size;
}

// The label's misfit, or "" when its text fits.
QString LabelMisfit(const QLabel* label) {
  const QString text = label->text();
  if (text.isEmpty() || ElidedOnPurpose(label, text))
    return {};
  const QSize needs = LabelNeeds(label);
  const QSize room(label->contentsRect().width() - 2 * std::max(label->indent(), 0), label->contentsRect().height());
  // A single line may be drawn a pixel or two taller than its label: that is not seen.
  const bool tooTall = needs.height() > room.height() + label->fontMetrics().descent();
  return needs.width() > room.width() || tooTall ? Describe(label, text, needs, room) : QString();
}

// The button's misfit: its text (and icon) against the contents box its style leaves.
QString ButtonMisfit(const QAbstractButton* button) {
  const QString text = button->text();
  if (ElidedOnPurpose(button, text) || (text.isEmpty() && button->icon().isNull()))
    return {};
  QStyleOptionButton option;
  option.initFrom(button);
  option.text = text;
  option.icon = button->icon();
  option.iconSize = button->iconSize();
  QStyle::SubElement contents = QStyle::SE_PushButtonContents;
  if (qobject_cast<const QCheckBox*>(button))
    contents = QStyle::SE_CheckBoxContents;
  else if (qobject_cast<const QRadioButton*>(button))
    contents = QStyle::SE_RadioButtonContents;
  const QRect room = button->style()->subElementRect(contents, &option, button);
  QSize needs = button->fontMetrics().size(Qt::TextShowMnemonic, text);
  if (!button->icon().isNull())
    needs.rwidth() += button->iconSize().width() + 4;
  const bool tooTall = needs.height() > room.height() + button->fontMetrics().descent();
  return needs.width() > room.width() || tooTall ? Describe(button, text, needs, room.size()) : QString();
}

// A model box shows the chosen item's text in its edit field; the program's own boxes cut it
// with "…" and a tool tip (TComboBox), a plain one must hold it.
QString ComboMisfit(const QComboBox* box) {
  if (dynamic_cast<const TComboBox*>(box) || box->isEditable() || box->currentText().isEmpty())
    return {};
  QStyleOptionComboBox option;
  option.initFrom(box);
  option.editable = false;
  option.currentText = box->currentText();
  const QRect room = box->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, box);
  const QSize needs = box->fontMetrics().size(0, box->currentText());
  return needs.width() > room.width() ? Describe(box, box->currentText(), needs, room.size()) : QString();
}

// The tab bar's misfits: a visible tab that lies outside the bar (reached only by scrolling,
// or cut at its edge) or whose text is wider than the tab.
std::vector<QString> TabBarMisfits(const QTabBar* bar) {
  std::vector<QString> misfits;
  for (int i = 0; i < bar->count(); ++i) {
    if (!bar->isTabVisible(i))
      continue;
    const QRect tab = bar->tabRect(i);
    const QSize needs = bar->fontMetrics().size(Qt::TextShowMnemonic, bar->tabText(i));
    if (!bar->rect().contains(tab) || needs.width() > tab.width())
      misfits.push_back(QStringLiteral("%1 tab %2 \"%3\" needs %4, has %5 at %6 in a bar of %7")
                            .arg(bar->parentWidget()->objectName())
                            .arg(i)
                            .arg(bar->tabText(i))
                            .arg(needs.width())
                            .arg(tab.width())
                            .arg(tab.x())
                            .arg(bar->width()));
  }
  return misfits;
}

} // namespace

std::vector<std::string> TextsThatDoNotFit(const QWidget& window) {
  std::vector<std::string> misfits;
  for (const QWidget* widget : window.findChildren<QWidget*>()) {
    if (!widget->isVisibleTo(&window) || widget->width() <= 0 || widget->height() <= 0)
      continue;
    QString misfit;
    if (const auto* label = qobject_cast<const QLabel*>(widget))
      misfit = LabelMisfit(label);
    else if (const auto* button = qobject_cast<const QAbstractButton*>(widget))
      misfit = ButtonMisfit(button);
    else if (const auto* box = qobject_cast<const QComboBox*>(widget))
      misfit = ComboMisfit(box);
    else if (const auto* bar = qobject_cast<const QTabBar*>(widget))
      for (const QString& tab : TabBarMisfits(bar))
        misfits.push_back(tab.toStdString());
    if (!misfit.isEmpty())
      misfits.push_back(misfit.toStdString());
  }
  return misfits;
}

} // namespace testsupport
