// What clients can make the built service hold, and what start-up reports when it cannot serve:
// whatever clients send, the service stays under one ceiling of memory while small documents
// and /livez are answered at once; a port that cannot be bound ends start-up before the service
// says it is ready.
#include <fcntl.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "components/http_server/testing/test_client.h"
#include "tests/integration/service/service_fixture.h"

namespace service {
namespace {

using namespace std::chrono_literals;

constexpr char kMeasurementsPath[] = "/v1.0/TrainSystemsMonitoringDataMeasurements";
constexpr size_t kMiB = 1024 * 1024;

// ProcField gives a "Name: value" line's value of /proc/PID/status or /proc/PID/limits.
std::string ProcField(pid_t pid, const std::string& file, const std::string& name) {
  std::ifstream in(fmt::format("/proc/{}/{}", pid, file));
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with(name)) return line.substr(name.size());
  }
  return "";
}

// PeakResidentBytes gives the process's peak resident set (VmHWM), 0 when unknown.
size_t PeakResidentBytes(pid_t pid) {
  return std::strtoull(ProcField(pid, "status", "VmHWM:").c_str(), nullptr, 10) * 1024;
}

// LoopbackSocket connects to 127.0.0.1:port; -1 on failure.
int LoopbackSocket(int port) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

// StalledBodies are connections that each declare a body and send only part of it, as far as
// the service and the socket buffers take it, and then stop.
class StalledBodies {
 public:
  StalledBodies(int port, int connections, size_t declared, size_t sent) {
    const std::string head = fmt::format(
        "POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Content-Length: {}\r\n\r\n",
        kMeasurementsPath, declared);
    const std::string part(sent, ' ');
    for (int i = 0; i < connections; ++i) {
      int fd = LoopbackSocket(port);
      if (fd < 0) continue;
      fcntl(fd, F_SETFL, O_NONBLOCK);
      fds_.push_back(fd);
      left_.push_back(head + (sent > 0 ? "[" + part : std::string()));
    }
    // Round-robin until everything is sent or nothing moves for a while: the connections that
    // wait for the budget are not read, and their data stays in the socket buffers.
    auto idle_since = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() - idle_since < 2s) {
      bool moved = false;
      for (size_t i = 0; i < fds_.size(); ++i) {
        if (left_[i].empty()) continue;
        ssize_t n = send(fds_[i], left_[i].data(), left_[i].size(), MSG_NOSIGNAL);
        if (n > 0) {
          left_[i].erase(0, static_cast<size_t>(n));
          moved = true;
        }
      }
      if (std::ranges::all_of(left_, [](const std::string& l) { return l.empty(); })) break;
      if (moved) {
        idle_since = std::chrono::steady_clock::now();
      } else {
        std::this_thread::sleep_for(10ms);
      }
    }
  }
  ~StalledBodies() {
    for (int fd : fds_) close(fd);
  }

  size_t Opened() const { return fds_.size(); }
  // ClosedByService counts the connections that the service has closed.
  size_t ClosedByService() {
    size_t closed = 0;
    for (int fd : fds_) {
      char c[65536];
      ssize_t n;
      while ((n = recv(fd, c, sizeof c, MSG_DONTWAIT)) > 0) {
      }
      if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)) ++closed;
    }
    return closed;
  }

 private:
  std::vector<int> fds_;
  std::vector<std::string> left_;
};

class ServingLimitsTest : public ServiceFixture {
 protected:
  ServingLimitsTest() {
    // AddressSanitizer keeps freed memory in quarantine (256 MB), which would count in the
    // peak resident set as if it were held; without it the test build's peak follows the
    // service's own use. Other sanitizer options stay.
    const char* asan = std::getenv("ASAN_OPTIONS");
    service_env_.push_back(fmt::format("ASAN_OPTIONS={}{}quarantine_size_mb=0", asan ? asan : "",
                                       asan && *asan ? ":" : ""));
    // Refused documents are kept as the package keeps them: their memory counts too.
    extra_config_ = fmt::format("quarantine:\n  directory: {}\n  size_limit_in_mb: 64\n",
                                (dir_ / "quarantine").string());
  }
};

// Refusals post refused documents at a steady rate for a while, from several clients each on
// its keep-alive connection, half of them not JSON (204) and half of an unknown pelkan model
// (205); Answers gives how many got each status (0: no answer in time).
class Refusals {
 public:
  Refusals(int port, int clients, int per_second, std::chrono::seconds duration) {
    const std::string unknown_model = [] {
      std::string doc = SampleDocument("measurements");
      for (size_t at = doc.find("PELKAN_A"); at != std::string::npos; at = doc.find("PELKAN_A")) {
        doc.replace(at, 8, "PELKAN_Z");
      }
      return doc;
    }();
    const std::string not_json = R"({"pad":")" + std::string(2000, 'x');
    const auto interval = std::chrono::microseconds(1'000'000 * clients / per_second);
    const auto end = std::chrono::steady_clock::now() + duration;
    for (int c = 0; c < clients; ++c) {
      threads_.emplace_back([this, port, interval, end, c, unknown_model, not_json] {
        http_server::testing::TestClient client(port);
        auto next = std::chrono::steady_clock::now();
        for (int i = 0; std::chrono::steady_clock::now() < end; ++i) {
          const std::string& body = (i + c) % 2 == 0 ? not_json : unknown_model;
          int status = 0;
          if (client.Send(fmt::format("POST {} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                      "Content-Type: application/json\r\n"
                                      "Content-Length: {}\r\n\r\n{}",
                                      kMeasurementsPath, body.size(), body))) {
            if (auto answer = client.Read(10s)) status = answer->status;
          }
          {
            std::lock_guard lock(mu_);
            ++answers_[status];
          }
          if (status == 0) return;  // the connection is gone
          next += interval;
          std::this_thread::sleep_until(next);
        }
      });
    }
  }
  ~Refusals() { Join(); }
  std::map<int, int> Answers() {
    Join();
    std::lock_guard lock(mu_);
    return answers_;
  }

 private:
  void Join() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  std::mutex mu_;
  std::map<int, int> answers_;  // guarded by mu_
  std::vector<std::thread> threads_;
};

// Posted is a body posted on each of several connections at once, each on a thread of its own;
// Statuses gives their answers' codes (0: none in time).
class Posted {
 public:
  Posted(int port, int connections, const std::string& body)
      : connections_(static_cast<size_t>(connections)) {
    for (int i = 0; i < connections; ++i) {
      threads_.emplace_back([this, port, body, i] {
        statuses_[static_cast<size_t>(i)] =
            http_server::testing::Request(port, JSONPost(kMeasurementsPath, body), 60s).status;
      });
    }
  }
  std::vector<int> Statuses() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
    return {statuses_.begin(), statuses_.begin() + static_cast<std::ptrdiff_t>(connections_)};
  }
  ~Posted() {
    for (std::thread& t : threads_) t.join();
  }

 private:
  const size_t connections_;  // at most 64
  std::array<int, 64> statuses_{};
  std::vector<std::thread> threads_;
};

// EmptyEntries is a measurements document whose list holds 10,000 empty entries, padded past
// the size that is decoded on a network thread (95 KiB).
std::string EmptyEntries() {
  std::string body = R"({"trainSystemsMonitoringDataMeasurements":[)";
  for (int i = 0; i < 10000; ++i) body += i == 0 ? "{}" : ",{}";
  body += "]";
  body += std::string(95 * 1024 - body.size(), ' ');
  return body + "}";
}

// IllFormedText is a document with a text of 1 MiB of bytes that are not UTF-8.
std::string IllFormedText() {
  return R"({"header":{"rollingStockNumber":")" + std::string(kMiB, '\xFF') + R"("}})";
}

// The whole service stays under one ceiling of resident memory whatever clients send, and a
// small document and /livez are answered meanwhile. Each row is what a careless or hostile
// client may send on many connections at once.
TEST_F(ServingLimitsTest, PeakMemoryStaysUnderTheCeilingWhateverClientsSend) {
  // The ceiling is the release build's (64 MB) less its idle resident set (about 10 MB), held
  // against the growth over this build's idle set, with an eighth more for the address
  // sanitizer's shadow of what the service touches: the sanitizers' own idle memory does not
  // count.
  constexpr size_t kCeiling = 54 * kMiB + 54 * kMiB / 8;
  const size_t idle = PeakResidentBytes(service_->Pid());
  ASSERT_GT(idle, 0u);
  struct Row {
    std::string name;
    std::function<void()> run;  // sends, checks the answers meanwhile, and ends its clients
  };
  const std::string small = SampleDocument("measurements");
  auto answered_meanwhile = [&] {
    EXPECT_EQ(
        http_server::testing::Request(ingest_port_, JSONPost(kMeasurementsPath, small), 5s).status,
        200)
        << service_->Output();
    EXPECT_EQ(http_server::testing::Request(ingest_port_, {"GET", "/livez"}, 5s).status, 200);
  };
  // Answers of the bodies themselves: 204 (not a valid document), or 503 when the body waited
  // too long for the memory budget.
  auto refused = [&](const std::vector<int>& statuses) {
    for (int status : statuses) EXPECT_TRUE(status == 204 || status == 503) << status;
  };
  const Row rows[] = {
      {"32 bodies of 10,000 empty entries at once",
       [&] {
         Posted posted(ingest_port_, 32, EmptyEntries());
         answered_meanwhile();
         refused(posted.Statuses());
       }},
      {"16 texts of 1 MiB of bytes that are not UTF-8",
       [&] {
         Posted posted(ingest_port_, 16, IllFormedText());
         answered_meanwhile();
         refused(posted.Statuses());
       }},
      {"32 bodies stalled half-way",
       [&] {
         StalledBodies stalled(ingest_port_, 32, 8 * kMiB, 4 * kMiB);
         ASSERT_EQ(stalled.Opened(), 32u);
         answered_meanwhile();
         // Each is cut when nothing arrives for 10 s, or refused when it waited too long for
         // the budget.
         EXPECT_TRUE(Eventually([&] { return stalled.ClosedByService() == 32; }, 40s))
             << stalled.ClosedByService() << " closed";
       }},
      {"1,000 refusals a second for 10 s, kept in the quarantine",
       [&] {
         Refusals refusals(ingest_port_, 32, 1000, 10s);
         answered_meanwhile();
         std::map<int, int> answers = refusals.Answers();
         EXPECT_EQ(answers.count(0), 0u) << answers[0] << " without an answer";
         EXPECT_EQ(answers.size(), 2u);
         EXPECT_GT(answers[204], 0);
         EXPECT_GT(answers[205], 0);
         RecordProperty("refusals answered", answers[204] + answers[205]);
       }},
      {"8 declared 16 MiB bodies that send nothing",
       [&] {
         StalledBodies silent(ingest_port_, 8, 16 * kMiB, 0);
         ASSERT_EQ(silent.Opened(), 8u);
         answered_meanwhile();
         EXPECT_TRUE(Eventually([&] { return silent.ClosedByService() == 8; }, 40s))
             << silent.ClosedByService() << " closed";
       }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Each row's peak is its own: the peak so far starts again from what is resident now.
    std::ofstream(fmt::format("/proc/{}/clear_refs", service_->Pid())) << "5";
    row.run();
    const size_t peak = PeakResidentBytes(service_->Pid());
    EXPECT_LT(peak - idle, kCeiling)
        << "peak resident set " << peak / kMiB << " MiB, idle " << idle / kMiB << " MiB";
    RecordProperty(row.name, static_cast<int>((peak - idle) / kMiB));
  }
}

// A valid document beside clients that declare the largest bodies and send nothing is read
// and answered at once: a body holds the budget for what has arrived, not what it declares.
TEST_F(ServingLimitsTest, ARealDocumentIsNotStarvedByDeclaredBodies) {
  StalledBodies silent(ingest_port_, 8, 16 * kMiB, 0);
  ASSERT_EQ(silent.Opened(), 8u);
  // A valid measurements document of 200 KiB: the sample, padded.
  std::string doc = SampleDocument("measurements");
  const size_t brace = doc.rfind('}');
  ASSERT_NE(brace, std::string::npos);
  doc.insert(brace, std::string(200 * 1024, ' '));
  const auto started = std::chrono::steady_clock::now();
  EXPECT_EQ(
      http_server::testing::Request(ingest_port_, JSONPost(kMeasurementsPath, doc), 20s).status,
      200)
      << service_->Output();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
}

// NotifySocket is a datagram socket in the role of the service manager's notification socket.
class NotifySocket {
 public:
  explicit NotifySocket(const std::filesystem::path& path) : path_(path) {
    fd_ = socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::string p = path.string();
    if (p.size() >= sizeof addr.sun_path) return;
    std::copy(p.begin(), p.end(), addr.sun_path);
    bound_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~NotifySocket() { close(fd_); }

  bool Bound() const { return bound_; }
  std::string Environment() const { return "NOTIFY_SOCKET=" + path_.string(); }
  // Messages gives what has arrived within the wait.
  std::vector<std::string> Messages(std::chrono::milliseconds wait) {
    std::vector<std::string> out;
    pollfd p{fd_, POLLIN, 0};
    while (poll(&p, 1, static_cast<int>(wait.count())) > 0) {
      char buf[4096];
      ssize_t n = recv(fd_, buf, sizeof buf, 0);
      if (n <= 0) break;
      out.emplace_back(buf, static_cast<size_t>(n));
      wait = 0ms;
    }
    return out;
  }

 private:
  std::filesystem::path path_;
  int fd_ = -1;
  bool bound_ = false;
};

// PortHolder listens on 127.0.0.1:port, so that nobody else can listen on the port.
class PortHolder {
 public:
  explicit PortHolder(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    holding_ = fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
               listen(fd_, 1) == 0;
  }
  ~PortHolder() { close(fd_); }
  bool Holding() const { return holding_; }

 private:
  int fd_ = -1;
  bool holding_ = false;
};

bool HasLine(const std::vector<std::string>& lines, const std::string& part) {
  return std::ranges::any_of(lines, [&](const std::string& l) { return l.find(part) != l.npos; });
}

// StartUpPortsTest starts the service with a notification socket, and with the port named by
// the parameter ("ingest", "metrics") taken, or none ("none").
class StartUpPortsTest : public ServiceFixture, public ::testing::WithParamInterface<std::string> {
 protected:
  void SetUp() override { Prepare(); }
};

TEST_P(StartUpPortsTest, APortThatCannotBeBoundEndsStartUpBeforeReadiness) {
  const std::string taken = GetParam();
  NotifySocket notify(dir_ / "notify");
  ASSERT_TRUE(notify.Bound());
  std::optional<PortHolder> holder;
  int port = taken == "ingest" ? ingest_port_ : metrics_port_;
  if (taken != "none") {
    holder.emplace(port);
    ASSERT_TRUE(holder->Holding());
  }
  // The service is started with an open-files soft limit below its hard limit, as a shell's
  // default soft limit is; this process's own is put back once it has started.
  rlimit inherited{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &inherited), 0);
  rlimit lowered = inherited;
  lowered.rlim_cur = std::min<rlim_t>(inherited.rlim_max / 2, 1024);
  ASSERT_LT(lowered.rlim_cur, inherited.rlim_max);
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &lowered), 0);
  Launch({notify.Environment()});
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &inherited), 0);

  if (taken == "none") {
    // With free ports READY=1 comes, after the service has handed the ingest server's listener
    // to the service manager's keeping, and it has raised its open-files soft limit to the hard
    // one. TearDown stops the service.
    std::vector<std::string> messages;
    const auto until = std::chrono::steady_clock::now() + 60s;
    while (!HasLine(messages, "READY=1") && std::chrono::steady_clock::now() < until) {
      std::ranges::copy(notify.Messages(1s), std::back_inserter(messages));
    }
    EXPECT_TRUE(HasLine(messages, "READY=1")) << service_->Output();
    EXPECT_TRUE(HasLine(messages, "FDSTORE=1\nFDNAME=ingest")) << fmt::format("{}", messages);
    std::istringstream limits(ProcField(service_->Pid(), "limits", "Max open files"));
    std::string soft, hard;
    limits >> soft >> hard;
    EXPECT_EQ(soft, hard);
    EXPECT_EQ(hard, std::to_string(inherited.rlim_max));
    return;
  }
  EXPECT_EQ(service_->Wait(60s), 1) << service_->Output();
  // The whole output, read to its end.
  service_->WaitForLine([](const std::string&) { return false; }, 10s);
  auto lines = service_->Lines();
  EXPECT_TRUE(HasLine(
      lines, fmt::format("level=fatal msg=\"unable to listen on {} port {}\"", taken, port)))
      << service_->Output();
  EXPECT_TRUE(HasLine(lines, fmt::format(":{}: bind: Address already in use", port)))
      << service_->Output();
  EXPECT_FALSE(HasLine(lines, "Started tovri_vexa")) << service_->Output();
  EXPECT_FALSE(HasLine(notify.Messages(0ms), "READY=1"));
  service_.reset();  // ended already
}

INSTANTIATE_TEST_SUITE_P(Ports, StartUpPortsTest, ::testing::Values("none", "ingest", "metrics"));

}  // namespace
}  // namespace service
