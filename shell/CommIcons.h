#pragma once
// The communication icons of the pages, showing the link as the program knows it: the
// "commstatus" part of a module's or a set's item, and the header's online dot. While the
// link is lost (TModuleSets::IsLinkLost) every item that has exchanged anything shows the
// failed icon and the dot the same colour, whatever the last exchange of each module was.
// Also the lamp of an item's diagnostic LED, which shows the device's LED, not the click.
#include <cstdint>

class QRect;
class QWidget;
class TCheckBox;

// Shows `icon` when `shown` and the status (commstate, as TModule or TModuleSet gives it)
// says something was exchanged: "IconCommunicationOk" after a success, "IconCommunicationKo"
// after a failure or while the link is lost.
void ShowCommStatusIcon(QWidget* icon, int32_t status, bool shown = true);
// The header's online dot: "iconOnline" while the link holds, "IconCommunicationKo" while it
// is lost. Its visibility (the page's mode) is the page's.
void ShowOnlineDot(QWidget* dot);
// Keeps the dot following the link: shown, it is refreshed every second.
void FollowLinkState(QWidget* dot);
// The diagnostic-LED button of a module's or a set's item ("lightbutton"): a lamp that the page
// lights while the device's LED is on, as the last request that reached the device left it. A
// click is reported to the check box's OnClick and changes nothing by itself, so a request
// that fails leaves the lamp as it was.
TCheckBox* AddLedButton(QWidget* parent, const QRect& geometry);
