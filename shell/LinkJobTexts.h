#pragma once
// What the pages say of a link and of a link removal that did not complete (the link page, the
// links page and the modules page's load shedding remove links).
#include "shellcore/UiText.h"

#include <string>

struct TLinkJobOutcome;
struct TModulesLink;

// "trigger → action", each module as the links page names it ("set: module").
std::string LinkName(const TModulesLink& link);
// "• " and the link's name, a line of a list of links.
std::string LinkLine(const TModulesLink& link);
// The error box of a removal that did not complete: its failed step, and what the modules and
// the interface hold then; or why it could not start (the project lacks the link's modules).
void RemovalErrorBox(const TLinkJobOutcome& outcome);
// The error box of a link job's text (with the result's two words) and, below it, what the job
// knows of where it stopped: the module that did not take its write (or did not answer it),
// and the outputs module whose load-shedding output it emptied.
void LinkJobErrorBox(const TUiText& format, const TLinkJobOutcome& outcome);
