#pragma once
// How the pages name a link and what they say of a link job that did not complete (the link
// page, the links page and the modules page's load shedding save and remove links). A link is
// named by its modules and by its trigger and action entities as the link configuration page
// lists them, so that the links of one pairing of modules can be told apart wherever one is
// shown.
#include "shellcore/UiText.h"

#include <cstdint>
#include <string>

class TModule;
struct TLinkEntity;
struct TLinkJobOutcome;
struct TModulesLink;

// An entry of a module's entity list: the module's tag for it, or its text.
std::string LinkEntityText(const TLinkEntity& entity, const TModule& module);
// A meter's numbered event, as the link configuration page names one its list does not offer.
std::string MeterEventText(int32_t event);
// The link's entity on one side as the link configuration page shows it: the list's entry; a
// trigger the list does not offer by its event ("Event 2") or its variable's name ("Contact 3");
// "" without the side's module (or, on the action side, without an action).
std::string LinkEntityName(const TModulesLink& link, bool triggerSide);
// "Input 2 → Output 2": the link's trigger and action entities, or the one of them it has; "" for
// none.
std::string LinkEntitiesName(const TModulesLink& link);
// The module of one side as the links page names it: "set: module"; without it, what stands in
// for it (MissingModuleText), with the id the interface's link table names it by where that is
// known: "Broken or misconfigured module (0000-0000-0011-0002)".
std::string LinkModuleName(const TModulesLink& link, bool triggerSide);
// What stands in for a side's module that the project lacks: "Alarm n" for a link that only
// raises an alarm, else "Broken or misconfigured module".
std::string MissingModuleText(const TModulesLink& link);
// The id the interface's link table names a side's module by, where the project lacks that
// module; 0 where it holds it or the link was not read from the table.
uint64_t MissingModuleId(const TModulesLink& link, bool triggerSide);
// "set: trigger → set: action (trigger entity → action entity)".
std::string LinkName(const TModulesLink& link);
// The link's name as a line of a list: "• " and its name.
std::string LinkLine(const TModulesLink& link);
// The error box of a removal that did not complete: the failed step and what the modules and
// the interface hold then, or why it could not start (the project lacks the link's modules);
// then the link and where the removal stopped.
void RemovalErrorBox(const TModulesLink& link, const TLinkJobOutcome& outcome);
// The error box of a link job's text (with the result's two words) and, below it, the link and
// what the job knows of where it stopped: the module that did not take its write (or did not
// answer it), an interface that did not answer, and the outputs module whose load-shedding output
// it emptied or took.
void LinkJobErrorBox(const TUiText& format, const TLinkJobOutcome& outcome, const TModulesLink& link);
