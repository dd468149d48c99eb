#pragma once
// The splash: a borderless window shown only at start-up with the product name. It has no
// translated texts.
#include "shell/FormRegistry.h"

#include "common/ProcessWide.h"

#include <QWidget>

class QLabel;

class TSplashForm : public QWidget, public TForm {
public:
  TSplashForm();

  // Puts the product name on the splash and centres it on the screen before it is shown.
  void FormShow();

  QLabel* ProductNameText;
};

inline TSplashForm& SplashForm() { return TProcessWide<TSplashForm>::Get(); }
