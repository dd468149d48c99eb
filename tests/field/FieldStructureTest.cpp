// Decoding the configuration table (device data: every record bounds-checked) and arranging
// its entries: order by id, modules without their adapter, channels, adapter pairs.
#include "field/FieldStructure.h"
#include "tests/field/SampleCatalogue.h"
#include "tools/fieldsim/FieldSim.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using fieldsim::TBytes;
using namespace testsupport::models;

// Word w of a value, counting from the least significant; past its 64 bits a word with every
// bit set, which no decoder may let into the value.
uint16_t WordOf(uint64_t value, int w) { return w < 4 ? static_cast<uint16_t>(value >> (16 * w)) : 0xFFFF; }

// One record: the codes, then each field behind its word count.
TBytes Record(uint32_t objectCode, uint64_t id, const std::string& text = "", uint8_t address = 1,
              uint8_t objectWords = 2, uint8_t idWords = 4) {
  TBytes record{7, 3, address, objectWords};
  for (int w = objectWords - 1; w >= 0; --w)
    fieldsim::AppendWord(record, WordOf(objectCode, w));
  record.push_back(static_cast<uint8_t>(text.size() / 2));
  record.insert(record.end(), text.begin(), text.end());
  record.push_back(idWords);
  for (int w = idWords - 1; w >= 0; --w)
    fieldsim::AppendWord(record, WordOf(id, w));
  return record;
}

TBytes Table(std::initializer_list<TBytes> records) {
  TBytes table;
  for (const TBytes& record : records)
    table.insert(table.end(), record.begin(), record.end());
  return table;
}

class FieldStructureDecode : public testing::Test {
protected:
  TCommResult Decode(const TBytes& table) { return DecodeConfigurationTable(table.data(), table.size(), Entries); }

  testsupport::TSampleCatalogue Catalogue;
  std::vector<TFieldStructureEntry> Entries;
};

TEST_F(FieldStructureDecode, RecordFieldsAndModel) {
  ASSERT_EQ(Decode(Table({Record(Interface, 0x100, "IF01", 10, 1), Record(Meter, 0x0123456789ABCDEF, "", 5)})), 0);
  ASSERT_EQ(Entries.size(), 2u);
  const TFieldStructureEntry& meter = Entries[1];
  EXPECT_EQ(meter.ConfigCode, 7);
  EXPECT_EQ(meter.RotaryAddress, 3);
  EXPECT_EQ(meter.Address, 5);
  EXPECT_EQ(meter.ObjectCode, Meter);
  EXPECT_EQ(meter.Id, 0x0123456789ABCDEFu);
  EXPECT_EQ(meter.Model, Catalogue.Model(Meter));
  EXPECT_EQ(meter.NewModel, meter.Model);
  EXPECT_EQ(meter.NewAddress, 5);
  EXPECT_EQ(meter.NewConfigCode, 7);
  EXPECT_EQ(meter.NewObjectCode, Meter);
  EXPECT_EQ(meter.ListIndex, 1);
  EXPECT_EQ(meter.Channel, 0);
  EXPECT_EQ(meter.PairNext, -1);
  EXPECT_EQ(meter.PairPrev, -1);
  EXPECT_TRUE(meter.Selectable);
  EXPECT_EQ(Entries[0].Text, "01-IF");
  EXPECT_EQ(Entries[0].ObjectCode, Interface);
}

TEST_F(FieldStructureDecode, ShortFieldsAndUnknownModel) {
  ASSERT_EQ(Decode(Table({Record(0x1234, 0xABCD, "", 1, 1, 1), Record(Unknown, 0x1'0000'0002, "", 1, 0, 3)})), 0);
  EXPECT_EQ(Entries[0].ObjectCode, 0x1234u);
  EXPECT_EQ(Entries[0].Id, 0xABCDu);
  EXPECT_EQ(Entries[1].ObjectCode, 0u); // no words: object code 0
  EXPECT_EQ(Entries[1].Id, 0x1'0000'0002u);
  EXPECT_EQ(Entries[1].Model, nullptr);
}

TEST_F(FieldStructureDecode, TextPutsTheLastTwoBytesFirst) {
  struct TCase {
    std::string Bytes;
    std::string Text;
  } cases[] = {
      {"HW01", "01-HW"},
      {std::string("H\0" "01", 4), "01-H"},
      {"AB", "AB-"},
      {std::string("A\0", 2), "A"},
      {"", ""},
      {"ABCDEFGHIJKL01", "01-ABCDEFGHIJKL"}, // 7 words: the longest text shown
      {"ABCDEFGHIJKLMN01", ""},              // 8 words: not shown
  };
  for (const TCase& c : cases) {
    ASSERT_EQ(Decode(Record(Meter, 1, c.Bytes)), 0) << c.Text;
    EXPECT_EQ(Entries[0].Text, c.Text);
  }
}

// Words gathered into 32 and 64 bits: a longer field keeps its least significant words.
TEST_F(FieldStructureDecode, WideObjectCodeAndIdKeepTheirLowWords) {
  ASSERT_EQ(Decode(Table({Record(Meter, 0x0123456789ABCDEF, "", 1, 3, 4), Record(Meter, 0x0A0B, "", 2, 2, 6),
                          Record(Interface, 0x100, "IF01", 10, 1)})),
            0);
  ASSERT_EQ(Entries.size(), 3u);
  EXPECT_EQ(Entries[0].ObjectCode, Meter);
  EXPECT_EQ(Entries[0].Model, Catalogue.Model(Meter));
  EXPECT_EQ(Entries[0].Id, 0x0123456789ABCDEFu);
  EXPECT_EQ(Entries[1].Id, 0x0A0Bu);
  EXPECT_EQ(Entries[1].Address, 2);
  // The records after the wide ones are read from where those end.
  EXPECT_EQ(Entries[2].Text, "01-IF");
  EXPECT_EQ(Entries[2].Address, 10);
}

// Device data is outside input: a record may not promise more than the table holds.
TEST_F(FieldStructureDecode, BrokenRecordFailsAndLeavesTheEntriesAlone) {
  TBytes good = Record(Meter, 1);
  TBytes objectCodePastEnd = Record(Meter, 1, "", 1, 3);
  objectCodePastEnd.resize(7);
  TBytes wideIdPastEnd = Record(Meter, 1, "", 1, 2, 5);
  wideIdPastEnd.pop_back();
  TBytes textPastEnd = Record(Meter, 1, "ABCD");
  textPastEnd.resize(8); // the text is cut
  TBytes idPastEnd = good;
  idPastEnd.pop_back();
  TBytes headerOnly{7, 3};
  for (const TBytes& broken : {objectCodePastEnd, wideIdPastEnd, textPastEnd, idPastEnd, headerOnly}) {
    Entries.assign(1, TFieldStructureEntry{});
    Entries[0].Text = "kept";
    EXPECT_EQ(Decode(Table({good, broken})), 0x0405);
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_EQ(Entries[0].Text, "kept");
  }
}

class FieldStructureArrange : public FieldStructureDecode {
protected:
  // Decodes and arranges records given as (object code, id).
  void Arrange(std::initializer_list<std::pair<uint32_t, uint64_t>> devices) {
    TBytes table;
    for (auto [objectCode, id] : devices) {
      TBytes record = Record(objectCode, id);
      table.insert(table.end(), record.begin(), record.end());
    }
    ASSERT_EQ(Decode(table), 0);
    ArrangeFieldEntries(Entries);
  }
  std::vector<uint64_t> Ids() const {
    std::vector<uint64_t> ids;
    for (const TFieldStructureEntry& entry : Entries)
      ids.push_back(entry.Id);
    return ids;
  }
  std::vector<int32_t> Channels() const {
    std::vector<int32_t> channels;
    for (const TFieldStructureEntry& entry : Entries)
      channels.push_back(entry.Channel);
    return channels;
  }
};

TEST_F(FieldStructureArrange, EntriesAfterTheInterfaceAreSortedByTheLowHalfOfTheirIds) {
  // The interface stays first; the high half of an id does not count; equal keys keep their order.
  ASSERT_NO_FATAL_FAILURE(Arrange({{Interface, 0x900}, {Meter, 0x0000'0002'0000'0300}, {InputModule, 0x0000'0001'0000'0200},
           {BreakerState, 0x0000'0009'0000'0100}, {OutputModule, 0x0000'0003'0000'0200}}));
  EXPECT_THAT(Ids(), testing::ElementsAre(0x900, 0x0000'0009'0000'0100, 0x0000'0001'0000'0200,
                                          0x0000'0003'0000'0200, 0x0000'0002'0000'0300));
}

TEST_F(FieldStructureArrange, ChannelsOfAThreeChannelMeter) {
  ASSERT_NO_FATAL_FAILURE(Arrange({{Interface, 1}, {ThreeChannelMeter, 0x105}, {ThreeChannelMeter, 0x103}, {ThreeChannelMeter, 0x104},
           {Meter, 0x200}}));
  EXPECT_THAT(Ids(), testing::ElementsAre(1, 0x103, 0x104, 0x105, 0x200));
  EXPECT_THAT(Channels(), testing::ElementsAre(0, 1, 2, 3, 0));
}

TEST_F(FieldStructureArrange, AThreeChannelMeterWithoutItsOtherChannelsKeepsChannelZero) {
  // The two entries after it are not examined as the start of a group, though they could be one.
  ASSERT_NO_FATAL_FAILURE(Arrange({{Interface, 1}, {ThreeChannelMeter, 0x100}, {ThreeChannelMeter, 0x200}, {ThreeChannelMeter, 0x201},
           {ThreeChannelMeter, 0x202}, {ThreeChannelMeter, 0x203}}));
  EXPECT_THAT(Channels(), testing::ElementsAre(0, 0, 0, 0, 1, 2));
}

TEST_F(FieldStructureArrange, TripUnitsNeedTheirAdapterJustBefore) {
  // Directly after the interface and after a plain module the breaker cannot be reached.
  ASSERT_NO_FATAL_FAILURE(Arrange({{Interface, 1}, {TripUnitBreaker, 0x10}, {InputModule, 0x20}, {TripUnitBreaker, 0x30},
           {Adapter, 0x40}, {TripUnitBreaker, 0x41}, {Adapter, 0x50}, {Meter, 0x52}}));
  EXPECT_THAT(Ids(), testing::ElementsAre(1, 0x20, 0x40, 0x41, 0x50, 0x52));
  const std::vector<TFieldStructureEntry>& e = Entries;
  EXPECT_EQ(e[2].PairNext, 3);
  EXPECT_EQ(e[3].PairPrev, 2);
  // An adapter is paired only with the id just above its own.
  EXPECT_EQ(e[4].PairNext, -1);
  EXPECT_EQ(e[5].PairPrev, -1);
}

} // namespace
