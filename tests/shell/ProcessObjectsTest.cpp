#include "shell/ProcessObjects.h"

#include "field/Module.h"
#include "field/ModuleSet.h"
#include "field/comm/CommLog.h"
#include "tests/support/TempDir.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

// A variables loop still running when the program ends is stopped with the process objects,
// before the catalogue and the texts it may read are destroyed.
TEST(ProcessObjectsTest, RunningVariablesLoopIsStoppedWhenTheProgramEnds) {
  testsupport::TTempDir logDir;
  CommLogReset();
  CommLogConfigure(logDir.Path().string(), true);
  {
    TProcessObjects objects;
    ModuleModels().LoadFromText("header\n44;44;Meter;1302;0\n");
    auto set = std::make_unique<TModuleSet>();
    set->SetAddress(1);
    auto module = std::make_unique<TModule>();
    module->SetModel(ModuleModels().FindByType(44), false);
    set->AddModule(std::move(module));
    ModuleSets().AddSet(std::move(set));
    ModuleSets().SetVariablesLoop(true, false, true, "ttyNoSuchPort");
    ASSERT_TRUE(ModuleSets().IsVariablesLoopRunning());
    ASSERT_TRUE(testsupport::WaitFor([] {
      return testsupport::ReadFileBytes(CommLogFileName()).find("BEGIN VARIABLES LOOP") != std::string::npos;
    }));
  }
  std::string log = testsupport::ReadFileBytes(CommLogFileName());
  CommLogReset();
  EXPECT_NE(log.find("END VARIABLES LOOP"), std::string::npos);
}
