#pragma once
// The links page: the push-and-link automations of the project (empty so far). It works on
// the live installation or on the project alone, which its "Online" icon shows.
#include "shell/PageForm.h"

#include "common/ProcessWide.h"

class QPushButton;

class TLinksForm : public TPageForm {
public:
  TLinksForm();

  // Whether the page works on the live installation; the "Online" icon shows exactly then.
  // It does not show the page.
  void SetOnline(bool online);
  bool IsOnline() const { return Online; }

  QWidget* OnlineIcon;
  // Opens the link configuration page for a new link, online when this page is.
  QPushButton* AddButton;

protected:
  void ApplyUiTexts() override;

private:
  bool Online = false;
};

inline TLinksForm& LinksForm() { return TProcessWide<TLinksForm>::Get(); }
