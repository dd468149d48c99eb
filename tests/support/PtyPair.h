#pragma once
// A raw pseudo-terminal pair: tests open the slave path as a serial port and play the other
// end on the master descriptor.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

class TPtyPair {
public:
  TPtyPair();
  ~TPtyPair();
  TPtyPair(const TPtyPair&) = delete;
  TPtyPair& operator=(const TPtyPair&) = delete;

  const std::string& SlavePath() const { return Slave; }
  int MasterFd() const { return Master; }

  void WriteMaster(const std::vector<uint8_t>& bytes);
  // Reads what arrived on the master within the time-out.
  std::vector<uint8_t> ReadMaster(size_t count, int timeoutMs);
  // The bytes written on the master that have reached the slave and wait there to be read.
  size_t SlaveInputCount() const;

private:
  int Master = -1;
  int SlaveKeeper = -1;
  std::string Slave;
};

} // namespace testsupport
