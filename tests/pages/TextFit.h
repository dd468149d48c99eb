#pragma once
// Texts a window shows that their widgets cannot hold: a label, button, check box, radio
// button, model box or tab whose text is wider than itself (or a wrapped text taller), unless
// the text is cut on purpose with "…" and carried whole as the tool tip.
#include <string>
#include <vector>

class QWidget;

namespace testsupport {

// One line per misfit ("name (class) "text" needs w x h, has w x h"); empty when all fit.
std::vector<std::string> TextsThatDoNotFit(const QWidget& window);

} // namespace testsupport
