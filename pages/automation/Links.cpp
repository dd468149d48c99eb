#include "pages/automation/Links.h"

#include "pages/automation/LinkCfg.h"
#include "shell/ExceptionGuard.h"
#include "shell/Main.h"

#include <QPushButton>

TLinksForm::TLinksForm() : TPageForm("LinksForm") {
  OnlineIcon = new QWidget(TopIconsLayout);
  OnlineIcon->setObjectName("OnlineIcon");
  OnlineIcon->setProperty("styleLookup", "iconOnline");
  OnlineIcon->setGeometry(20, 0, 20, 20);
  OnlineIcon->hide();

  AddButton = new QPushButton(Root());
  AddButton->setObjectName("AddButton");
  AddButton->setGeometry(770, 592, 100, 34);
  connect(AddButton, &QPushButton::clicked, this, Guarded([this] {
            LinkConfigForm().Prepare(nullptr, Online);
            MainForm().ShowPage(LinkConfigForm().Scene());
          }));
  ApplyUiTexts();
}

void TLinksForm::ApplyUiTexts() {
  TPageForm::ApplyUiTexts();
  AddButton->setText(UiQString({"Links", "AddButton", "Add"}));
}

void TLinksForm::SetOnline(bool online) {
  Online = online;
  OnlineIcon->setVisible(online);
}
