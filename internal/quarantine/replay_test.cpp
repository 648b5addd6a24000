#include "internal/quarantine/replay.h"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "components/base/testing/temporary_directory.h"
#include "components/http_server/testing/loopback_server.h"
#include "internal/quarantine/directory.h"
#include "internal/quarantine/metadata.h"
#include "internal/quarantine/testing/entries.h"

namespace quarantine {
namespace {

using namespace std::chrono_literals;
using ::testing::AllOf;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::StartsWith;

// Received is a request as the test server saw it.
struct Received {
  std::string method;
  std::string target;
  std::string content_type;
  std::string replay;  // the kReplayField
  std::string body;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// ReplayTest runs a server on loopback that answers "/status/NNN" with NNN and "/hang" once
// the test releases it, and keeps a quarantine directory to replay.
class ReplayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.emplace(
        [this](http_server::ResponseWriter& w, http_server::Request& r) { Handle(w, r); });
    ASSERT_NE(server_->Port(), 0);
  }
  void TearDown() override {
    {
      std::lock_guard lock(mu_);
      released_ = true;
    }
    cv_.notify_all();
    server_->Shutdown();
  }

  std::string URL() const { return fmt::format("http://127.0.0.1:{}", server_->Port()); }

  // Put writes an entry as the service's writer does and gives its name; a later sequence is a
  // later entry.
  std::string Put(uint64_t sequence, const std::string& endpoint, const std::string& body) {
    return testing::PutEntry(dir_.Path().string(), sequence, endpoint, body);
  }

  std::vector<std::string> Left() const { return testing::EntryNames(dir_.Path().string()); }

  base::Result<ReplaySummary> Run(const std::string& url, std::string& output,
                                  const ReplayOptions& options = {},
                                  const base::Context& ctx = base::Context::Background()) {
    std::ostringstream out;
    auto summary = Replay(ctx, dir_.Path().string(), url, out, options);
    output = out.str();
    return summary;
  }

  std::vector<Received> Requests() const {
    std::lock_guard lock(mu_);
    return received_;
  }
  std::vector<std::string> Targets() const {
    std::vector<std::string> targets;
    for (const Received& r : Requests()) targets.push_back(r.target);
    return targets;
  }

  // on_request_, when set, is called with each request before it is answered.
  std::function<void(const Received&)> on_request_;
  base::testing::TemporaryDirectory dir_;

 private:
  void Handle(http_server::ResponseWriter& w, http_server::Request& r) {
    if (r.path == "/hang" && r.OnNetworkThread()) {
      r.ContinueOnHandlerThread();
      return;
    }
    Received got{r.method, r.target, r.header.Get("Content-Type"), r.header.Get(kReplayField),
                 r.body};
    if (on_request_) on_request_(got);
    std::unique_lock lock(mu_);
    received_.push_back(std::move(got));
    if (r.path == "/hang") {
      cv_.wait_for(lock, 20s, [this] { return released_; });
      return;
    }
    std::string_view path = r.path;
    w.WriteHeader(path.starts_with("/status/") ? std::atoi(r.path.c_str() + 8) : 404);
  }

  mutable std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Received> received_;  // guarded by mu_
  bool released_ = false;           // guarded by mu_
  // last: its handler touches the members above
  std::optional<http_server::testing::LoopbackServer> server_;
};

// Only an answer 200 removes an entry; every entry is tried oldest first, whatever the order
// the files were written in, and one that cannot be read or names no valid endpoint is kept
// without being posted.
TEST_F(ReplayTest, AnswersDecideWhatIsRemoved) {
  struct Case {
    std::string endpoint;
    std::string line;  // after the name
    bool removed;
  };
  const Case cases[] = {
      {"/status/200", " /status/200: 200, removed", true},
      {"/status/204", " /status/204: 204, kept", false},
      {"/status/205", " /status/205: 205, kept", false},
      {"/status/500", " /status/500: 500, kept", false},
      {"/status/200\r\nX-Injected: 1",
       R"(: its endpoint "/status/200\r\nX-Injected: 1" is not valid, kept)", false},
      {"status/200", R"(: its endpoint "status/200" is not valid, kept)", false},
      {"/status/200", " /status/200: 200, removed", true},
  };
  std::vector<std::string> names(std::size(cases));
  for (size_t i = std::size(cases); i-- > 0;) names[i] = Put(i + 1, cases[i].endpoint, "{}");
  // An entry whose metadata cannot be read, last.
  const std::string broken = EntryName(std::size(cases) + 1, testing::kEntryTime);
  ASSERT_TRUE(WriteEntry(dir_.Path().string(), broken, "{", "{}").has_value());

  std::string output;
  auto summary = Run(URL(), output);
  ASSERT_TRUE(summary.has_value()) << summary.error().Text();

  std::vector<std::string> want_lines, want_left, want_targets;
  for (size_t i = 0; i < std::size(cases); ++i) {
    want_lines.push_back(names[i] + cases[i].line);
    if (!cases[i].removed) want_left.push_back(names[i]);
    if (cases[i].line.starts_with(" ")) want_targets.push_back(cases[i].endpoint);
  }
  want_left.push_back(broken);
  std::vector<std::string> lines = Lines(output);
  ASSERT_EQ(lines.size(), std::size(cases) + 2) << output;
  EXPECT_THAT(std::vector(lines.begin(), lines.begin() + std::size(cases)),
              ElementsAreArray(want_lines));
  EXPECT_THAT(lines[std::size(cases)],
              AllOf(StartsWith(broken + ": cannot read it: "), EndsWith(", kept")));
  EXPECT_EQ(lines.back(), "replayed 8 entries: removed 2, kept 6, skipped 0");
  EXPECT_EQ(summary->entries, 8u);
  EXPECT_EQ(summary->removed, 2u);
  EXPECT_EQ(summary->kept, 6u);
  EXPECT_EQ(summary->skipped, 0u);
  EXPECT_EQ(Left(), want_left);
  EXPECT_EQ(Targets(), want_targets);
}

// The body arrives as it was kept, whatever its bytes, posted as JSON.
TEST_F(ReplayTest, BodiesArriveByteForByte) {
  std::string large(1024 * 1024 + 7, '\0');
  for (size_t i = 0; i < large.size(); ++i) large[i] = static_cast<char>(i * 7 % 251);
  const std::vector<std::string> bodies = {
      R"({"pelkanModel":"X1","sets":[]})",
      "{\r\n\"a\": 1\r\n}\r\n",
      std::string("\0{\x01\xff\xfe}\0", 7),
      "{\"text\":\"\xc3\x28\xed\xa0\x80\xf8\x88\x80\x80\x80\"}",
      "",
      large,
  };
  std::vector<std::string> names;
  for (size_t i = 0; i < bodies.size(); ++i) names.push_back(Put(i + 1, "/status/200", bodies[i]));
  std::string output;
  auto summary = Run(URL(), output);
  ASSERT_TRUE(summary.has_value()) << summary.error().Text();
  EXPECT_EQ(summary->removed, bodies.size()) << output;

  std::vector<Received> got = Requests();
  ASSERT_EQ(got.size(), bodies.size());
  for (size_t i = 0; i < bodies.size(); ++i) {
    EXPECT_EQ(got[i].method, "POST");
    EXPECT_EQ(got[i].content_type, "application/json");
    // The service keeps no second entry of a document replayed from this one.
    EXPECT_EQ(got[i].replay, names[i]);
    EXPECT_TRUE(got[i].body == bodies[i]) << "body " << i << " differs";
  }
  EXPECT_THAT(Left(), IsEmpty());
}

// A service that cannot be connected to keeps every entry, and the replay says why and stops
// rather than trying each entry in turn.
TEST_F(ReplayTest, ARefusedConnectionKeepsEveryEntry) {
  // A socket bound and not listening: connections to its port are refused.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof addr;
  ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &length), 0);
  const int port = ntohs(addr.sin_port);

  const std::vector<std::string> names = {Put(1, "/status/200", "{}"), Put(2, "/status/200", "{}"),
                                          Put(3, "/status/205", "{}")};
  std::string output;
  auto summary = Run(fmt::format("http://127.0.0.1:{}", port), output);
  ::close(fd);
  ASSERT_TRUE(summary.has_value()) << summary.error().Text();
  EXPECT_THAT(Lines(output),
              ElementsAre(fmt::format("{} /status/200: cannot connect to 127.0.0.1:{}: "
                                      "Connection refused, kept",
                                      names[0], port),
                          "replay stopped; 2 more entries kept",
                          "replayed 3 entries: removed 0, kept 3, skipped 0"));
  EXPECT_EQ(summary->kept, 3u);
  EXPECT_EQ(Left(), names);
}

// An entry that the service's writer removes (to make room) after the listing is skipped, and
// not counted as left.
TEST_F(ReplayTest, AnEntryGoneBeforeItIsReadIsSkipped) {
  const std::vector<std::string> names = {Put(1, "/status/200", "{}"), Put(2, "/status/200", "{}"),
                                          Put(3, "/status/200", "{}")};
  on_request_ = [&](const Received&) { (void)RemoveEntry(dir_.Path().string(), names[1]); };
  std::string output;
  auto summary = Run(URL(), output);
  ASSERT_TRUE(summary.has_value()) << summary.error().Text();
  EXPECT_THAT(Lines(output), ElementsAre(names[0] + " /status/200: 200, removed",
                                         names[1] + ": gone before it was read, skipped",
                                         names[2] + " /status/200: 200, removed",
                                         "replayed 3 entries: removed 2, kept 0, skipped 1"));
  EXPECT_EQ(summary->skipped, 1u);
  EXPECT_EQ(summary->kept, 0u);
  EXPECT_THAT(Left(), IsEmpty());
}

// A request whose answer does not come within the timeout keeps its entry, and the replay goes
// on with the next.
TEST_F(ReplayTest, AnAnswerThatDoesNotComeInTimeKeepsTheEntry) {
  const std::string hung = Put(1, "/hang", "{}");
  Put(2, "/status/200", "{}");
  std::string output;
  auto summary = Run(URL(), output, {.timeout = 2s});
  ASSERT_TRUE(summary.has_value()) << summary.error().Text();
  std::vector<std::string> lines = Lines(output);
  ASSERT_EQ(lines.size(), 3u) << output;
  EXPECT_THAT(lines[0], AllOf(StartsWith(hung + " /hang: no answer: "), EndsWith(", kept")));
  EXPECT_THAT(lines[1], EndsWith(" /status/200: 200, removed"));
  EXPECT_EQ(summary->kept, 1u);
  EXPECT_EQ(Left(), std::vector<std::string>{hung});
}

TEST_F(ReplayTest, ThePathPrefixComesBeforeTheEndpoint) {
  Put(1, "/status/200", "{}");
  std::string output;
  auto summary = Run(URL() + "/relay/", output);
  ASSERT_TRUE(summary.has_value()) << summary.error().Text();
  EXPECT_THAT(Targets(), ElementsAre("/relay/status/200"));
}

// A context that has ended posts nothing and keeps everything.
TEST_F(ReplayTest, AnEndedContextPostsNothing) {
  const std::vector<std::string> names = {Put(1, "/status/200", "{}"), Put(2, "/status/200", "{}")};
  auto [ctx, cancel] = base::Context::WithCancel(base::Context::Background());
  cancel();
  std::string output;
  auto summary = Run(URL(), output, {}, ctx);
  ASSERT_TRUE(summary.has_value()) << summary.error().Text();
  EXPECT_THAT(Lines(output), ElementsAre("replay stopped: context canceled; 2 more entries kept",
                                         "replayed 2 entries: removed 0, kept 2, skipped 0"));
  EXPECT_THAT(Requests(), IsEmpty());
  EXPECT_EQ(Left(), names);
}

// A URL that cannot be used or a directory that cannot be listed fails before anything is
// posted.
TEST_F(ReplayTest, FailsBeforePostingForABadURLOrDirectory) {
  Put(1, "/status/200", "{}");
  std::ostringstream out;
  auto bad_url =
      Replay(base::Context::Background(), dir_.Path().string(), "https://127.0.0.1:1", out);
  ASSERT_FALSE(bad_url.has_value());
  EXPECT_THAT(bad_url.error().Text(), HasSubstr("only http:// is supported"));
  auto missing = Replay(base::Context::Background(), (dir_ / "missing").string(), URL(), out);
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().Text(), HasSubstr("missing"));
  EXPECT_THAT(Requests(), IsEmpty());
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(Left().size(), 1u);
}

TEST(ParseReplayURLTest, ReadsHostPortAndPrefix) {
  struct Case {
    std::string url;
    std::string host;
    uint16_t port;
    std::string prefix;
  };
  const Case cases[] = {
      {"http://127.0.0.1:8080", "127.0.0.1", 8080, ""},
      {"http://127.0.0.1:8080/", "127.0.0.1", 8080, ""},
      {"http://localhost", "localhost", 80, ""},
      {"http://[::1]:9000/relay//", "[::1]", 9000, "/relay"},
      {"http://[::1]", "[::1]", 80, ""},
      {"http://train:65535/a/b", "train", 65535, "/a/b"},
  };
  for (const auto& c : cases) {
    auto url = ParseReplayURL(c.url);
    ASSERT_TRUE(url.has_value()) << c.url << ": " << url.error().Text();
    EXPECT_EQ(url->host, c.host) << c.url;
    EXPECT_EQ(url->port, c.port) << c.url;
    EXPECT_EQ(url->prefix, c.prefix) << c.url;
  }
}

TEST(ParseReplayURLTest, RefusesWhatItCannotPostTo) {
  struct Case {
    std::string url;
    std::string error;
  };
  const Case cases[] = {
      {"https://127.0.0.1:8443", "only http:// is supported"},
      {"127.0.0.1:8080", "only http:// is supported"},
      {"http://", "it names no host"},
      {"http://:8080", "it names no host"},
      {"http://[]:8080", "it names no host"},
      {"http://h:0", "the port is not one of 1 to 65535"},
      {"http://h:65536", "the port is not one of 1 to 65535"},
      {"http://h:", "the port is not one of 1 to 65535"},
      {"http://h:+80", "the port is not one of 1 to 65535"},
      {"http://h:80:81", "the port is not one of 1 to 65535"},
      {"http://[::1:80", "the IPv6 address has no closing bracket"},
      {"http://[::1]x", "the IPv6 address is followed by more than a port"},
      {"http://h:80/a?b=1", "a query or fragment is not supported"},
      {"http://h:80#top", "a query or fragment is not supported"},
      {"http://user@h:80", "user information is not supported"},
      {"http://h:80/a b", "it holds spaces or control characters"},
      {"http://h\r\nX: 1", "it holds spaces or control characters"},
  };
  for (const auto& c : cases) {
    auto url = ParseReplayURL(c.url);
    ASSERT_FALSE(url.has_value()) << c.url;
    EXPECT_THAT(url.error().Text(), HasSubstr(c.error)) << c.url;
  }
}

}  // namespace
}  // namespace quarantine
