#include "shell/Splash.h"

#include "shell/GlobalRecords.h"
#include "shell/Widgets.h"

#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QLabel>

TSplashForm::TSplashForm() : TForm(this) {
  setObjectName("SplashForm");
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  setFixedSize(360, 184);

  auto* background = new QWidget(this);
  background->setObjectName("Root");
  background->setProperty("styleLookup", "RootSplashScreenStyle");
  background->setGeometry(20, 20, 320, 144);

  ProductNameText = new TDataLabel(background);
  ProductNameText->setObjectName("ProductNameText");
  ProductNameText->setGeometry(25, 82, 280, 26);
  ProductNameText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ProductNameText->setStyleSheet("color: white;");
  ProductNameText->setFont(QFont("Arial", 22));
  auto* shadow = new QGraphicsDropShadowEffect(ProductNameText);
  shadow->setColor(QColor(0, 0, 0, 230));
  shadow->setOffset(3, 3);
  shadow->setBlurRadius(8);
  ProductNameText->setGraphicsEffect(shadow);
}

void TSplashForm::FormShow() {
  SetDataText(ProductNameText, global::Config().ProductName);
  CenterOnScreen(this);
}
