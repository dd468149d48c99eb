#include "platform/Thread.h"

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <stdexcept>
#include <system_error>
#include <utility>
#include <vector>

namespace platform {

// A system thread that runs the tasks it is handed, one at a time, and sleeps in between.
class TParkedWorker {
public:
  TParkedWorker() : System([this] { Serve(); }) {}

  // The worker is idle: no task was handed since the last WaitDone.
  void Run(std::function<void()> task) {
    {
      std::lock_guard lock(Mutex);
      Task = std::move(task);
    }
    TaskHanded.notify_one();
  }

  // Waits until the task handed last has returned.
  void WaitDone() {
    std::unique_lock lock(Mutex);
    TaskDone.wait(lock, [this] { return !Task; });
  }

private:
  void Serve() {
    std::unique_lock lock(Mutex);
    for (;;) {
      TaskHanded.wait(lock, [this] { return static_cast<bool>(Task); });
      lock.unlock();
      Task();
      lock.lock();
      Task = nullptr;
      TaskDone.notify_all();
    }
  }

  std::mutex Mutex;
  std::condition_variable TaskHanded;
  std::condition_variable TaskDone;
  std::function<void()> Task; // under Mutex; empty while idle
  std::thread System;
};

namespace {

// The parked workers of the process. They live as long as the process: a worker sleeping at
// exit is no one's to wait for.
class TWorkerPark {
public:
  TParkedWorker* Take() {
    std::lock_guard lock(Mutex);
    if (Idle.empty())
      return new TParkedWorker;
    TParkedWorker* worker = Idle.back();
    Idle.pop_back();
    return worker;
  }

  void Give(TParkedWorker* worker) {
    std::lock_guard lock(Mutex);
    Idle.push_back(worker);
  }

private:
  std::mutex Mutex;
  std::vector<TParkedWorker*> Idle;
};

TWorkerPark& Park() {
  static auto* park = new TWorkerPark;
  return *park;
}

std::atomic<bool> failNextStart{false};

} // namespace

TThread::~TThread() {
  // Execute and TerminateRequested belong to the derived object, which is gone by now: a
  // thread still running here would run on a destroyed object.
  if (Worker.joinable() || Parked) {
    std::fputs("platform::TThread: destroyed before its thread was waited for\n", stderr);
    std::abort();
  }
}

void TThread::Start() {
  if (Started)
    throw std::logic_error("platform::TThread: started twice");
  Started = true;
  if (failNextStart.exchange(false))
    throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again),
                            "platform::TThread: no thread to start");
  auto run = [this] {
    Execute();
    FinishedFlag.store(true, std::memory_order_release);
  };
  if (ReuseParkedWorker) {
    Parked = Park().Take();
    Parked->Run(run);
  } else {
    Worker = std::thread(run);
  }
}

void TThread::FailNextStart() { failNextStart.store(true); }

void TThread::WaitFor() {
  if (Parked) {
    Parked->WaitDone();
    Park().Give(std::exchange(Parked, nullptr));
  }
  if (Worker.joinable())
    Worker.join();
}

void TThread::NameThreadForDebugging(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

} // namespace platform
