#pragma once
// A text of the user interface kept as the way to write it, not as its words: called again
// after a change of language, it writes the same message in the new language.
#include <QString>

#include <functional>

using TUiTextWriter = std::function<QString()>;
