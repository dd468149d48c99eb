/*
 * Shows the registered page form whose object name is the name given, after MakeForm, and throws
 * when no page has it.
 */
#include "shell/Navigator.h"

#include "shell/PageForm.h"

void INavigator::ShowPage(const std::string& name) {
  MakeForm(name);
  for (TForm* form : TFormRegistry::Forms()) {
    auto* page = dynamic_cast<TPageForm*>(form);
    if (page && page->objectName().toStdString() == name) {
      ShowPage(page->Scene());
      return;
    }
  }
  throw FmtException("No page named \"%s\"", name);
}
