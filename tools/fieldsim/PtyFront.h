#pragma once
// Serves a simulator on the master side of a pseudo-terminal: the program under test opens
// the slave path as its serial port. A request frame is complete as soon as its CRC checks;
// bytes followed by a pause without forming a frame are dropped, as a unit on a bus would.
#include "tools/fieldsim/FieldSim.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace fieldsim {

class TPtyFront {
public:
  // Opens the pseudo-terminal and starts answering; throws std::runtime_error on failure.
  explicit TPtyFront(TSimulator& simulator);
  ~TPtyFront();
  TPtyFront(const TPtyFront&) = delete;
  TPtyFront& operator=(const TPtyFront&) = delete;

  const std::string& SlavePath() const { return Slave; }
  // Paces the link as a wire at this many baud (10 bits a byte) would: a request counts as
  // received only once its bytes would have crossed the wire, and the reply is sent at that
  // pace; 0 answers and sends at once.
  void SetBaudPacing(unsigned baud) { Baud.store(baud); }
  // Bytes of the requests answered and of the replies sent so far (for the wire time of a
  // benchmark).
  uint64_t WireBytes() const { return Exchanged.load(); }
  // Waits this long before replying (a slow unit).
  void SetReplyDelayMs(unsigned ms) { ReplyDelayMs.store(ms); }
  // The line goes dead at the `requests`-th request from now (1: the next one): that request
  // is not answered and the simulator's end of the pseudo-terminal closes, so the program's
  // reads and writes on the port fail from then on. 0 keeps the line up.
  void HangUpAtRequest(unsigned requests) { HangUpCountdown.store(requests); }
  // A stopped simulator, as a cable pulled from the installation's side: the port stays open
  // and takes the requests, but nothing answers them until the simulator goes on.
  void SetStopped(bool stopped) { Stopped.store(stopped); }
  // The simulator stops (as above) at the first request that matches, before answering it:
  // the link cut between two frames of a job. None: no such stop.
  void StopAtRequest(std::function<bool(const TBytes& request)> matches);

private:
  void Serve();
  // Sends the frame, at the pace from start on.
  void Send(const TBytes& frame, std::chrono::steady_clock::time_point start);
  // Counts a complete request down towards the hang-up; true when the line drops at it.
  bool HangUpNow();
  // Whether the request stops the simulator now.
  bool StopsAt(const TBytes& request);

  TSimulator& Simulator;
  int Master = -1;
  int SlaveKeeper = -1; // keeps the line up while the client closes and reopens it
  std::string Slave;
  std::atomic<bool> Stop{false};
  std::atomic<unsigned> Baud{0};
  std::atomic<unsigned> ReplyDelayMs{0};
  std::atomic<uint64_t> Exchanged{0};
  std::atomic<unsigned> HangUpCountdown{0};
  std::atomic<bool> Stopped{false};
  std::mutex StopLock;
  std::function<bool(const TBytes&)> StopWhen; // under StopLock
  std::thread Worker;
};

} // namespace fieldsim
