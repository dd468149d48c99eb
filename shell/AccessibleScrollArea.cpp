#include "shell/AccessibleScrollArea.h"

#include <QAbstractScrollArea>
#include <QAccessibleWidget>
#include <QScrollBar>

namespace {

class TAccessibleScrollArea : public QAccessibleWidget {
public:
  explicit TAccessibleScrollArea(QAbstractScrollArea* area) : QAccessibleWidget(area, QAccessible::Client) {}

  int childCount() const override { return static_cast<int>(Children().size()); }

  QAccessibleInterface* child(int index) const override {
    const QWidgetList children = Children();
    if (index < 0 || index >= children.size())
      return nullptr;
    return QAccessible::queryAccessibleInterface(children.at(index));
  }

  int indexOfChild(const QAccessibleInterface* child) const override {
    if (!child || !child->object() || !child->object()->isWidgetType())
      return -1;
    return static_cast<int>(Children().indexOf(static_cast<QWidget*>(child->object())));
  }

private:
  QAbstractScrollArea* Area() const { return static_cast<QAbstractScrollArea*>(widget()); }

  // The viewport, the containers of the scroll bars that show, the corner widget when it shows.
  QWidgetList Children() const {
    QWidgetList children;
    if (QWidget* viewport = Area()->viewport())
      children.append(viewport);
    for (const QScrollBar* bar : {Area()->horizontalScrollBar(), Area()->verticalScrollBar()})
      if (bar && bar->isVisible())
        children.append(bar->parentWidget());
    if (QWidget* corner = Area()->cornerWidget(); corner && corner->isVisible())
      children.append(corner);
    return children;
  }
};

// Called for each class of an object, the most derived first: a scroll area whose view has an
// interface of its own (a list, a text box) gets that before its scroll-area classes are asked.
QAccessibleInterface* ScrollAreaFactory(const QString& className, QObject* object) {
  if (className != QLatin1String("QScrollArea") && className != QLatin1String("QAbstractScrollArea"))
    return nullptr;
  auto* area = qobject_cast<QAbstractScrollArea*>(object);
  return area ? new TAccessibleScrollArea(area) : nullptr;
}

} // namespace

TAccessibleScrollAreas::TAccessibleScrollAreas() { QAccessible::installFactory(ScrollAreaFactory); }

TAccessibleScrollAreas::~TAccessibleScrollAreas() { QAccessible::removeFactory(ScrollAreaFactory); }
