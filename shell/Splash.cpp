#include "shell/Splash.h"

#include "shellcore/GlobalRecords.h"
#include "shell/Widgets.h"

#include <QFont>
#include <QGraphicsDropShadowEffect>
#include <QLabel>
#include <QPainterPath>
#include <QRegion>

TSplashForm::TSplashForm() : TForm(this) {
  setObjectName("SplashForm");
  setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint);
  setFixedSize(360, 184);

  auto* background = new QWidget(this);
  background->setObjectName("Root");
  background->setProperty("styleLookup", "RootSplashScreenStyle");
  background->setGeometry(20, 20, 320, 144);
  // The scene is transparent: the window is the background panel's shape, so only the panel
  // is seen, also on a desktop that does not blend windows.
  QPainterPath panel;
  panel.addRoundedRect(QRectF(background->geometry()), 8, 8);
  setMask(QRegion(panel.toFillPolygon().toPolygon()));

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
