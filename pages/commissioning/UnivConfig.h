#pragma once
// The configuration of a universal module from its row on the module list page: the kind
// (state, command or contactor) follows from the model's capability words, the dialog of that
// kind is opened with the entry's new configuration code, and a chosen code that the kind
// allows becomes the entry's new configuration code, object code and model. The configuration
// is written to the installation by the page's Continue.
#include "field/FieldStructure.h"

#include <functional>

class TModuleModel;

// The universal-module kind (univ::TUnivKind) of a model: contactor when capability word 0 is 8
// and word 1 is 2, else command when word 1 is not 0, else state (also without a model).
int UniversalModuleKind(const TModuleModel* model);

// Opens the configuration dialog of the kind with the code; the chosen code or -1.
using TUnivDialogRunner = std::function<int(int kind, int code)>;
// The program's three dialogs.
int RunUniversalDialog(int kind, int code);

// True when the entry's new configuration, object code and model changed. The module list
// page's hook takes the second form, through its page services (shell/PageServices.h).
bool ConfigureUniversalModule(TFieldStructureEntry& entry, const TUnivDialogRunner& runDialog);
bool ConfigureUniversalModule(TFieldStructureEntry& entry);
