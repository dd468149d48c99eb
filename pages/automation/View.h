#pragma once
// The supervision list view: live measures, states and commands of the modules (the list
// itself is not built yet). Prepare sets the page up before it is shown.
#include "shell/PageForm.h"
#include "shell/Widgets.h"

#include "common/ProcessWide.h"

class QTimer;

class TViewForm : public TPageForm {
public:
  // Item data of the filter entries: the functions a variable's view group must have.
  static constexpr int FilterAll = 15, FilterState = 1, FilterCommand = 2, FilterMeasure = 12;

  TViewForm();

  // Refills the filter list and selects its first entry, lets the first refresh follow at
  // once, ends offline editing and starts polling the installation. It does not show the
  // page.
  void Prepare();

  TComboBox* FilterComboBox;
  QTimer* RefreshTimer;
};

inline TViewForm& ViewForm() { return TProcessWide<TViewForm>::Get(); }
