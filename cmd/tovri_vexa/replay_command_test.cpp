// Runs the built program with -replay against a peer on loopback that answers as the service
// would, and checks what it leaves in the quarantine directory and how it ends.
#include "cmd/tovri_vexa/replay_command.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "components/base/testing/child_process.h"
#include "components/base/testing/temporary_directory.h"
#include "components/http_server/testing/loopback_server.h"
#include "internal/quarantine/directory.h"
#include "internal/quarantine/metadata.h"
#include "internal/quarantine/testing/entries.h"

namespace tovri_vexa {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr auto kRunLimit = std::chrono::seconds(60);

struct Outcome {
  int status = -1;     // the exit status; -1 when the process did not exit normally
  std::string output;  // standard output and standard error together
};

// ReplayCommandTest runs a peer on loopback that answers "/ok" with 200, "/refuse" with 205 and
// "/hang" once the test releases it (or the peer stops), and keeps a quarantine directory.
class ReplayCommandTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.emplace(
        [this](http_server::ResponseWriter& w, http_server::Request& r) { Handle(w, r); });
    ASSERT_NE(server_->Port(), 0);
  }
  void TearDown() override {
    Release();
    server_->Shutdown();
  }

  int Port() const { return server_->Port(); }
  std::string URL() const { return fmt::format("http://127.0.0.1:{}", server_->Port()); }
  std::string Directory() const { return (dir_ / "quarantine").string(); }

  // Put writes an entry as the service's writer does and gives its name.
  std::string Put(uint64_t sequence, const std::string& endpoint, const std::string& body) {
    return quarantine::testing::PutEntry(Directory(), sequence, endpoint, body);
  }

  std::vector<std::string> Left() const { return quarantine::testing::EntryNames(Directory()); }

  std::vector<std::string> Bodies() {
    std::lock_guard lock(mu_);
    return bodies_;
  }

  // WaitForHang waits until the peer holds a request to "/hang".
  bool WaitForHang() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kRunLimit, [this] { return hanging_; });
  }
  void Release() {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }

  // Run runs the program with the arguments and exactly the environment given (no identity),
  // in the test's directory. With on_start, it is called once the process runs.
  Outcome Run(const std::vector<std::string>& args, std::vector<std::string> env = {},
              const std::function<void(base::testing::ChildProcess&)>& on_start = {}) {
    for (std::string& keep : base::testing::SanitizerEnvironment()) env.push_back(std::move(keep));
    std::vector<std::string> argv{TOVRI_VEXA_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    base::testing::ChildProcess process(std::move(argv), std::move(env), dir_.Path());
    if (!process.Started()) {
      ADD_FAILURE() << "cannot start " << TOVRI_VEXA_BINARY;
      return {};
    }
    if (on_start) on_start(process);
    Outcome out;
    out.status = process.Wait(kRunLimit);
    out.output = process.Output();
    return out;
  }

  std::string WriteConfig(const std::string& yaml) {
    const std::string path = (dir_ / "config.yml").string();
    std::ofstream(path) << yaml;
    return path;
  }

  base::testing::TemporaryDirectory dir_{"replay_command_test"};

 private:
  void Handle(http_server::ResponseWriter& w, http_server::Request& r) {
    if (r.path == "/hang" && r.OnNetworkThread()) {
      r.ContinueOnHandlerThread();
      return;
    }
    std::unique_lock lock(mu_);
    bodies_.push_back(r.body);
    if (r.path == "/hang") {
      hanging_ = true;
      cv_.notify_all();
      cv_.wait_for(lock, kRunLimit, [this] { return released_; });
    }
    w.WriteHeader(r.path == "/ok" ? 200 : 205);
  }

  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<std::string> bodies_;  // guarded by mu_
  bool hanging_ = false;             // guarded by mu_
  bool released_ = false;            // guarded by mu_
  // last: its handler touches the members above
  std::optional<http_server::testing::LoopbackServer> server_;
};

// An entry answered 200 goes and one answered otherwise stays, and the status says whether any
// is left; the lines go to standard output. No train identity is needed.
TEST_F(ReplayCommandTest, RemovesWhatIsTakenAndSaysWhetherAnyIsLeft) {
  const std::string taken = Put(1, "/ok", R"({"a": 1})");
  const std::string refused = Put(2, "/refuse", R"({"b": 2})");

  Outcome first = Run({"-replay", Directory(), "-to", URL()});
  EXPECT_EQ(first.status, 1) << first.output;
  EXPECT_EQ(first.output, taken + " /ok: 200, removed\n" + refused + " /refuse: 205, kept\n" +
                              "replayed 2 entries: removed 1, kept 1, skipped 0\n");
  EXPECT_THAT(Left(), ElementsAre(refused));
  EXPECT_THAT(Bodies(), ElementsAre(R"({"a": 1})", R"({"b": 2})"));

  const std::string more = Put(3, "/ok", "{}");
  ASSERT_TRUE(quarantine::RemoveEntry(Directory(), refused).Ok());
  Outcome second = Run({"--replay=" + Directory(), "--to=" + URL()});
  EXPECT_EQ(second.status, 0) << second.output;
  EXPECT_THAT(second.output, HasSubstr(more + " /ok: 200, removed\n"));
  EXPECT_THAT(Left(), IsEmpty());

  Outcome empty = Run({"-replay", Directory(), "-to", URL()});
  EXPECT_EQ(empty.status, 0) << empty.output;
  EXPECT_EQ(empty.output, "replayed 0 entries: removed 0, kept 0, skipped 0\n");
}

// Without -to the URL is the local port of the configuration, loaded as the service loads it:
// the file named by -config and the environment over it.
TEST_F(ReplayCommandTest, WithoutToThePortComesFromTheConfiguration) {
  const std::string name = Put(1, "/ok", "{}");
  const std::string config = WriteConfig("server: {port: 1}\n");
  Outcome out = Run({"-config", config, "-replay", Directory()},
                    {fmt::format("TOVRI_VEXA__SERVER__PORT={}", Port())});
  EXPECT_EQ(out.status, 0) << out.output;
  EXPECT_THAT(out.output, HasSubstr(name + " /ok: 200, removed\n"));
  EXPECT_THAT(Left(), IsEmpty());
}

// A replay that cannot start ends with status 1 and its reason on one line; a malformed command
// line with status 2 and the usage. Nothing is posted and every entry stays.
TEST_F(ReplayCommandTest, FailuresAndUsageKeepEveryEntry) {
  const std::string name = Put(1, "/ok", "{}");
  const std::string no_port = WriteConfig("logging: {stdout_level: info}\n");
  struct Case {
    std::vector<std::string> args;
    int status;
    std::string says;
  };
  const Case cases[] = {
      {{"-config", (dir_ / "missing.yml").string(), "-replay", Directory()},
       1,
       "Cannot load configuration"},
      {{"-config", no_port, "-replay", Directory()}, 1, "no service URL to replay to"},
      {{"-replay", (dir_ / "missing").string(), "-to", URL()}, 1, "replay failed"},
      {{"-replay", Directory(), "-to", "https://127.0.0.1:1"}, 1, "replay failed"},
      {{"-to", URL()}, 2, "-to is given without -replay\nUsage of "},
      {{"-replay"}, 2, "flag needs an argument: -replay\nUsage of "},
      {{"-check-config", "-replay", Directory(), "-to", URL()},
       2,
       "-replay and -check-config cannot be given together\nUsage of "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    Outcome out = Run(c.args);
    EXPECT_EQ(out.status, c.status) << out.output;
    EXPECT_THAT(out.output, HasSubstr(c.says));
    if (c.status == 1) {
      EXPECT_THAT(out.output, AllOf(HasSubstr("level=fatal"), Not(HasSubstr("replayed "))));
      EXPECT_EQ(std::count(out.output.begin(), out.output.end(), '\n'), 1) << out.output;
    }
  }
  EXPECT_THAT(Bodies(), IsEmpty());
  EXPECT_THAT(Left(), ElementsAre(name));
}

// SIGTERM (or SIGINT) ends the replay early: the entry in flight and those after it stay.
TEST_F(ReplayCommandTest, ASignalStopsTheReplayAndKeepsTheRest) {
  const std::vector<std::string> names = {Put(1, "/hang", "{}"), Put(2, "/ok", "{}")};
  Outcome out =
      Run({"-replay", Directory(), "-to", URL()}, {}, [this](base::testing::ChildProcess& process) {
        ASSERT_TRUE(WaitForHang());
        process.Signal(SIGTERM);
      });
  EXPECT_EQ(out.status, 1) << out.output;
  EXPECT_THAT(out.output, AllOf(HasSubstr(names[0] + " /hang: context canceled, kept\n"),
                                HasSubstr("replayed 2 entries: removed 0, kept 2, skipped 0\n")));
  EXPECT_EQ(Left(), names);
  EXPECT_EQ(Bodies().size(), 1u);
}

}  // namespace
}  // namespace tovri_vexa
