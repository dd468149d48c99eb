#pragma once
// The description box of a universal-module configuration: its title and description, the
// schema picture with the legend of the local LEDs (and the replica mark of a state replica)
// and the wiring diagram. The pictures come from the resource library, read at every opening;
// a missing library or picture leaves that part out and the box closes up.
#include "pages/commissioning/UnivWidgets.h"

#include "common/ProcessWide.h"

#include <QPixmap>

#include <cstdint>

class TUnivModuleAboutForm : public univ::TUnivFormBase {
public:
  TUnivModuleAboutForm();

  // category 0 (state) or 1 (command), code 0 to 15, LED code of the state legend (0: none).
  // Shows the box modally.
  void Execute(int category, int code, uint32_t ledCode);

  QLabel* Title1Label;
  QLabel* DescriptionText;
  QWidget* Box1Rectangle;
  QWidget* LedLegendPanel;
  QLabel* SchemaImage;
  univ::TVerticalText* SchemaReplicaText;
  QWidget* BottomLayout;
  QLabel* Title2Label;
  QWidget* Box2Rectangle;
  QLabel* WiringImage;

protected:
  void ApplyUiTexts() override;

private:
  // Fills the texts, pictures, legend, visibilities and height for the configuration.
  void Prepare(int category, int code, uint32_t ledCode);
  void FillLegend(const QString& ledTexts, uint32_t ledCode);
  // Vertically centred on its monitor.
  void FormResize();
};

inline TUnivModuleAboutForm& UnivModuleAboutForm() { return TProcessWide<TUnivModuleAboutForm>::Get(); }
