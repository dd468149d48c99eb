// The live simulated installation: measures that move smoothly with the test's clock, counters
// that grow, breakers and contactors that follow their commands, an injected trip.
#include "tools/fieldsim/LiveValues.h"

#include "tests/support/FakeClock.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using fieldsim::BuildFrame;
using fieldsim::TBytes;
using fieldsim::TLiveInstallation;

constexpr uint8_t Incomer = 1, Pumps = 2, Lighting = 3;

class LiveValuesTest : public testing::Test {
protected:
  LiveValuesTest() {
    fieldsim::TSimInstallation installation;
    // Object codes and model types of the sample catalogue.
    const std::pair<uint32_t, uint8_t> modules[] = {{0x7001, Incomer}, {0x410B, Incomer}, {0x5002, Incomer},
                                                    {0x410C, Pumps},   {0x410D, Pumps},   {0x5001, Lighting}};
    for (const auto& [objectCode, address] : modules) {
      fieldsim::TSimModule module;
      module.ObjectCode = objectCode;
      module.Address = address;
      installation.Modules.push_back(module);
    }
    Interface = std::make_unique<fieldsim::TSimInterface>(Simulator, std::move(installation));
    Live = std::make_unique<TLiveInstallation>(Simulator, *Interface, TypeOf, Clock);
  }

  static int32_t TypeOf(uint32_t objectCode) {
    switch (objectCode) {
    case 0x7001: return 1010;
    case 0x410B: return 31;
    case 0x5002: return 36;
    case 0x410C: return 32;
    case 0x410D: return 33;
    case 0x5001: return 35;
    default: return 0;
    }
  }
  static constexpr size_t ThreePhaseMeter = 2, SinglePhaseMeter = 5;
  const fieldsim::TSimModule& Module(size_t index) { return Interface->Installation().Modules[index]; }
  double At(uint32_t ms, size_t module, const char* name) {
    Clock.SetTick(ms);
    Live->Refresh();
    return Live->Value(Module(module), name);
  }
  // Sends a request frame as the program would and gives the reply's PDU.
  TBytes Send(uint8_t unit, const TBytes& pdu) {
    TBytes reply = Simulator.Answer(BuildFrame(unit, pdu));
    return reply.size() > 3 ? TBytes(reply.begin() + 1, reply.end() - 2) : TBytes{};
  }
  bool Input(uint8_t unit, uint16_t address) {
    TBytes reply = Send(unit, {2, static_cast<uint8_t>(address >> 8), static_cast<uint8_t>(address), 0, 1});
    return reply.size() == 3 && (reply[2] & 1);
  }

  testsupport::TFakeClock Clock;
  fieldsim::TSimulator Simulator;
  std::unique_ptr<fieldsim::TSimInterface> Interface;
  std::unique_ptr<TLiveInstallation> Live;
};

TEST_F(LiveValuesTest, MeasuresMoveSmoothlyWithTheClockAndCountersGrow) {
  const double i0 = At(0, 2, "I1");
  const double i1 = At(1000, 2, "I1");
  const double i20 = At(20000, 2, "I1");
  EXPECT_GT(i0, 20);
  EXPECT_NE(i0, i20);
  EXPECT_LT(std::abs(i1 - i0), 0.03 * i0); // a second moves it a little
  EXPECT_NEAR(At(0, 2, "V1"), 230, 5);
  EXPECT_NEAR(At(0, 2, "f"), 50, 0.1);
  EXPECT_NEAR(At(0, 2, "U12"), 400, 10);
  EXPECT_GT(At(0, 2, "H I1 r3"), At(0, 2, "H I1 r15"));
  EXPECT_GT(At(0, 0, "Temp"), 20);
  EXPECT_EQ(At(0, 0, "Inom"), 630);

  double energy = At(0, 2, "Ea+");
  for (uint32_t ms : {60000u, 600000u, 3600000u}) {
    const double later = At(ms, 2, "Ea+");
    EXPECT_GT(later, energy) << ms;
    energy = later;
  }
  // What the program reads is what the model holds: I1 of the meter at 0x5000, one decimal.
  const TBytes reply = Send(Incomer, {4, 0x50, 0x00, 0, 1});
  ASSERT_EQ(reply.size(), 4u);
  EXPECT_NEAR((reply[2] << 8 | reply[3]) / 10.0, Live->Value(Module(0), "I1"), 0.051);
}

TEST_F(LiveValuesTest, BreakerFollowsItsCommandPulsesAndContactsTheContactorCommand) {
  constexpr uint16_t Opened = 0x4000, Closed = 0x4001, OpenCoil = 0x4800, CloseCoil = 0x4801;
  EXPECT_TRUE(Input(Incomer, Closed));
  EXPECT_EQ(Send(Incomer, {5, 0x48, 0x00, 0xFF, 0}), (TBytes{5, 0x48, 0x00, 0xFF, 0}));
  EXPECT_EQ(Live->BreakerState(Incomer), TLiveInstallation::TBreaker::Open);
  EXPECT_TRUE(Input(Incomer, Opened));
  EXPECT_FALSE(Input(Incomer, Closed));
  EXPECT_FALSE(Interface->Installation().Modules[1].Map.Coils.at(OpenCoil)); // a pulse
  EXPECT_EQ(At(1000, 0, "I1"), 0);                                         // no current flows

  Send(Incomer, {5, 0x48, 0x01, 0xFF, 0});
  EXPECT_TRUE(Input(Incomer, Closed));
  EXPECT_FALSE(Interface->Installation().Modules[1].Map.Coils.at(CloseCoil));

  constexpr uint16_t Contact1 = 0x4100;
  EXPECT_FALSE(Input(Pumps, Contact1));
  Send(Pumps, {5, 0x49, 0x00, 0xFF, 0}); // energize
  EXPECT_TRUE(Input(Pumps, Contact1));
  Send(Pumps, {5, 0x49, 0x00, 0x00, 0});
  EXPECT_FALSE(Input(Pumps, Contact1));
}

TEST_F(LiveValuesTest, InjectedTripRecordsItsCauseAndCountsIt) {
  const double overloads = At(0, 0, "Trips OvLoad");
  Live->InjectTrip(Incomer, 0x20, 1250000);
  EXPECT_EQ(Live->BreakerState(Incomer), TLiveInstallation::TBreaker::Tripped);
  EXPECT_TRUE(Input(Incomer, 0x4002)); // Tripped
  EXPECT_EQ(Live->Value(Module(0), "*Trip D1"), 0x20);
  EXPECT_EQ(Live->Value(Module(0), "*Trip D2"), 1250000);
  EXPECT_EQ(Live->Value(Module(0), "Trips OvLoad"), overloads + 1);
  EXPECT_EQ(At(1000, 2, "P"), 0);
  // Closing again lets the current flow.
  Send(Incomer, {5, 0x48, 0x01, 0xFF, 0});
  EXPECT_GT(At(2000, 2, "P"), 0);
}

// The measures agree with each other as a meter's do, at every moment: each value is what its
// register carries (the meters' factors give currents and voltages a tenth), the totals are
// the sums of the phases as read, a phase's powers fit its voltage and current,
// and the single-phase meter measures its first phase only.
TEST_F(LiveValuesTest, MeasuresAgreeWithEachOtherAtTheirRegistersResolution) {
  const auto onTenths = [](double value) { return std::abs(value * 10 - std::round(value * 10)) < 1e-6; };
  for (uint32_t ms : {0u, 7300u, 41000u, 125000u}) {
    SCOPED_TRACE(ms);
    At(ms, 0, "I1");
    const auto value = [&](size_t module, std::string name) { return Live->Value(Module(module), name); };
    double p = 0, q = 0, s = 0, ea = 0;
    for (const std::string k : {"1", "2", "3"}) {
      SCOPED_TRACE(k);
      const double i = value(ThreePhaseMeter, "I" + k), v = value(ThreePhaseMeter, "V" + k);
      const double pk = value(ThreePhaseMeter, "P" + k), sk = value(ThreePhaseMeter, "S" + k);
      EXPECT_TRUE(onTenths(i) && onTenths(v) && onTenths(pk)) << i << " " << v << " " << pk;
      EXPECT_NEAR(sk, v * i / 1000, 0.05 + 1e-9);
      EXPECT_NEAR(pk / sk, 0.92, 0.04); // the meter's power factor, which it has no register of per phase
      p += pk;
      q += value(ThreePhaseMeter, "Q" + k);
      s += value(ThreePhaseMeter, "S" + k);
      ea += value(ThreePhaseMeter, "Ea" + k + "+");
    }
    EXPECT_NEAR(value(ThreePhaseMeter, "P"), p, 1e-6);
    EXPECT_NEAR(value(ThreePhaseMeter, "Q"), q, 1e-6);
    EXPECT_NEAR(value(ThreePhaseMeter, "S"), s, 1e-6);
    EXPECT_NEAR(value(ThreePhaseMeter, "Ea+"), ea, 1e-6);
    EXPECT_NEAR(value(ThreePhaseMeter, "PF"), p / s, 0.005 + 1e-9);

    EXPECT_GT(value(SinglePhaseMeter, "I1"), 20);
    EXPECT_NEAR(value(SinglePhaseMeter, "V1"), 230, 5);
    for (const char* absent : {"I2", "I3", "V2", "V3", "U12", "U23", "U31", "P2", "P3", "Ea2+", "Ea3+"})
      EXPECT_EQ(value(SinglePhaseMeter, absent), 0) << absent;
    EXPECT_NEAR(value(SinglePhaseMeter, "P"), value(SinglePhaseMeter, "P1"), 1e-6);
    EXPECT_NEAR(value(SinglePhaseMeter, "Ea+"), value(SinglePhaseMeter, "Ea1+"), 1e-6);
    EXPECT_NEAR(value(SinglePhaseMeter, "IN"), value(SinglePhaseMeter, "I1"), 1e-6);
  }
}

} // namespace
