/*
 * Checks a Modbus RTU client against a simulated unit reached through a pseudo-terminal, together
 * with its frame CRC and hex-text helpers. The fixture fills the unit's tables with patterns and
 * opens the client on the terminal's slave path. It then clears the recorded requests, so each
 * test sees only its own frames. Tests drive reads, writes and raw Transact calls, queue faults to
 * check result codes, and replace the clock with a fake one where a wait after a failure would
 * otherwise cost real time. The log is checked for each request's frames and result and for the
 * open and close lines.
 */
#include "field/comm/ModbusClient.h"
#include "tests/support/CommLogFixture.h"
#include "tests/support/FakeClock.h"
#include "tools/fieldsim/PtyFront.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>

using fieldsim::TBytes;
using fieldsim::TFault;
using fieldsim::TFaultKind;
using ::testing::Contains;
using ::testing::HasSubstr;

namespace {

// The unit address, the first byte of every frame, as in the logged "05 04 ...".
constexpr uint8_t Unit = 5;

// A client opened on a simulated unit at the other end of a pseudo-terminal.
class ModbusClientTest : public testsupport::TCommLogTest {
protected:
  void SetUp() override {
    TCommLogTest::SetUp();
    fieldsim::TUnitMap& map = Simulator.Unit(Unit);
    for (uint16_t r = 0; r < 0x100; ++r) {
      // Each value comes from its address: holding register r holds 0x1000 + r, and input register
      // r holds 0x2000 + r. Coils are on at every third address and discrete inputs at odd ones.
      // For example, holding register 0x12 reads 0x1012.
      map.HoldingRegisters[r] = static_cast<uint16_t>(0x1000 + r);
      map.InputRegisters[r] = static_cast<uint16_t>(0x2000 + r);
      map.Coils[r] = r % 3 == 0;
      map.DiscreteInputs[r] = r % 2 == 1;
    }
    map.ExceptionStatus = 0x5A;
    Client.SetPort(Front.SlavePath());
    ASSERT_TRUE(Client.Open());
    // Requests() now holds only what the test itself sends.
    Simulator.ClearRequests();
  }

  // The PDU of the last request the unit received.
  TBytes LastRequestPdu() {
    auto requests = Simulator.Requests();
    if (requests.empty())
      return {};
    const TBytes& frame = requests.back();
    // Drops the unit byte in front and the two CRC bytes at the end.
    return TBytes(frame.begin() + 1, frame.end() - 2);
  }

  fieldsim::TSimulator Simulator;
  fieldsim::TPtyFront Front{Simulator};
  TModbusClient Client;
};

} // namespace

TEST(ModbusCrcTest, KnownFramesAndTheZeroResidue) {
  // Read holding registers 0x006B, 3 registers from unit 17: the classic example frame.
  const uint8_t frame[] = {0x11, 0x03, 0x00, 0x6B, 0x00, 0x03, 0x76, 0x87};
  // The CRC of the first six bytes is 0x8776, and the frame carries it low byte first, as 0x76
  // 0x87. Over all eight bytes it gives the zero residue. With no bytes the result is the initial
  // value 0xFFFF.
  EXPECT_EQ(ModbusCrc16(frame, 6), 0x8776);
  EXPECT_EQ(ModbusCrc16(frame, 8), 0);
  EXPECT_EQ(ModbusCrc16(nullptr, 0), 0xFFFF);
}

TEST(ModbusCrcTest, FrameHexText) {
  const uint8_t bytes[] = {0x0A, 0xFF, 0x00};
  EXPECT_EQ(FormatFrameHex(bytes, 3), "0A FF 00");
  EXPECT_EQ(FormatFrameHex(bytes, 0), "");
}

TEST_F(ModbusClientTest, ReadsRegistersAndBits) {
  uint16_t words[3] = {};
  EXPECT_EQ(Client.ReadRegisters(Unit, 3, 0x10, 3, words), 0);
  EXPECT_EQ(words[2], 0x1012);
  EXPECT_EQ(Client.ReadRegisters(Unit, 4, 0x20, 1, words), 0);
  EXPECT_EQ(words[0], 0x2020);

  uint8_t bits[2] = {};
  EXPECT_EQ(Client.ReadBits(Unit, 1, 0, 10, bits), 0);
  EXPECT_EQ(bits[0], 0b01001001); // coils 0, 3, 6
  EXPECT_EQ(bits[1], 0b00000010); // coil 9
  EXPECT_EQ(Client.ReadBits(Unit, 2, 0, 3, bits), 0);
  // Discrete inputs are on at odd addresses, so of 0 to 2 only input 1 is set.
  EXPECT_EQ(bits[0], 0b010);

  uint8_t status = 0;
  EXPECT_EQ(Client.ReadExceptionStatus(Unit, status), 0);
  EXPECT_EQ(status, 0x5A);
}

TEST_F(ModbusClientTest, WritesRegistersAndCoilsWithTheirExactRequests) {
  const uint16_t values[] = {0x0102, 0x0304, 0x0506};
  EXPECT_EQ(Client.WriteRegisters(Unit, 16, 0x0090, 3, values), 0);
  // Function 16 carries the address, the quantity, the byte count 6, then each value high byte
  // first.
  EXPECT_EQ(LastRequestPdu(), (TBytes{16, 0x00, 0x90, 0x00, 0x03, 6, 1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(Simulator.Unit(Unit).HoldingRegisters[0x0092], 0x0506);

  EXPECT_EQ(Client.WriteRegisters(Unit, 6, 0x0007, 1, values), 0);
  // Function 6 sends only the first value, 0x0102, in place of a quantity.
  EXPECT_EQ(LastRequestPdu(), (TBytes{6, 0x00, 0x07, 0x01, 0x02}));

  const uint8_t on = 7;
  EXPECT_EQ(Client.WriteCoils(Unit, 5, 0x0001, 1, &on), 0);
  // Any nonzero coil value, here 7, goes out as 0xFF00.
  EXPECT_EQ(LastRequestPdu(), (TBytes{5, 0x00, 0x01, 0xFF, 0x00}));
  EXPECT_TRUE(Simulator.Unit(Unit).Coils[1]);

  const uint8_t packed[] = {0xFF, 0x01};
  // Nine coils fill two bytes. Bit 0 of the second byte is coil 0x10 + 8 = 0x18.
  EXPECT_EQ(Client.WriteCoils(Unit, 15, 0x0010, 9, packed), 0);
  EXPECT_EQ(LastRequestPdu(), (TBytes{15, 0x00, 0x10, 0x00, 0x09, 2, 0xFF, 0x01}));
  EXPECT_TRUE(Simulator.Unit(Unit).Coils[0x18]);
}

TEST_F(ModbusClientTest, ReplyFaultsGiveTheirResultCodes) {
  struct TCase {
    TFault Fault;
    TCommResult Expected;
  } cases[] = {
      {{TFaultKind::Exception, 2}, 0x0302},
      {{TFaultKind::WrongFunction}, 0x0300},
      {{TFaultKind::WrongUnit}, 0x0203},
      {{TFaultKind::BadCrc}, 0x0202},
      {{TFaultKind::Truncated, 1}, 0x0202},
  };
  for (const TCase& c : cases) {
    Simulator.QueueFault(c.Fault);
    uint16_t words[2];
    EXPECT_EQ(Client.ReadRegisters(Unit, 3, 0, 2, words), c.Expected) << static_cast<int>(c.Fault.Kind);
    // Each failure sets a gap of 600 ms before the next request.
    EXPECT_EQ(Client.GetMinGapMs(), 600);
    // Let the gap of the failure pass without waiting for it in real time.
    testsupport::TFakeClock clock;
    testsupport::TClockGuard guard(clock);
    // The follow-up read succeeds under the fake clock, which clears the gap before the next case.
    Client.ReadRegisters(Unit, 3, 0, 1, words);
  }
}

TEST_F(ModbusClientTest, ExceptionReplyEndsTheExchangeAtItsFifthByte) {
  // Bytes that follow at once are no part of it: a client that read on would take them into
  // the frame and fail its check; the next exchange purges them.
  Simulator.QueueFault({TFaultKind::ExceptionThenNoise, 2});
  uint16_t words[1];
  EXPECT_EQ(Client.ReadRegisters(Unit, 3, 0, 1, words), 0x0302);
  testsupport::TFakeClock clock;
  testsupport::TClockGuard guard(clock);
  EXPECT_EQ(Client.ReadRegisters(Unit, 3, 0, 1, words), 0);
}

TEST_F(ModbusClientTest, SilenceGivesTooShortAfterTheTimeOutAndLogsAnEmptyReply) {
  Simulator.QueueFault({TFaultKind::Silence});
  uint16_t words[1];
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(Client.ReadRegisters(Unit, 3, 0, 1, words), 0x0201);
  // No fake clock is installed, so at least 590 ms of real time must pass.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(590));
  // An empty reply is logged as the arrow with nothing after it.
  EXPECT_THAT(LogLines(), Contains("   <- "));
  EXPECT_THAT(LogLines(), Contains("  Result: 0x0201"));
}

TEST_F(ModbusClientTest, LengthByteBeyondTheReceiveBufferIsRefusedAsTooLong) {
  // Read 2 registers, the reply's byte count (frame position 3) says 255 registers follow.
  Simulator.QueueFault({TFaultKind::OversizedLength});
  const uint8_t request[] = {3, 0, 0, 0, 2};
  uint8_t reply[256];
  int replyLength = 0;
  EXPECT_EQ(Client.Transact(Unit, request, sizeof request, reply, sizeof reply, replyLength, 3, 2), 0x0204);
}

TEST_F(ModbusClientTest, LengthPositionGivesTheReplyLength) {
  const uint8_t request[] = {3, 0, 0x10, 0, 4};
  uint8_t reply[256];
  int replyLength = 0;
  ASSERT_EQ(Client.Transact(Unit, request, sizeof request, reply, sizeof reply, replyLength, 3, 1), 0);
  // Four registers give a 10-byte reply without the unit and CRC: the function code, the byte
  // count and eight data bytes. reply[9] is then the low byte of register 0x13.
  EXPECT_EQ(replyLength, 10);
  EXPECT_EQ(reply[9], 0x13);
}

TEST_F(ModbusClientTest, ReplyLongerThanTheCallerTakesIsRefused) {
  const uint8_t request[] = {3, 0, 0, 0, 4};
  uint8_t reply[TModbusClient::ReceiveBufferSize];
  int replyLength = 10;
  // The caller takes only 6 bytes while the reply needs 10, which gives the same result code as an
  // oversized length byte.
  EXPECT_EQ(Client.Transact(Unit, request, sizeof request, reply, 6, replyLength), 0x0204);
}

// The reply's buffer has room for any frame, or the call is not compiled: a smaller buffer or
// a bare pointer, whose room nothing checks, is refused.
template <class Buffer>
concept TransactTakes = requires(TModbusClient& client, Buffer& reply, int& length) {
  client.Transact(Unit, nullptr, 0, reply, 6, length);
};
static_assert(TransactTakes<uint8_t[TModbusClient::ReceiveBufferSize]>);
static_assert(!TransactTakes<uint8_t[6]>);
static_assert(!TransactTakes<uint8_t[TModbusClient::MaxPduLength]>);
static_assert(!TransactTakes<uint8_t*>);

TEST_F(ModbusClientTest, RequestsLongerThan253BytesAreNotSent) {
  // 254 bytes is refused before anything is sent. 253 bytes goes out as a 256-byte frame: the unit
  // byte, the PDU and the two CRC bytes.
  TBytes pdu(254, 0);
  pdu[0] = 0x41; // a function code the unit does not know: it answers with exception 1
  uint8_t reply[256];
  int replyLength = 0;
  EXPECT_EQ(Client.Transact(Unit, pdu.data(), pdu.size(), reply, sizeof reply, replyLength), 0x0102);
  EXPECT_TRUE(Simulator.Requests().empty());

  EXPECT_EQ(Client.Transact(Unit, pdu.data(), 253, reply, sizeof reply, replyLength), 0x0301);
  ASSERT_EQ(Simulator.Requests().size(), 1u);
  EXPECT_EQ(Simulator.Requests()[0].size(), 256u);
}

TEST_F(ModbusClientTest, ClosedClientAnswersNotOpenWithoutSending) {
  Client.Close();
  EXPECT_EQ(Client.GetPortName(), "");
  uint16_t words[1];
  EXPECT_EQ(Client.ReadRegisters(Unit, 3, 0, 1, words), 0x0101);
  EXPECT_TRUE(Simulator.Requests().empty());
}

TEST_F(ModbusClientTest, GapAfterAFailureDelaysTheNextRequestAndASuccessClearsIt) {
  testsupport::TFakeClock clock;
  clock.SetTick(0xFFFFFFC0u); // the wait must be right across the tick's wrap
  testsupport::TClockGuard guard(clock);
  uint16_t words[1];

  Simulator.QueueFault({TFaultKind::Exception, 4});
  EXPECT_EQ(Client.ReadRegisters(Unit, 3, 0, 1, words), 0x0304);
  // 0xFFFFFFC0 plus 100 wraps the tick. The client must still see 100 ms gone and sleep only the
  // remaining 500 ms of the 600 ms gap.
  clock.Advance(100); // past the wrap, 100 ms after the request
  EXPECT_EQ(Client.ReadRegisters(Unit, 3, 0, 1, words), 0);
  EXPECT_EQ(clock.Sleeps(), (std::vector<uint32_t>{500}));
  EXPECT_EQ(Client.GetMinGapMs(), 0);

  // The gap was cleared by the success, so no further sleep is recorded.
  EXPECT_EQ(Client.ReadRegisters(Unit, 3, 0, 1, words), 0);
  EXPECT_EQ(clock.Sleeps().size(), 1u);
}

TEST_F(ModbusClientTest, LogsEachRequestWithItsFramesAndResult) {
  uint16_t words[1];
  ASSERT_EQ(Client.ReadRegisters(Unit, 4, 0x0020, 1, words), 0);
  std::vector<std::string> lines = LogLines();
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0], "- Open COM port " + Front.SlavePath() + ": OK");
  EXPECT_EQ(lines[1], "- Read input registers (start address: 0x0020, quantity: 1)");
  EXPECT_EQ(lines[2], "   -> 05 04 00 20 00 01 31 84");
  // Input register 0x20 holds 0x2020, so the reply begins with two data bytes of 0x20.
  EXPECT_THAT(lines[3], ::testing::StartsWith("   <- 05 04 02 20 20 "));
  EXPECT_EQ(lines[4], "  Result: 0x0000");

  Client.Close();
  EXPECT_EQ(LogLines().back(), "- Close COM port " + Front.SlavePath());
}

TEST_F(ModbusClientTest, HeldPortCannotBeOpenedTwice) {
  TModbusClient second;
  second.SetPort(Front.SlavePath());
  // The first client still holds the port, so this open fails and logs error 0x0100.
  EXPECT_FALSE(second.Open());
  EXPECT_THAT(LogLines().back(), HasSubstr(": ERROR 0x0100: "));
}

TEST_F(ModbusClientTest, MissingPortFailsToOpenWithTheSystemText) {
  TModbusClient missing;
  missing.SetPort("ttyNoSuchPort");
  EXPECT_FALSE(missing.Open());
  EXPECT_FALSE(missing.IsOpen());
  EXPECT_EQ(LogLines().back(), "- Open COM port ttyNoSuchPort: ERROR 0x0100: No such file or directory");
  uint16_t words[1];
  // A client whose open failed answers like a closed one, with 0x0101.
  EXPECT_EQ(missing.ReadRegisters(Unit, 3, 0, 1, words), 0x0101);
}
