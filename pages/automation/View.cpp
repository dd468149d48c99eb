#include "pages/automation/View.h"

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
  FilterComboBox->clear();
  FilterComboBox->addItem(UiQString({"View", "AllFunctions", "(all functions)"}), FilterAll);
  FilterComboBox->addItem(UiQString({"View", "FunctionState", "State"}), FilterState);
  FilterComboBox->addItem(UiQString({"View", "FunctionCommand", "Command"}), FilterCommand);
  FilterComboBox->addItem(UiQString({"View", "FunctionMeasure", "Measure"}), FilterMeasure);
  FilterComboBox->SetItemIndex(0);
  RefreshTimer->setInterval(1);
}
