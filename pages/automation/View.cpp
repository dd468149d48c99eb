#include "pages/automation/View.h"

#include "field/Variable.h"

#include <QTimer>

TViewForm::TViewForm() : TPageForm("ViewForm") {
  FilterComboBox = new TComboBox(Root());
  FilterComboBox->setObjectName("FilterComboBox");
  FilterComboBox->setGeometry(20, 60, 250, 28);
  RefreshTimer = new QTimer(this);
  RefreshTimer->setObjectName("RefreshTimer");
  RefreshTimer->setInterval(1000);
}

void TViewForm::Prepare() {
  FilterComboBox->Clear();
  FilterComboBox->AddItem(UiQString({"View", "AllFunctions", "(all functions)"}), FilterAll);
  FilterComboBox->AddItem(UiQString({"View", "FunctionState", "State"}), FilterState);
  FilterComboBox->AddItem(UiQString({"View", "FunctionCommand", "Command"}), FilterCommand);
  FilterComboBox->AddItem(UiQString({"View", "FunctionMeasure", "Measure"}), FilterMeasure);
  FilterComboBox->SetItemIndex(0);
  RefreshTimer->setInterval(1);
  OfflineEditing = false;
  // Polling in periodic mode starts here once the variables loop can be set up
  // (TModuleSets::SetVariablesLoop).
}
