/*
 * Table-driven check of startup::ParseCommandLine. Each TCommandLineCase pairs a parameter list
 * with the Start and Xml values and the set of plain switches expected after parsing. FlagsOf
 * turns the switch booleans into names, so a whole case is compared with three EXPECT_EQ calls.
 * PrintTo lets gtest name a failing case by its parameters.
 */
#include "shell/StartupRecords.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

struct TCommandLineCase {
  // The defaults expect nothing set, so a case that lists only parameters checks that they are all
  // ignored.
  TCommandLineCase(std::vector<std::string> parameters, std::string start = "", std::string xml = "",
                   std::set<std::string> flags = {})
      : Parameters(std::move(parameters)), Start(std::move(start)), Xml(std::move(xml)), Flags(std::move(flags)) {}

  std::vector<std::string> Parameters;
  std::string Start, Xml;
  std::set<std::string> Flags; // the plain switches that are set
};

std::set<std::string> FlagsOf(const global::TCmdLineSwitches& switches) {
  std::set<std::string> flags;
  // Pairs each plain switch with the name used in the cases. A switch not in this table is never
  // compared.
  const std::pair<bool, const char*> all[] = {{switches.NoSplash, "nosplash"},
                                              {switches.NoSwUpdate, "noswupdate"},
                                              {switches.NoExUpdate, "noexupdate"},
                                              {switches.NoBufLog, "nobuflog"},
                                              {switches.NoExitQuestion, "noexitquestion"}};
  for (const auto& [set, name] : all)
    if (set)
      flags.insert(name);
  return flags;
}

// Brackets each parameter, so an empty or blank one stays visible in a failure message.
void PrintTo(const TCommandLineCase& c, std::ostream* out) {
  for (const std::string& parameter : c.Parameters)
    *out << "[" << parameter << "]";
}

class CommandLineTest : public testing::TestWithParam<TCommandLineCase> {};

TEST_P(CommandLineTest, FillsTheSwitches) {
  const TCommandLineCase& expected = GetParam();
  const global::TCmdLineSwitches switches = startup::ParseCommandLine(expected.Parameters);
  EXPECT_EQ(switches.Start, expected.Start);
  EXPECT_EQ(switches.Xml, expected.Xml);
  EXPECT_EQ(FlagsOf(switches), expected.Flags);
}

// For example, "-START", "View", "-nosplash" gives Start "View" from the next parameter and sets
// nosplash. "-XML", "/nosplash" leaves Xml empty because the next parameter is itself a switch. In
// the last case, "-nosplashx" is more than the whole name, "nosplash" has no leading sign and
// "--nosplash" has two, so none of them sets anything.
INSTANTIATE_TEST_SUITE_P(
    Parameters, CommandLineTest,
    testing::Values(
        TCommandLineCase{{}},
        // A value behind ":" or right behind the name, or in the next parameter.
        TCommandLineCase{{"-xml:/home/u/p.xml"}, "", "/home/u/p.xml"},
        TCommandLineCase{{"-xml/home/u/p.xml"}, "", "/home/u/p.xml"},
        TCommandLineCase{{"-xml", "/home/u/p.xml"}, "", "/home/u/p.xml"},
        TCommandLineCase{{"/xml:p.xml"}, "", "p.xml"},
        TCommandLineCase{{"/xml", "p.xml"}, "", "p.xml"},
        TCommandLineCase{{"-startEditOnline"}, "EditOnline"},
        TCommandLineCase{{"-START", "View", "-nosplash"}, "View", "", {"nosplash"}},
        // The next parameter is no value when it is a switch.
        TCommandLineCase{{"-XML", "/nosplash"}, "", "", {"nosplash"}},
        TCommandLineCase{{"-xml", "-noexupdate"}, "", "", {"noexupdate"}},
        TCommandLineCase{{"-xml"}},
        TCommandLineCase{{"-xml:"}},
        // "/" begins a switch only before a known name: other paths are plain parameters.
        TCommandLineCase{{"/nosplashes", "/xmlfile"}},
        TCommandLineCase{{"/home/u/p.xml", "-xml", "/home/u/q.xml"}, "", "/home/u/q.xml"},
        // The first match counts.
        TCommandLineCase{{"-xml", "a.xml", "-xml", "b.xml"}, "", "a.xml"},
        // Plain switches match only their whole name, in any case.
        TCommandLineCase{{"-NoSwUpdate", "/nobuflog", "-noexitquestion"}, "", "", {"noswupdate", "nobuflog", "noexitquestion"}},
        TCommandLineCase{{"-nosplashx", "nosplash", "--nosplash"}}));

} // namespace
