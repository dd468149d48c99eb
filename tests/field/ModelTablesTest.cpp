// The rules that the variables loop, the export and the project file rely on, checked over
// the variable table of every model type, and the places where tables are spliced together.
#include "field/ModelTypes.h"
#include "field/ProjectFile.h"
#include "field/VariableNames.h"

#include "common/AsciiCase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// One expected row of the suite: a model type and the sizes its tables must have. Groups is
// compared with the number of rows whose GroupCount is positive, as GroupsOf counts them.
struct TTypeCounts {
  int32_t Type;
  size_t Variables;
  size_t Tags;
  size_t Groups; // requests of one full pass over the module
};

// Every model type the program knows, with the sizes of its tables.
const TTypeCounts AllTypes[] = {
  {21, 0, 0, 0},     {22, 12, 6, 2},    {23, 3, 0, 1},      {24, 3, 0, 1},      {25, 3, 0, 1},
  {26, 0, 0, 0},     {27, 0, 0, 0},     {28, 0, 0, 0},      {29, 3, 0, 1},      {30, 12, 2, 2},
  {31, 12, 0, 3},    {32, 8, 0, 3},     {33, 17, 4, 5},     {34, 9, 0, 1},      {35, 126, 10, 16},
  {36, 126, 10, 16}, {37, 9, 4, 2},     {44, 127, 10, 17},  {45, 0, 0, 0},      {46, 1, 0, 1},
  {47, 0, 0, 0},     {48, 0, 0, 0},     {49, 126, 10, 16},  {50, 126, 10, 16},  {51, 126, 10, 16},
  {52, 126, 10, 16}, {53, 126, 10, 16}, {54, 126, 10, 16},  {55, 1, 0, 0},      {1000, 63, 0, 9},
  {1001, 97, 0, 15}, {1002, 70, 0, 13}, {1003, 104, 0, 19}, {1010, 65, 0, 8},   {1011, 186, 0, 21},
};

// googletest finds this overload by argument-dependent lookup in the same namespace. A failing
// parameter then prints as "type 35" rather than as raw bytes.
void PrintTo(const TTypeCounts& counts, std::ostream* os) { *os << "type " << counts.Type; }

// Gives each instantiated test a suffix such as "Type35". googletest needs these suffixes to be
// unique, which holds because AllTypes lists each type once.
std::string TypeName(const testing::TestParamInfo<TTypeCounts>& info) {
  return "Type" + std::to_string(info.param.Type);
}

bool IsRegisterCode(uint8_t code) {
  // Clearing OptionalBit first lets an optional row, such as a code of 4 | Opt in the spliced
  // cases, count as a plain register code.
  uint8_t plain = code & ~functioncode::OptionalBit;
  return plain == functioncode::HoldingRegisters || plain == functioncode::InputRegisters;
}

bool IsBitCode(uint8_t code) {
  // The same masking as IsRegisterCode, applied to the two bit spaces.
  uint8_t plain = code & ~functioncode::OptionalBit;
  return plain == functioncode::Coils || plain == functioncode::DiscreteInputs;
}

// Addresses one row takes in its group.
uint32_t AddressStep(const TVariableDefinition& row) {
  // A bit row advances one address, and any other row advances by half its byte size. A 4-byte raw
  // type steps 2 and a 12-byte one steps 6. A raw type of size 0 steps 0, which the register-group
  // test rejects.
  return row.RawType == rawtype::Bit ? 1 : rawtype::Size(row.RawType) / 2;
}

// First is the index of the row that opens a group, and Count is that row's GroupCount, which
// includes the row itself.
struct TGroupSpan {
  size_t First;
  size_t Count;
};

// Spans are not clipped to the table here. Each caller either asserts that the span fits or bounds
// its index by rows.size() before walking it.
std::vector<TGroupSpan> GroupsOf(std::span<const TVariableDefinition> rows) {
  std::vector<TGroupSpan> groups;
  for (size_t i = 0; i < rows.size(); ++i)
    if (rows[i].GroupCount > 0) groups.push_back({i, static_cast<size_t>(rows[i].GroupCount)});
  return groups;
}

class ModelTableTest : public testing::TestWithParam<TTypeCounts> {
protected:
  // The table of the current parameter's type, read by every TEST_P below.
  std::span<const TVariableDefinition> Rows() const { return GetVariableDefinitions(GetParam().Type); }
};

TEST_P(ModelTableTest, HasTheRowCountsOfItsType) {
  EXPECT_EQ(Rows().size(), GetParam().Variables);
  EXPECT_EQ(GetTagDefinitions(GetParam().Type).size(), GetParam().Tags);
  // Groups are not counted from any field of their own; they are counted as the rows that open
  // one.
  EXPECT_EQ(GroupsOf(Rows()).size(), GetParam().Groups);
}

TEST_P(ModelTableTest, GroupMembersFollowTheirFirstRowWithinTheTable) {
  auto rows = Rows();
  for (const TGroupSpan& group : GroupsOf(rows)) {
    SCOPED_TRACE(rows[group.First].Name);
    // ASSERT returns from the whole test on failure, so the member loop below never indexes past
    // the table. Groups after a failing one go unchecked.
    ASSERT_LE(group.First + group.Count, rows.size()) << "group runs past the end of the table";
    for (size_t i = group.First + 1; i < group.First + group.Count; ++i) {
      // A member that opened its own group would make the two spans overlap.
      EXPECT_EQ(rows[i].GroupCount, 0) << rows[i].Name << " starts a group inside another";
      EXPECT_EQ(rows[i].FunctionCode, rows[group.First].FunctionCode) << rows[i].Name;
    }
  }
}

TEST_P(ModelTableTest, GroupMembersLieAtConsecutiveAddresses) {
  auto rows = Rows();
  for (const TGroupSpan& group : GroupsOf(rows)) {
    SCOPED_TRACE(rows[group.First].Name);
    uint8_t code = rows[group.First].FunctionCode;
    // A group must open on a register or bit code. The int() cast makes a failure print the code
    // as a number rather than as a character.
    ASSERT_TRUE(IsRegisterCode(code) || IsBitCode(code)) << int(code);
    for (size_t i = group.First; i < group.First + group.Count; ++i) {
      // Registers and bits never mix: their function codes read different spaces.
      if (IsBitCode(code)) {
        EXPECT_EQ(rows[i].RawType, rawtype::Bit) << rows[i].Name;
      } else {
        // A 0-byte raw type would step 0 addresses, and the next member would then repeat its
        // register.
        EXPECT_GT(rawtype::Size(rows[i].RawType), 0) << rows[i].Name;
      }
      if (i > group.First) {
        // Each member sits right after the previous one. For example, a row at 0x5000 whose raw
        // type is 4 bytes steps 2, so the next member must be at 0x5002.
        EXPECT_EQ(rows[i].Register, rows[i - 1].Register + AddressStep(rows[i - 1])) << rows[i].Name;
      }
    }
  }
}

TEST_P(ModelTableTest, ProgramOnlyRowsHaveNoRegisterAndAreNeverPolled) {
  for (const TVariableDefinition& row : Rows()) {
    // Every row that is not ProgramOnly must carry a function code. A ProgramOnly row must have no
    // code, register, group or period at all.
    if (row.RawType != rawtype::ProgramOnly) {
      EXPECT_NE(row.FunctionCode, functioncode::None) << row.Name;
      continue;
    }
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(row.FunctionCode, functioncode::None);
    EXPECT_EQ(row.Register, 0);
    EXPECT_EQ(row.GroupCount, 0);
    EXPECT_EQ(row.Period, 0u);
    EXPECT_EQ(row.FastPeriod, 0u);
  }
}

TEST_P(ModelTableTest, FillersAreNamedDashAndHaveNoValue) {
  for (const TVariableDefinition& row : Rows()) {
    bool fillerType = row.RawType >= rawtype::FirstFiller && row.RawType <= rawtype::LastFiller;
    // The condition is an OR, so a row that only has format None is held to the filler rules too.
    if (fillerType || row.Format == varformat::None) {
      EXPECT_STREQ(row.Name, "-");
      EXPECT_EQ(row.Format, varformat::None) << "raw type " << row.RawType;
      EXPECT_EQ(row.Flags, 0u) << "a filler is never exported";
    }
  }
}

// Integer conversions divide by the rounded reciprocal of the scale, so only 1.0 is safe.
TEST_P(ModelTableTest, ScalesAndDecimalsFitTheFormat) {
  for (const TVariableDefinition& row : Rows()) {
    SCOPED_TRACE(row.Name);
    if (row.Format == varformat::Real) {
      // The scales are compared exactly with double literals, so the tables must hold these same
      // literals.
      EXPECT_TRUE(row.Scale == 1.0 || row.Scale == 0.1 || row.Scale == 0.01) << row.Scale;
    } else {
      EXPECT_EQ(row.Scale, 1.0);
      EXPECT_EQ(row.Decimals, 0);
    }
    // No row of any table may carry a PostWriteMs value.
    EXPECT_EQ(row.PostWriteMs, 0u);
  }
}

// The module's variable map, the project file and the pages find variables by name.
TEST_P(ModelTableTest, NamesOtherThanDashAreUnique) {
  std::set<std::string_view> seen;
  for (const TVariableDefinition& row : Rows()) {
    if (std::string_view(row.Name) == "-") continue;
    // insert().second is false for a repeat, so every occurrence after the first is reported by
    // name.
    EXPECT_TRUE(seen.insert(row.Name).second) << row.Name;
  }
}

// The one index of a type's names that every module of the type shares, against a plain search
// of the table: a name finds its last row, a project file's element name (blanks as "_", in
// any case) its first.
TEST_P(ModelTableTest, TheNamesIndexFindsWhatASearchOfTheTableFinds) {
  const auto rows = Rows();
  const TVariableNames& names = TVariableNames::OfType(GetParam().Type);
  // Two calls must hand back the same object, not two equal indexes.
  EXPECT_EQ(&names, &TVariableNames::OfType(GetParam().Type)) << "built once";
  for (size_t i = 0; i < rows.size(); ++i) {
    const std::string_view name = rows[i].Name;
    // last starts at 0 and first at rows.size(), meaning not found. Row i always matches itself,
    // so both end up set. With "-" rows at indexes 3 and 7, Find("-") must give 7.
    size_t last = 0, first = rows.size();
    for (size_t j = 0; j < rows.size(); ++j) {
      if (name == rows[j].Name) last = j;
      // Only the first match is taken, because first is assigned once it leaves rows.size().
      if (first == rows.size() && EqualsIgnoringAsciiCase(ToXmlName(name), ToXmlName(rows[j].Name))) first = j;
    }
    EXPECT_EQ(names.Find(name), last) << name;
    std::string elementName = ToXmlName(name);
    std::transform(elementName.begin(), elementName.end(), elementName.begin(),
                   [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; });
    EXPECT_EQ(names.FindXmlName(elementName), first) << elementName;
  }
  // An unknown name gives nullopt, not some index.
  EXPECT_EQ(names.Find("No such variable"), std::nullopt);
  EXPECT_EQ(names.FindXmlName("No_such_variable"), std::nullopt);
}

TEST_P(ModelTableTest, FactorNamesNameAPolledSignedVariableOfTheSameTable) {
  auto rows = Rows();
  for (const TVariableDefinition& row : rows) {
    // Only rows that name a factor are checked. The factor must be a row of the same table that is
    // Signed, has ViewMask All and is polled.
    if (!row.FactorName) continue;
    SCOPED_TRACE(std::string(row.Name) + " / " + row.FactorName);
    auto factor = std::find_if(rows.begin(), rows.end(),
                               [&](const TVariableDefinition& r) { return std::string_view(r.Name) == row.FactorName; });
    ASSERT_NE(factor, rows.end());
    EXPECT_EQ(factor->Format, varformat::Signed);
    EXPECT_EQ(factor->ViewMask, viewbit::All);
    EXPECT_NE(factor->FunctionCode, functioncode::None);
  }
}

// A row outside every group is never read, so a group cut short leaves its last rows unread.
// Only these rows are meant to be so: the trip causes, which the tables keep for the pages,
// and the adapter's communication error.
TEST_P(ModelTableTest, OnlyTheKnownRowsAreLeftOutOfEveryGroup) {
  const std::set<std::string_view> unread = {"Tripped OvLoad", "Tripped ShCi", "Tripped DevPr", "Tripped EaFlt",
                                             "Tripped OvTemp", "Tripped EaLk", "Comm error"};
  auto rows = Rows();
  std::vector<bool> grouped(rows.size(), false);
  for (const TGroupSpan& group : GroupsOf(rows))
    for (size_t i = group.First; i < group.First + group.Count && i < rows.size(); ++i) grouped[i] = true;
  for (size_t i = 0; i < rows.size(); ++i) {
    // ProgramOnly rows have no register by the earlier test, so they are never expected in a
    // group.
    if (grouped[i] || rows[i].RawType == rawtype::ProgramOnly) continue;
    EXPECT_TRUE(unread.count(rows[i].Name)) << rows[i].Name << " is never read";
  }
}

// Only holding registers are written, so only they can be part of the exported settings.
TEST_P(ModelTableTest, ExportedRowsAreHoldingRegisters) {
  for (const TVariableDefinition& row : Rows()) {
    if (row.Flags & varflag::Export) {
      // Masking OptionalBit lets optional holding registers be exported too.
      EXPECT_EQ(row.FunctionCode & ~functioncode::OptionalBit, functioncode::HoldingRegisters) << row.Name;
    }
  }
}

// Runs each TEST_P once per entry of AllTypes, with test names built by TypeName.
INSTANTIATE_TEST_SUITE_P(AllModelTypes, ModelTableTest, testing::ValuesIn(AllTypes), TypeName);

// The loop's read buffer is sized for the largest register group of all tables.
TEST(ModelTables, LargestRegisterGroupIsExactly27Registers) {
  uint32_t largest = 0;
  for (const TTypeCounts& type : AllTypes) {
    auto rows = GetVariableDefinitions(type.Type);
    for (const TGroupSpan& group : GroupsOf(rows)) {
      // Bit groups are skipped, since summing their steps would count bits rather than registers.
      if (!IsRegisterCode(rows[group.First].FunctionCode)) continue;
      uint32_t registers = 0;
      // The group's size in registers is the sum of its members' steps. For example, 27 members of
      // a 2-byte raw type add up to 27.
      for (size_t i = group.First; i < group.First + group.Count && i < rows.size(); ++i) registers += AddressStep(rows[i]);
      largest = std::max(largest, registers);
    }
  }
  // An exact match fails both when a group grows past the buffer and when the largest group
  // shrinks.
  EXPECT_EQ(largest, 27u);
}

TEST(ModelTables, RawTypeSizes) {
  struct TCase {
    int32_t RawType;
    int32_t Size;
  };
  const TCase cases[] = {{0, 0}, {1, 2}, {2, 2},  {3, 2},   {4, 4},  {5, 4}, {6, 4},
                         {7, 0}, {8, 2}, {9, 4}, {13, 12}, {17, 20}, {18, 0}, {-1, 0}};
  // Every size here is even or zero, which AddressStep relies on when it halves the size. Unknown
  // raw types such as 18 and -1 give 0.
  for (const TCase& c : cases) EXPECT_EQ(rawtype::Size(c.RawType), c.Size) << "raw type " << c.RawType;
}

// Rows where tables are spliced from blocks or share rows with other tables.
TEST(ModelTables, SplicedRowsSitWhereTheirTypesExpectThem) {
  constexpr uint8_t Opt = functioncode::OptionalBit;
  struct TCase {
    int32_t Type;
    size_t Index;
    const char* Name;
    uint8_t Code;
    uint16_t Register;
    int32_t RawType;
    int32_t Format;
    int32_t GroupCount;
    const char* Factor;
  };
  // Each case pins one row by type and index, together with its key fields. Adding or removing a
  // row in a shared block shifts the later indexes and fails here.
  const TCase cases[] = {
    {33, 8, "Options 4", 3, 0x4104, 1, varformat::Unsigned, 0, nullptr},
    {33, 9, "Energize", 1, 0x4900, 0, varformat::Bit, 1, nullptr},
    {33, 16, "Automation Close", 3 | Opt, 0x4906, 1, varformat::Unsigned, 0, nullptr},
    {35, 10, "THD I1", 4, 0x5020, 1, varformat::Real, 10, nullptr},
    {35, 54, "V factor", 3 | Opt, 0x5007, 3, varformat::Signed, 6, nullptr},
    {35, 85, "H I2 r15", 4 | Opt, 0x5094, 1, varformat::Real, 2, nullptr},
    {35, 107, "H V2 r15", 4 | Opt, 0x50E2, 1, varformat::Real, 2, nullptr},
    {35, 119, "Event VPS error", 2 | Opt, 0x500A, 0, varformat::Bit, 0, nullptr},
    {35, 120, "Measure Ev1", 3, 0x500D, 1, varformat::Unsigned, 5, nullptr},
    {35, 125, "Options", 3, 0x5000, 1, varformat::Unsigned, 1, nullptr},
    {44, 120, "CT Ratio", 3, 0x5001, 1, varformat::Unsigned, 1, nullptr},
    {44, 121, "Measure Ev1", 3, 0x500D, 1, varformat::Unsigned, 5, nullptr},
    {44, 126, "Options", 3, 0x5000, 1, varformat::Unsigned, 1, nullptr},
    {1000, 49, "Trip Type", 0, 0, 7, varformat::Unsigned, 0, nullptr},
    {1000, 62, "Temp", 4, 0x8000, 3, varformat::Real, 1, nullptr},
    {1001, 7, "Ig", 4 | Opt, 0x5004, 1, varformat::Real, 1, nullptr},
    {1001, 8, "V1", 4 | Opt, 0x500E, 1, varformat::Real, 3, nullptr},
    {1001, 41, "Q3", 4, 0x5045, 3, varformat::Real, 0, nullptr},
    {1001, 42, "pAlarm OvLoad", 2, 0x7200, 0, varformat::Bit, 5, nullptr},
    {1002, 8, "Id", 4, 0x5005, 1, varformat::Real, 1, nullptr},
    {1002, 9, "pAlarm OvLoad", 2, 0x7200, 0, varformat::Bit, 5, nullptr},
    {1002, 63, "Temp", 4, 0x8000, 3, varformat::Real, 1, nullptr},
    {1002, 64, "pAlarm EaLk", 2, 0x7000, 0, varformat::Bit, 2, nullptr},
    {1003, 42, "Id", 4, 0x5005, 1, varformat::Real, 1, nullptr},
    {1003, 97, "Temp", 4, 0x8000, 3, varformat::Real, 1, nullptr},
    {1003, 103, "EaLk T", 4, 0x7006, 1, varformat::Real, 0, nullptr},
    {1010, 3, "I1", 4, 0x5000, 1, varformat::Real, 5, "I factor"},
    {1010, 51, "Trip Value", 0, 0, 7, varformat::Real, 0, nullptr},
    {1011, 8, "I factor", 3 | Opt, 0x5008, 3, varformat::Signed, 1, nullptr},
    {1011, 9, "V1", 4 | Opt, 0x500E, 1, varformat::Real, 3, "V factor"},
    {1011, 59, "V factor", 3, 0x5007, 3, varformat::Signed, 6, nullptr},
    {1011, 60, "-", 3, 0x5008, 3, varformat::Signed, 0, nullptr},
    {1011, 65, "H I1 r3", 4, 0x507B, 1, varformat::Real, 27, nullptr},
    {1011, 91, "H I3 r15", 4, 0x5095, 1, varformat::Real, 0, nullptr},
    {1011, 92, "H IN r15", 4 | Opt, 0x5096, 1, varformat::Real, 1, nullptr},
    {1011, 93, "H V1 r3", 4 | Opt, 0x50CF, 1, varformat::Real, 21, nullptr},
    {1011, 129, "Options Ev1", 3, 0x5012, 1, varformat::Unsigned, 0, nullptr},
    {1011, 130, "pAlarm OvLoad", 2, 0x7200, 0, varformat::Bit, 5, nullptr},
    {1011, 185, "Temp", 4, 0x8000, 3, varformat::Real, 1, nullptr},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.Type << " row " << c.Index);
    auto rows = GetVariableDefinitions(c.Type);
    ASSERT_LT(c.Index, rows.size());
    const TVariableDefinition& row = rows[c.Index];
    EXPECT_STREQ(row.Name, c.Name);
    EXPECT_EQ(row.FunctionCode, c.Code);
    EXPECT_EQ(row.Register, c.Register);
    EXPECT_EQ(row.RawType, c.RawType);
    EXPECT_EQ(row.Format, c.Format);
    EXPECT_EQ(row.GroupCount, c.GroupCount);
    // EXPECT_STREQ treats two null pointers as equal, so a nullptr case requires a row without a
    // factor name.
    EXPECT_STREQ(row.FactorName, c.Factor);
  }
}

// The types that share a table see the very same rows, so modules of either type agree.
TEST(ModelTables, TypesShareTheirTables) {
  // Comparing data() pointers requires the very same storage, not just equal contents.
  EXPECT_EQ(GetVariableDefinitions(23).data(), GetVariableDefinitions(29).data());
  for (int32_t type : {36, 49, 50, 51, 52, 53, 54}) {
    EXPECT_EQ(GetVariableDefinitions(type).data(), GetVariableDefinitions(35).data()) << type;
    EXPECT_EQ(GetTagDefinitions(type).data(), GetTagDefinitions(35).data()) << type;
  }
  // Type 44 shares only the tags of 35, since its variable table has 127 rows against 126.
  EXPECT_EQ(GetTagDefinitions(44).data(), GetTagDefinitions(35).data());
  EXPECT_EQ(GetTagDefinitions(33).data(), GetTagDefinitions(37).data());
}

} // namespace
