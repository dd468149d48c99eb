#pragma once
// What the pages say of a link and of a link removal that did not complete (the link page, the
// links page and the modules page's load shedding remove links).
#include <string>

struct TLinkJobOutcome;
struct TModulesLink;

// "• trigger → action", each module as the links page names it ("set: module").
std::string LinkLine(const TModulesLink& link);
// The error box of a removal that did not complete: its failed step, and what the modules and
// the interface hold then.
void RemovalErrorBox(const TLinkJobOutcome& outcome);
