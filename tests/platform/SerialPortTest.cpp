/*
 * Exercises TSerialPort on a pseudo-terminal pair. The port opens the slave side as if it were a
 * serial device, while the test writes to or reads from the master side. Every test that moves
 * data calls ReadSettings before ApplySettings. Failures are checked by comparing LastSystemError
 * with errno values.
 */
#include "platform/SerialPort.h"
#include "platform/SystemError.h"
#include "tests/support/PtyPair.h"
#include "tests/support/WaitFor.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

using platform::TSerialPort;
using testsupport::TPtyPair;

TEST(SerialPortTest, PortNameWithoutSlashIsADeviceUnderDev) {
  // A name that holds a slash is used as given.
  EXPECT_EQ(TSerialPort::DevicePath("ttyUSB0"), "/dev/ttyUSB0");
  EXPECT_EQ(TSerialPort::DevicePath("/dev/pts/7"), "/dev/pts/7");
}

TEST(SerialPortTest, SecondOpenOfAHeldPortFailsUntilTheFirstCloses) {
  TPtyPair pty;
  TSerialPort first, second;
  ASSERT_TRUE(first.Open(pty.SlavePath()));
  // Opening is exclusive: the second open fails with EBUSY while the first holds the port, and
  // succeeds once it closes.
  EXPECT_FALSE(second.Open(pty.SlavePath()));
  EXPECT_EQ(platform::LastSystemError(), EBUSY);
  first.Close();
  EXPECT_TRUE(second.Open(pty.SlavePath()));
}

TEST(SerialPortTest, MissingDeviceFailsWithTheSystemError) {
  TSerialPort port;
  // A bare name is looked up under /dev, so this fails with ENOENT.
  EXPECT_FALSE(port.Open("ttyNoSuchPort"));
  EXPECT_EQ(platform::LastSystemError(), ENOENT);
  EXPECT_FALSE(platform::LastSystemErrorText().empty());
}

TEST(SerialPortTest, ReadGathersBytesThatArriveInPieces) {
  TPtyPair pty;
  TSerialPort port;
  ASSERT_TRUE(port.Open(pty.SlavePath()));
  ASSERT_TRUE(port.ReadSettings());
  ASSERT_TRUE(port.ApplySettings());
  std::thread writer([&] {
    // The bytes arrive 30 ms apart, so Read must keep waiting past the first two until all five
    // are in.
    pty.WriteMaster({1, 2});
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    pty.WriteMaster({3, 4, 5});
  });
  uint8_t buffer[5] = {};
  EXPECT_EQ(port.Read(buffer, 5), 5u);
  writer.join();
  EXPECT_EQ(buffer[4], 5);
}

TEST(SerialPortTest, ReadOfASilentLineEndsAtTheTotalTimeOut) {
  TPtyPair pty;
  TSerialPort port;
  ASSERT_TRUE(port.Open(pty.SlavePath()));
  ASSERT_TRUE(port.ReadSettings() && port.ApplySettings());
  pty.WriteMaster({9});
  uint8_t buffer[4];
  auto start = std::chrono::steady_clock::now();
  // One byte comes, then silence. Read returns a count of 1 only after the 100 ms total, and 95 ms
  // allows for timer slack.
  EXPECT_EQ(port.Read(buffer, 4, 100), 1u);
  auto waited = std::chrono::steady_clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(95));
}

TEST(SerialPortTest, PurgeDropsWhatArrivedBefore) {
  TPtyPair pty;
  TSerialPort port;
  ASSERT_TRUE(port.Open(pty.SlavePath()));
  ASSERT_TRUE(port.ReadSettings() && port.ApplySettings());
  pty.WriteMaster({1, 2, 3});
  // Waiting until all three bytes sit in the slave's queue keeps Purge from running before they
  // arrive, which would prove nothing.
  ASSERT_TRUE(testsupport::WaitFor([&] { return pty.SlaveInputCount() == 3; }));
  ASSERT_TRUE(port.Purge());
  EXPECT_EQ(pty.SlaveInputCount(), 0u);
  uint8_t buffer[3];
  EXPECT_EQ(port.Read(buffer, 3, 50), 0u);
}

TEST(SerialPortTest, WriteSendsTheWholeFrame) {
  TPtyPair pty;
  TSerialPort port;
  ASSERT_TRUE(port.Open(pty.SlavePath()));
  ASSERT_TRUE(port.ReadSettings() && port.ApplySettings());
  const uint8_t frame[] = {0xF8, 0x03, 0x00, 0x10, 0x00, 0x02, 0xAA, 0xBB};
  EXPECT_EQ(port.Write(frame, sizeof frame), 8);
  // The frame must reach the master whole and unchanged within 500 ms.
  EXPECT_EQ(pty.ReadMaster(8, 500), std::vector<uint8_t>(frame, frame + 8));
}
