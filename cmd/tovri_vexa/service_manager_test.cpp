// The notices to the service manager, read from a notification socket of the test's own.
#include "cmd/tovri_vexa/service_manager.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "cmd/tovri_vexa/document_counts.h"
#include "cmd/tovri_vexa/supervision.h"
#include "components/base/testing/temporary_directory.h"

namespace tovri_vexa {
namespace {

using namespace std::chrono_literals;

// NotifySocket is the service manager's end of NOTIFY_SOCKET, set for the test's process while
// it lives.
class NotifySocket {
 public:
  NotifySocket() : fd_(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0)) {
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string path = (dir_.Path() / "notify").string();
    std::strncpy(addr.sun_path, path.c_str(), sizeof(addr.sun_path) - 1);
    EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)), 0);
    ::setenv("NOTIFY_SOCKET", path.c_str(), 1);
  }
  ~NotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::close(fd_);
  }

  // Notice is one datagram: its text and the descriptors that came with it.
  struct Notice {
    std::string text;
    std::vector<int> fds;
  };

  // Read gives the next notice within the wait, or nothing.
  std::optional<Notice> Read(std::chrono::milliseconds wait) {
    timeval tv{.tv_sec = wait.count() / 1000, .tv_usec = (wait.count() % 1000) * 1000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
    char text[4096];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)];
    iovec iov{.iov_base = text, .iov_len = sizeof(text)};
    msghdr msg{};
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control;
    msg.msg_controllen = sizeof(control);
    const ssize_t n = ::recvmsg(fd_, &msg, MSG_CMSG_CLOEXEC);
    if (n < 0) return std::nullopt;
    Notice notice{.text = std::string(text, static_cast<size_t>(n)), .fds = {}};
    for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
      if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) continue;
      const size_t count = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
      for (size_t i = 0; i < count; ++i) {
        int fd = -1;
        std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof(int));
        notice.fds.push_back(fd);
      }
    }
    return notice;
  }

  // Texts reads the notices that come within the wait, in order.
  std::vector<std::string> Texts(std::chrono::milliseconds wait) {
    std::vector<std::string> texts;
    const auto until = std::chrono::steady_clock::now() + wait;
    while (std::chrono::steady_clock::now() < until) {
      auto notice = Read(10ms);
      if (notice) texts.push_back(notice->text);
    }
    return texts;
  }

 private:
  base::testing::TemporaryDirectory dir_;
  int fd_;
};

bool SameFile(int a, int b) {
  struct stat sa{}, sb{};
  return ::fstat(a, &sa) == 0 && ::fstat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
         sa.st_ino == sb.st_ino;
}

TEST(StoredListenersTest, StoreReplacesWhatTheStoreHeldUnderTheName) {
  NotifySocket manager;
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  StoredListeners::Store("ingest", pipe_fds[0]);

  auto remove = manager.Read(5000ms);
  ASSERT_TRUE(remove);
  EXPECT_EQ(remove->text, "FDSTOREREMOVE=1\nFDNAME=ingest");
  auto store = manager.Read(5000ms);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->text, "FDSTORE=1\nFDNAME=ingest");
  ASSERT_EQ(store->fds.size(), 1u);
  EXPECT_TRUE(SameFile(store->fds[0], pipe_fds[0]));
  for (int fd : store->fds) ::close(fd);
  ::close(pipe_fds[0]);
  ::close(pipe_fds[1]);
}

TEST(StoredListenersTest, WithoutAServiceManagerNothingIsHandedOver) {
  ::unsetenv("LISTEN_FDS");
  ::unsetenv("LISTEN_PID");
  StoredListeners listeners = StoredListeners::FromServiceManager();
  EXPECT_EQ(listeners.Take("ingest", 8080), std::nullopt);
}

// HeldProbe is a probe that answers at once, or keeps the answers while held and gives them when
// released.
struct HeldProbe {
  std::mutex mu;
  bool held = false;                        // guarded by mu
  std::vector<std::function<void()>> kept;  // guarded by mu
  Supervision::Probe AsProbe() {
    return [this](std::function<void()> answered) {
      {
        std::lock_guard lock(mu);
        if (held) return kept.push_back(std::move(answered));
      }
      answered();
    };
  }
  void Hold() {
    std::lock_guard lock(mu);
    held = true;
  }
  void Release() {
    std::vector<std::function<void()>> answers;
    {
      std::lock_guard lock(mu);
      held = false;
      answers.swap(kept);
    }
    for (auto& answered : answers) answered();
  }
};

size_t CountOf(const std::vector<std::string>& texts, const std::string& text) {
  return static_cast<size_t>(std::count(texts.begin(), texts.end(), text));
}

// The watchdog is told that the service is alive only while every probed thread answers.
TEST(SupervisionTest, WatchdogNoticesStopWhileAThreadIsStuckAndComeBackAfter) {
  NotifySocket manager;
  HeldProbe network, client;
  std::atomic<int> statuses = 0;
  Supervision supervision(
      200ms, {{"network", network.AsProbe()}, {"client", client.AsProbe()}},
      [&] { return "serving " + std::to_string(++statuses); }, 50ms);

  std::vector<std::string> answering = manager.Texts(1000ms);
  EXPECT_GE(CountOf(answering, "WATCHDOG=1"), 3u);
  EXPECT_GE(std::count_if(answering.begin(), answering.end(),
                          [](const std::string& t) { return t.starts_with("STATUS=serving "); }),
            2);

  client.Hold();
  (void)manager.Texts(300ms);  // a round under way may still have had its answer
  std::vector<std::string> stuck = manager.Texts(1000ms);
  EXPECT_EQ(CountOf(stuck, "WATCHDOG=1"), 0u);
  // The status line goes on while the watchdog is not told.
  EXPECT_FALSE(stuck.empty());

  client.Release();
  std::vector<std::string> again = manager.Texts(1000ms);
  EXPECT_GE(CountOf(again, "WATCHDOG=1"), 2u);
}

TEST(SupervisionTest, WithoutAServiceManagerNothingRuns) {
  ::unsetenv("NOTIFY_SOCKET");
  std::atomic<int> probes = 0;
  {
    Supervision supervision(
        10ms,
        {{"network",
          [&](std::function<void()> answered) {
            ++probes;
            answered();
          }}},
        [] { return std::string("status"); }, 10ms);
    std::this_thread::sleep_for(100ms);
  }
  EXPECT_EQ(probes, 0);
}

TEST(DocumentCountsTest, CountsTheLastMinuteOfIngestAnswers) {
  struct Nothing : metrics::HTTPRecorder {
    void RecordHTTPRequest(std::string_view, std::string_view, std::string_view, std::string_view,
                           std::chrono::steady_clock::time_point) override {}
  } next;
  DocumentCounts counts(next);
  const auto t0 = std::chrono::steady_clock::time_point(std::chrono::hours(1));
  counts.Count(false, t0);
  counts.Count(true, t0 + 10s);
  counts.Count(false, t0 + 59s);
  EXPECT_EQ(counts.LastMinute(t0 + 59s).answered, 3u);
  EXPECT_EQ(counts.LastMinute(t0 + 59s).failed, 1u);
  // A minute on, the first second has gone; the slot is reused for a later second.
  EXPECT_EQ(counts.LastMinute(t0 + 60s).answered, 2u);
  counts.Count(false, t0 + 60s);
  EXPECT_EQ(counts.LastMinute(t0 + 60s).answered, 3u);
  EXPECT_EQ(counts.LastMinute(t0 + 130s).answered, 0u);

  counts.RecordHTTPRequest("unknown", "POST", "VEXA", "404", t0);
  counts.RecordHTTPRequest("counters_v1", "POST", "VEXA", "500", t0);
  EXPECT_EQ(counts.LastMinute().answered, 1u);
  EXPECT_EQ(counts.LastMinute().failed, 1u);
}

}  // namespace
}  // namespace tovri_vexa
