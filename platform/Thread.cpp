#include "platform/Thread.h"

#include <pthread.h>

namespace platform {

TThread::~TThread() {
  if (Worker.joinable()) {
    Terminate();
    Worker.join();
  }
}

void TThread::Start() {
  Worker = std::thread([this] {
    Execute();
    FinishedFlag.store(true, std::memory_order_release);
  });
}

void TThread::WaitFor() {
  if (Worker.joinable())
    Worker.join();
}

void TThread::NameThreadForDebugging(const std::string& name) {
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

} // namespace platform
