#include "cmd/tovri_vexa/stop_signal.h"

#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <cerrno>

namespace tovri_vexa {

namespace {

// A handler may run on any thread: it only records the signal and posts the semaphore, both
// async-signal-safe.
sem_t stopSemaphore;
std::atomic<int> firstSignal{0};

void OnStopSignal(int signo) {
  int expected = 0;
  if (firstSignal.compare_exchange_strong(expected, signo)) sem_post(&stopSemaphore);
}

}  // namespace

StopSignal::StopSignal() {
  sem_init(&stopSemaphore, 0, 0);
  struct sigaction action{};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

int StopSignal::Wait() {
  while (sem_wait(&stopSemaphore) != 0 && errno == EINTR) {
  }
  return firstSignal.load();
}

}  // namespace tovri_vexa
