#pragma once
// Qt's own texts (the file dialogs, the standard buttons, the context menus of text fields) in
// the language of the user interface, from the translations installed with Qt.
#include <string>

// Installs Qt's translation for the language id ("fr-FR": the part before "-"), replacing the
// one installed before. English, or a language Qt has no translation for, leaves Qt's English
// texts. Returns whether a translation is installed.
bool LoadQtTranslations(const std::string& languageId);
