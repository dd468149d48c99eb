#include "pages/automation/Links.h"

TLinksForm::TLinksForm() : TPageForm("LinksForm") {
  OnlineIcon = new QWidget(TopIconsLayout);
  OnlineIcon->setObjectName("OnlineIcon");
  OnlineIcon->setProperty("styleLookup", "iconOnline");
  OnlineIcon->setGeometry(20, 0, 20, 20);
  OnlineIcon->hide();
}

void TLinksForm::SetOnline(bool online) {
  Online = online;
  OnlineIcon->setVisible(online);
}
