/*
 * Sets the look of the communication icons, the online dot and the LED button through style
 * lookups, reading the link state from ModuleSets.
 */
#include "shell/CommIcons.h"

#include "field/ModuleSets.h"
#include "field/Variable.h"
#include "shell/BlockingJob.h"
#include "shell/Widgets.h"

#include <QWidget>

namespace {
constexpr int RefreshMs = 1000;
}

void ShowCommStatusIcon(QWidget* icon, int32_t status, bool shown) {
  const int32_t shownStatus = ModuleSets().ShownCommStatus(status);
  // A status of none hides the icon whatever `shown` says, and its last lookup stays as it was.
  icon->setVisible(shown && shownStatus != commstate::None);
  if (shownStatus != commstate::None)
    SetStyleLookup(icon, shownStatus == commstate::Succeeded ? "IconCommunicationOk" : "IconCommunicationKo");
}

void ShowOnlineDot(QWidget* dot) {
  SetStyleLookup(dot, ModuleSets().IsLinkLost() ? "IconCommunicationKo" : "iconOnline");
}

void FollowLinkState(QWidget* dot) {
  // The timer is the dot's child, so it goes with the dot; its ticks are skipped while a blocking
  // job runs.
  auto* timer = new TPageTimer(dot, RefreshMs, [dot] {
    if (IsShown(dot))
      ShowOnlineDot(dot);
  });
  timer->Start();
}

TCheckBox* AddLedButton(QWidget* parent, const QRect& geometry) {
  auto* light = new TCheckBox(parent);
  light->setObjectName("lightbutton");
  light->setGeometry(geometry);
  light->setFocusPolicy(Qt::NoFocus);
  light->AutoToggle = false;
  SetStyleLookup(light, "ButtonLightStyle");
  return light;
}
