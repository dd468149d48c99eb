/*
 * Reads the module model catalogue from the resources file and finds models by object code. A test
 * fails without stopping when the file gives no models or a code is not found.
 */
#include "tests/field/SampleCatalogue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace testsupport {

TSampleCatalogue::TSampleCatalogue() {
  std::ifstream in(OVRA_TEST_SOURCE_DIR "/../resources/ModuleModels.txt");
  std::stringstream text;
  text << in.rdbuf();
  Models.LoadFromText(text.str());
  EXPECT_GT(Models.Count(), 0) << "sample catalogue not found";
}

const TModuleModel* TSampleCatalogue::Model(uint32_t objectCode) const {
  const TModuleModel* model = Models.FindByObjectCode(static_cast<int32_t>(objectCode));
  EXPECT_NE(model, nullptr) << std::hex << objectCode;
  return model;
}

} // namespace testsupport
