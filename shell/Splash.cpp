#include "shell/Splash.h"

#include "shellcore/GlobalRecords.h"
#include "shell/Widgets.h"

#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QLabel>

TSplashForm::TSplashForm() : TForm(this) {
  setObjectName("SplashForm");
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  setFixedSize(360, 184);
  // The scene is transparent: only the background panel is seen.
  setAttribute(Qt::WA_TranslucentBackground);

  auto* background = new QWidget(this);
  background->setObjectName("Root");
  background->setProperty("styleLookup", "RootSplashScreenStyle");
  background->setGeometry(20, 20, 320, 144);

  ProductNameText = new TDataLabel(background);
  ProductNameText->setObjectName("ProductNameText");
  ProductNameText->setGeometry(25, 82, 280, 26);
  ProductNameText->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  ProductNameText->setStyleSheet("color: white;");
  // 22 pixels, so that the name with its descenders fits the 26 pixels of the label.
  QFont nameFont("Arial");
  nameFont.setPixelSize(22);
  ProductNameText->setFont(nameFont);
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
