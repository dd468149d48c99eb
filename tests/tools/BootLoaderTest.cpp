// The boot loaders of the simulated devices: our boot protocol at 248, request PDUs in, reply
// PDUs out. A device installs an image only after a good check, and reports the version the
// image's header names; a block sent again after a lost reply is taken once; a broken
// interface is reached at 248 and mended by its firmware.
#include "field/fwupgrade/BootProtocol.h"
#include "tools/fieldsim/SimInterface.h"

#include <gmock/gmock.h>

namespace {

using fieldsim::TBytes;
using namespace bootprotocol;

class SimBootLoader : public ::testing::Test {
protected:
  SimBootLoader() {
    fieldsim::TSimInstallation installation;
    installation.Interface.ObjectCode = 0x4001;
    installation.Interface.Versions = {{17, 0, 0x010402, 0}};
    fieldsim::TSimModule module;
    module.ObjectCode = 0x4101;
    module.Address = 2;
    module.Versions = {{1, 0, 0x010100, 0x010000}};
    installation.Modules.push_back(module);
    Sim = std::make_unique<fieldsim::TSimInterface>(Simulator, installation);
  }

  TBytes Ask(uint8_t command, uint8_t address, uint16_t objectCode, uint8_t part, const TBytes& arguments = {}) {
    TBytes pdu{BootFunction, command, address, static_cast<uint8_t>(objectCode >> 8), static_cast<uint8_t>(objectCode),
               part};
    for (uint8_t byte : arguments)
      pdu.push_back(byte);
    uint8_t unit = 0;
    TBytes reply;
    EXPECT_TRUE(fieldsim::SplitFrame(Simulator.Answer(fieldsim::BuildFrame(248, pdu)), unit, reply));
    return reply;
  }
  // Enter, the image in blocks, Verify (with the size and CRC given, or the image's own) and
  // Leave: the reply to Leave.
  TBytes WriteImage(uint8_t address, uint16_t objectCode, uint8_t part, const std::string& image, bool damage = false) {
    EXPECT_EQ(Ask(Enter, address, objectCode, part), (TBytes{BootFunction, Enter, MaxBlockSize}));
    for (size_t at = 0, block = 0; at < image.size(); at += MaxBlockSize, ++block) {
      const std::string bytes = image.substr(at, MaxBlockSize);
      TBytes arguments{0, static_cast<uint8_t>(block), static_cast<uint8_t>(bytes.size())};
      arguments.insert(arguments.end(), bytes.begin(), bytes.end());
      EXPECT_EQ(Ask(Write, address, objectCode, part, arguments), (TBytes{BootFunction, Write, 0, static_cast<uint8_t>(block)}));
    }
    const uint32_t size = static_cast<uint32_t>(image.size()), crc = Crc32(image) ^ (damage ? 1 : 0);
    Ask(Verify, address, objectCode, part,
        {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
         static_cast<uint8_t>(size), static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
         static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)});
    return Ask(Leave, address, objectCode, part);
  }

  fieldsim::TSimulator Simulator;
  std::unique_ptr<fieldsim::TSimInterface> Sim;
};

TEST_F(SimBootLoader, InstallsAGoodImageAndKeepsTheFirmwareOtherwise) {
  const std::string image = FormatHeader({0x4101, 1, 0x010200}) + std::string(300, 'x');
  struct TCase {
    const char* Name;
    std::string Image;
    bool Damage;
    TBytes Leave;
  } cases[] = {
      {"damaged on the way", image, true, {BootFunction, Leave, 1, 1, 0}},
      {"for another part", FormatHeader({0x4101, 2, 0x010200}) + "x", false, {BootFunction, Leave, 1, 1, 0}},
      {"no header", std::string(200, 'x'), false, {BootFunction, Leave, 1, 1, 0}},
      {"good", image, false, {BootFunction, Leave, 1, 2, 0}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_EQ(WriteImage(2, 0x4101, 1, c.Image, c.Damage), c.Leave);
  }
  EXPECT_EQ(Sim->Installation().Modules[0].Versions[0].FirmwareVersion, 0x010200u);
  // The interface's own part, at its own address and object code.
  EXPECT_EQ(WriteImage(10, 0x4001, 17, FormatHeader({0x4001, 17, 0x010500}) + "y"), (TBytes{BootFunction, Leave, 1, 5, 0}));
}

TEST_F(SimBootLoader, RefusesWhatItCannotTake) {
  // No such part, no such device.
  EXPECT_EQ(Ask(Enter, 2, 0x4101, 3), (TBytes{static_cast<uint8_t>(BootFunction | 0x80), NoSuchPart}));
  EXPECT_EQ(Ask(Enter, 7, 0x4101, 1), (TBytes{static_cast<uint8_t>(BootFunction | 0x80), NoSuchPart}));
  // A block without boot mode, then one out of order.
  EXPECT_EQ(Ask(Write, 2, 0x4101, 1, {0, 0, 1, 'x'}), (TBytes{static_cast<uint8_t>(BootFunction | 0x80), OutOfOrder}));
  Ask(Enter, 2, 0x4101, 1);
  EXPECT_EQ(Ask(Write, 2, 0x4101, 1, {0, 1, 1, 'x'}), (TBytes{static_cast<uint8_t>(BootFunction | 0x80), OutOfOrder}));
  // A length byte that does not match the bytes sent.
  EXPECT_EQ(Ask(Write, 2, 0x4101, 1, {0, 0, 2, 'x'}), (TBytes{static_cast<uint8_t>(BootFunction | 0x80), OutOfOrder}));
}

// A write whose reply was lost is sent again: the device acknowledges the block it already
// holds and takes it once. Only the last block, with the same bytes, counts as such a repeat.
TEST_F(SimBootLoader, ABlockSentAgainIsAcknowledgedAndTakenOnce) {
  // Bytes above 0x7F too, as firmware has them.
  const std::string image = FormatHeader({0x4101, 1, 0x010200}) + std::string(2 * MaxBlockSize, '\xE9');
  const uint32_t size = static_cast<uint32_t>(image.size()), crc = Crc32(image);
  auto block = [&](uint8_t number, char damage = 0) {
    std::string bytes = image.substr(number * size_t{MaxBlockSize}, MaxBlockSize);
    bytes[bytes.size() - 1] = static_cast<char>(bytes.back() ^ damage);
    TBytes arguments{0, number, static_cast<uint8_t>(bytes.size())};
    arguments.insert(arguments.end(), bytes.begin(), bytes.end());
    return Ask(Write, 2, 0x4101, 1, arguments);
  };
  const TBytes outOfOrder{static_cast<uint8_t>(BootFunction | 0x80), OutOfOrder};
  Ask(Enter, 2, 0x4101, 1);
  EXPECT_EQ(block(0), (TBytes{BootFunction, Write, 0, 0}));
  EXPECT_EQ(block(0), (TBytes{BootFunction, Write, 0, 0}));
  EXPECT_EQ(block(0, 1), outOfOrder); // the same number with other bytes
  EXPECT_EQ(block(1), (TBytes{BootFunction, Write, 0, 1}));
  EXPECT_EQ(block(1), (TBytes{BootFunction, Write, 0, 1}));
  EXPECT_EQ(block(0), outOfOrder); // not the last block any more
  EXPECT_EQ(block(2), (TBytes{BootFunction, Write, 0, 2}));
  EXPECT_EQ(Ask(Verify, 2, 0x4101, 1,
                {static_cast<uint8_t>(size >> 24), static_cast<uint8_t>(size >> 16), static_cast<uint8_t>(size >> 8),
                 static_cast<uint8_t>(size), static_cast<uint8_t>(crc >> 24), static_cast<uint8_t>(crc >> 16),
                 static_cast<uint8_t>(crc >> 8), static_cast<uint8_t>(crc)}),
            (TBytes{BootFunction, Verify, 0}));
  EXPECT_EQ(Ask(Leave, 2, 0x4101, 1), (TBytes{BootFunction, Leave, 1, 2, 0}));
  // Leave sent again after its reply was lost answers the same.
  EXPECT_EQ(Ask(Leave, 2, 0x4101, 1), (TBytes{BootFunction, Leave, 1, 2, 0}));
}

// A broken interface answers at 248 only, refuses the configuration read, and takes its
// firmware at 248; once written it answers at its own address again.
TEST_F(SimBootLoader, ABrokenInterfaceIsReachedAt248AndMendedByItsFirmware) {
  fieldsim::TSimInterfaceDevice& interface = Sim->Installation().Interface;
  interface.BrokenFirmware = true;
  interface.Versions = {{17, 0, 0, 0x010000}};
  EXPECT_FALSE(Sim->Answers(interface.Address));
  EXPECT_TRUE(Sim->Answers(248));
  EXPECT_EQ(WriteImage(248, 0x4001, 17, FormatHeader({0x4001, 17, 0x010402}) + std::string(200, 'y')),
            (TBytes{BootFunction, Leave, 1, 4, 2}));
  EXPECT_FALSE(interface.BrokenFirmware);
  EXPECT_TRUE(Sim->Answers(interface.Address));
  EXPECT_EQ(interface.Versions[0].FirmwareVersion, 0x010402u);
}

TEST(BootProtocol, FirmwareHeader) {
  const auto header = ParseHeader("OVRAFW 4101 01 1.2.0\nimage");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->ObjectCode, 0x4101);
  EXPECT_EQ(header->PartId, 1);
  EXPECT_EQ(header->Version, 0x010200u);
  EXPECT_EQ(FormatHeader(*header), "OVRAFW 4101 01 1.2.0\n");
  for (const char* bad : {"OVRAFW 4101 01 1.2\n", "OVRAFW 4101 01 1.2.300\n", "OVRAFW 4101 01 1.2.0 x\n",
                          "OVRAFW 4101 01 1.2.0", "FW 4101 01 1.2.0\n"})
    EXPECT_FALSE(ParseHeader(bad)) << bad;
  EXPECT_EQ(Crc32("123456789"), 0xCBF43926u);
}

} // namespace
