/*
 * Tests of the field simulator's frame format, its answers and faults, and its paced terminal
 * front. A frame is the unit byte, the PDU and two check bytes, checked by `SplitFrame`.
 * `TSimulator` answers frames for the units it holds and records every request. `TPtyFront`
 * carries these exchanges over a pseudo-terminal at a set baud.
 */
#include "tools/fieldsim/FieldSim.h"
#include "tools/fieldsim/PtyFront.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <unistd.h>
#include <vector>

using fieldsim::BuildFrame;
using fieldsim::TBytes;
using fieldsim::TSimulator;

TEST(FieldSimTest, FrameCodecRoundTripsAndRefusesDamage) {
  TBytes frame = BuildFrame(17, {3, 0, 0x6B, 0, 3});
  EXPECT_EQ(frame, (TBytes{0x11, 3, 0, 0x6B, 0, 3, 0x76, 0x87}));
  uint8_t unit = 0;
  TBytes pdu;
  ASSERT_TRUE(fieldsim::SplitFrame(frame, unit, pdu));
  EXPECT_EQ(unit, 17);
  EXPECT_EQ(pdu, (TBytes{3, 0, 0x6B, 0, 3}));
  // Flipping one bit of a PDU byte leaves the check bytes stale, so `SplitFrame` must refuse the
  // frame.
  frame[2] ^= 1;
  EXPECT_FALSE(fieldsim::SplitFrame(frame, unit, pdu));
}

TEST(FieldSimTest, OnlyAddressedUnitsAnswerIntactFrames) {
  TSimulator sim;
  sim.Unit(1).HoldingRegisters[0] = 7;
  EXPECT_EQ(sim.Answer(BuildFrame(1, {3, 0, 0, 0, 1})), BuildFrame(1, {3, 2, 0, 7}));
  // Unit 2 was never created, so the frame gets no reply at all, not an exception.
  EXPECT_TRUE(sim.Answer(BuildFrame(2, {3, 0, 0, 0, 1})).empty());
  TBytes damaged = BuildFrame(1, {3, 0, 0, 0, 1});
  damaged.back() ^= 1;
  EXPECT_TRUE(sim.Answer(damaged).empty());
  // All three frames are logged, including the unaddressed one and the damaged one, even though
  // only the first got a reply.
  EXPECT_EQ(sim.Requests().size(), 3u);
}

TEST(FieldSimTest, RequestsOutsideTheMapGetTheirExceptions) {
  TSimulator sim;
  sim.Unit(1).HoldingRegisters[0] = 7;
  struct {
    TBytes Request, Reply;
  } cases[] = {
      {{3, 0, 0, 0, 2}, {0x83, 2}},   // register 1 is not there
      {{3, 0, 0, 0, 0}, {0x83, 3}},   // no quantity
      {{0x41, 1, 2}, {0xC1, 1}},      // unknown function
      {{6, 0, 9, 0, 1}, {0x86, 2}},   // write outside the map
      {{16, 0, 0, 0, 1, 3, 0, 1, 2}, {0x90, 3}}, // byte count disagrees
  };
  // The streamed function code names the failing case in the test output.
  for (const auto& c : cases)
    EXPECT_EQ(sim.Answer(BuildFrame(1, c.Request)), BuildFrame(1, c.Reply)) << int(c.Request[0]);
}

// A register that refuses writes reads as usual; a write that touches it, alone or in a
// block, gets exception 3 and changes nothing.
TEST(FieldSimTest, ARefusedRegisterReadsButTakesNoWrite) {
  TSimulator sim;
  sim.Unit(1).HoldingRegisters = {{0, 7}, {1, 8}};
  sim.Unit(1).RefusedWrites = {1};
  EXPECT_EQ(sim.Answer(BuildFrame(1, {3, 0, 0, 0, 2})), BuildFrame(1, {3, 4, 0, 7, 0, 8}));
  // A write to register 1 alone is refused with exception 3, not 2, because the register exists.
  EXPECT_EQ(sim.Answer(BuildFrame(1, {6, 0, 1, 0, 9})), BuildFrame(1, {0x86, 3}));
  EXPECT_EQ(sim.Answer(BuildFrame(1, {16, 0, 0, 0, 2, 4, 0, 5, 0, 6})), BuildFrame(1, {0x90, 3}));
  // Neither refused write changed register 0 or 1, not even the block write that also covered
  // register 0.
  EXPECT_EQ(sim.Unit(1).HoldingRegisters, (std::map<uint16_t, uint16_t>{{0, 7}, {1, 8}}));
  // A write to register 0 is accepted and echoed back, as function 6 requires.
  EXPECT_EQ(sim.Answer(BuildFrame(1, {6, 0, 0, 0, 9})), BuildFrame(1, {6, 0, 0, 0, 9}));
}

TEST(FieldSimTest, QueuedFaultsApplyToTheNextRepliesInOrder) {
  TSimulator sim;
  sim.Unit(1).HoldingRegisters[0] = 7;
  // Faults are used one per reply in queue order, whichever request comes in.
  sim.QueueFault({fieldsim::TFaultKind::Silence});
  sim.QueueFault({fieldsim::TFaultKind::Truncated, 2});
  TBytes request = BuildFrame(1, {3, 0, 0, 0, 1});
  EXPECT_TRUE(sim.Answer(request).empty());
  // The full 7-byte reply (unit, 4 PDU bytes, 2 check bytes) loses its last 2 bytes, which leaves
  // 5.
  EXPECT_EQ(sim.Answer(request).size(), 5u);
  // The queue is empty now, so the third reply is whole.
  EXPECT_EQ(sim.Answer(request), BuildFrame(1, {3, 2, 0, 7}));
}

// A paced front is a wire: no byte of a reply reaches the program before the request and the
// reply up to that byte could have crossed at ten bits a byte.
TEST(FieldSimTest, PacedFrontDeliversNoByteBeforeItsWireTime) {
  TSimulator sim;
  sim.Unit(1).HoldingRegisters[0] = 7;
  fieldsim::TPtyFront front(sim);
  constexpr unsigned baud = 38400;
  front.SetBaudPacing(baud);
  // Ten bits per byte at 38400 baud gives 10'000'000'000 / 38400 = 260416 ns per byte.
  const auto byteTime = std::chrono::nanoseconds(10'000'000'000LL / baud);
  // `O_NONBLOCK` keeps the read after `poll` from blocking. `O_NOCTTY` stops the pseudo-terminal
  // from becoming the test's controlling terminal.
  int fd = open(front.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const TBytes request = BuildFrame(1, {3, 0, 0, 0, 1});
  const TBytes expected = BuildFrame(1, {3, 2, 0, 7});

  for (int exchange = 0; exchange < 3; ++exchange) {
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
    TBytes reply;
    std::vector<std::chrono::steady_clock::time_point> arrivals;
    while (reply.size() < expected.size()) {
      pollfd p{fd, POLLIN, 0};
      ASSERT_EQ(poll(&p, 1, 2000), 1) << "the reply stopped after " << reply.size() << " bytes";
      uint8_t buffer[64];
      ssize_t got = read(fd, buffer, sizeof buffer);
      ASSERT_GT(got, 0);
      reply.insert(reply.end(), buffer, buffer + got);
      // Every byte from one read gets that read's timestamp, which is the latest moment it could
      // have arrived.
      arrivals.resize(reply.size(), std::chrono::steady_clock::now());
    }
    EXPECT_EQ(reply, expected);
    // Reply byte i must not come before the 8 request bytes and i + 1 reply bytes have crossed the
    // wire. For byte 0 that is 9 × 260416 ns, about 2.34 ms.
    for (size_t i = 0; i < arrivals.size(); ++i)
      EXPECT_GE(arrivals[i] - sent, static_cast<long>(request.size() + i + 1) * byteTime)
          << "byte " << i << " of exchange " << exchange;
  }
  close(fd);
  // Three exchanges of 8 request bytes and 7 reply bytes give 45 bytes on the wire.
  EXPECT_EQ(front.WireBytes(), 3 * (request.size() + expected.size()));
}
