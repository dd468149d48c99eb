#include "tools/fieldsim/PtyFront.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <sys/prctl.h>
#include <pty.h>
#include <stdexcept>
#include <termios.h>
#include <unistd.h>

namespace fieldsim {
namespace {

// A pause this long ends a run of bytes that did not form a frame.
constexpr int IdleDropMs = 50;

// 8N1: ten bits a byte.
std::chrono::nanoseconds ByteTime(unsigned baud) { return std::chrono::nanoseconds(10'000'000'000LL / baud); }

// How much earlier than a frame's last byte is due this thread wakes up to wait for it
// without sleeping: a timer wakes a thread tens of microseconds late, which a wire does not.
constexpr auto LastByteSpin = std::chrono::microseconds(150);

// Returns at `due`, not later than a scheduler that is not busy elsewhere allows.
void WaitUntilExactly(std::chrono::steady_clock::time_point due) {
  std::this_thread::sleep_until(due - LastByteSpin);
  while (std::chrono::steady_clock::now() < due) {
  }
}

} // namespace

TPtyFront::TPtyFront(TSimulator& simulator) : Simulator(simulator) {
  char name[256];
  termios raw{};
  cfmakeraw(&raw);
  if (openpty(&Master, &SlaveKeeper, name, &raw, nullptr) != 0)
    throw std::runtime_error("openpty failed");
  fcntl(Master, F_SETFD, FD_CLOEXEC);
  fcntl(SlaveKeeper, F_SETFD, FD_CLOEXEC);
  Slave = name;
  Worker = std::thread([this] { Serve(); });
}

TPtyFront::~TPtyFront() {
  Stop.store(true);
  Worker.join();
  close(SlaveKeeper);
  if (Master >= 0)
    close(Master);
}

void TPtyFront::Serve() {
  // Paced like a wire: each byte's time is a deadline, not a lower bound for the kernel's
  // timer slack (50 us by default) to stretch.
  prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
  TBytes pending;
  auto firstByte = std::chrono::steady_clock::now();
  while (!Stop.load()) {
    pollfd p{Master, POLLIN, 0};
    int n = poll(&p, 1, pending.empty() ? 20 : IdleDropMs);
    if (n < 0 && errno != EINTR)
      break;
    if (n == 0) {
      pending.clear();
      continue;
    }
    if (n < 0 || !(p.revents & POLLIN))
      continue;
    uint8_t buffer[512];
    ssize_t got = read(Master, buffer, sizeof buffer);
    if (got <= 0)
      continue;
    if (pending.empty())
      firstByte = std::chrono::steady_clock::now();
    pending.insert(pending.end(), buffer, buffer + got);
    if (pending.size() < 4 || Crc16(pending.data(), pending.size()) != 0)
      continue;
    if (Stopped.load() || StopsAt(pending)) {
      pending.clear();
      continue;
    }
    if (HangUpNow()) {
      close(Master);
      Master = -1;
      return;
    }
    // The reply goes on the wire when the request has crossed it, however late this thread
    // wakes up.
    auto replyStart = std::chrono::steady_clock::now();
    if (unsigned baud = Baud.load()) {
      replyStart = firstByte + static_cast<long>(pending.size()) * ByteTime(baud);
      std::this_thread::sleep_until(replyStart);
    }
    TBytes reply = Simulator.Answer(pending);
    Exchanged.fetch_add(pending.size() + reply.size());
    pending.clear();
    if (unsigned delay = ReplyDelayMs.load()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(delay));
      replyStart = std::chrono::steady_clock::now();
    }
    if (!reply.empty())
      Send(reply, replyStart);
  }
}

void TPtyFront::StopAtRequest(std::function<bool(const TBytes& request)> matches) {
  const std::lock_guard<std::mutex> lock(StopLock);
  StopWhen = std::move(matches);
}

bool TPtyFront::StopsAt(const TBytes& request) {
  const std::lock_guard<std::mutex> lock(StopLock);
  if (!StopWhen || !StopWhen(request))
    return false;
  StopWhen = nullptr;
  Stopped.store(true);
  return true;
}

bool TPtyFront::HangUpNow() {
  unsigned left = HangUpCountdown.load();
  while (left > 0 && !HangUpCountdown.compare_exchange_weak(left, left - 1)) {
  }
  return left == 1;
}

void TPtyFront::Send(const TBytes& frame, std::chrono::steady_clock::time_point start) {
  unsigned baud = Baud.load();
  if (baud == 0) {
    ssize_t ignored = write(Master, frame.data(), frame.size());
    (void)ignored;
    return;
  }
  auto byteTime = ByteTime(baud);
  auto due = start;
  for (size_t i = 0; i < frame.size(); ++i) {
    due += byteTime;
    // A late byte inside the frame is caught up by the next one; the last one ends the
    // receiver's wait, so it must leave when its last bit would have crossed the wire.
    if (i + 1 < frame.size())
      std::this_thread::sleep_until(due);
    else
      WaitUntilExactly(due);
    ssize_t ignored = write(Master, &frame[i], 1);
    (void)ignored;
  }
}

} // namespace fieldsim
