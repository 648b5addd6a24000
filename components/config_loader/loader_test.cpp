/*
 * Drives the loader from YAML text and NAME=VALUE entries to a filled Record, and checks layering,
 * lenient decoding, key matching and error reporting. Many tests go through Load, which serves one
 * in-memory file "c.yml" under the prefix "svc" and gives back the decoded copy. Others call the
 * loader directly when they need several files, the operating system, the command line or a record
 * that can be inspected after an error. The sample structs expose their members through
 * VisitFields, which pairs each key with a reference for the decoder to fill.
 */
#include "components/config_loader/loader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "components/base/testing/temporary_directory.h"

namespace config_loader {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;

// A distinct type derived from std::string, so that decoding into a text member that is not
// std::string itself is covered too.
struct Name : std::string {};

struct Entry {
  std::string filepath;
  std::string model;
  template <typename V>
  void VisitFields(V&& visit) {
    visit("filepath", filepath);
    // The key differs from the member name here: "pelkan_model" in a file fills model.
    visit("pelkan_model", model);
  }
};

struct Amqp {
  std::string url;
  std::string secret;
  base::Duration send_timeout{};
  int64_t max_failures = 0;
  bool debug_tls = false;
  template <typename V>
  void VisitFields(V&& visit) {
    visit("url", url);
    visit("secret", secret);
    visit("send_timeout", send_timeout);
    visit("max_failures", max_failures);
    visit("debug_tls", debug_tls);
  }
};

struct Prom {
  uint16_t port = 0;
  template <typename V>
  void VisitFields(V&& visit) {
    visit("port", port);
  }
};

struct Record {
  int port = 0;
  Name feature;
  Amqp amqp;
  // Optional, so that a section that was not given can be told apart from one whose port is 0.
  std::optional<Prom> metrics;
  std::vector<Entry> datasets;
  std::vector<std::string> tags;
  std::map<std::string, int> limits;
  std::optional<std::string> note;
  // Only eight bits wide, so 127 still fits while 300 must be reported as an error.
  int8_t small = 0;
  template <typename V>
  void VisitFields(V&& visit) {
    visit("port", port);
    visit("feature", feature);
    visit("amqp", amqp);
    visit("metrics", metrics);
    visit("datasets", datasets);
    visit("tags", tags);
    visit("limits", limits);
    visit("note", note);
    visit("small", small);
  }
};

// Serves files from a map instead of the disk. A path that is not in the map fails with that path
// in the error text, which FileErrors looks for.
class MemoryFS : public FileSystem {
 public:
  explicit MemoryFS(std::map<std::string, std::string> files) : files_(std::move(files)) {}
  base::Result<std::string> ReadFile(const std::string& path) const override {
    auto it = files_.find(path);
    if (it == files_.end()) return base::Fail(base::Error::New("open " + path + ": not found"));
    return it->second;
  }

 private:
  std::map<std::string, std::string> files_;
};

// The second entry points into the elements of a list rather than into a plain section. The test
// on replacing a whole list depends on it.
const EnvMapping kMapping = {{"AMQP_URL", "amqp.url"}, {"DATASETS_FILEPATH", "datasets.filepath"}};

// The record is taken by value: the caller's copy stays untouched and its contents act as the
// defaults. On an error the partly filled copy is dropped, so a test that wants to look at it has
// to call LoadIntoWithEnvironment itself.
base::Result<Record> Load(const std::string& yaml, const std::vector<std::string>& env,
                          Record start = {}) {
  MemoryFS fs({{"c.yml", yaml}});
  base::Error err = LoadIntoWithEnvironment(start, "svc", &fs, {"c.yml"}, kMapping, env);
  if (err) return base::Fail(err);
  return start;
}

TEST(LoaderTest, LayersOverrideInOrder) {
  const std::string file = "amqp:\n  url: file\n  secret: s\n";
  struct Case {
    std::string name;
    std::vector<std::string> env;
    std::string want_url;
  };
  // AMQP_URL and SVC__AMQP__URL lead to the same key. The third case sets both and lists the
  // mapped one first, which shows that the layer decides and not the order of the entries.
  const Case cases[] = {
      {"file alone", {}, "file"},
      {"prefixed wins over file", {"SVC__AMQP__URL=prefixed"}, "prefixed"},
      {"mapped wins over prefixed", {"AMQP_URL=mapped", "SVC__AMQP__URL=prefixed"}, "mapped"},
      {"lower-case prefix is ignored", {"svc__amqp__url=lower"}, "file"},
      {"mapping names are exact", {"amqp_url=lower"}, "file"},
      {"value keeps its equals signs", {"SVC__AMQP__URL=a=b"}, "a=b"},
      {"empty value is a value", {"SVC__AMQP__URL="}, ""},
  };
  for (const auto& c : cases) {
    auto got = Load(file, c.env);
    ASSERT_TRUE(got.has_value()) << c.name << ": " << got.error().Text();
    EXPECT_EQ(got->amqp.url, c.want_url) << c.name;
    EXPECT_EQ(got->amqp.secret, "s") << c.name << ": other members keep the file's values";
  }
}

TEST(LoaderTest, DecodesTextsLeniently) {
  // Environment values arrive as texts and are converted by the type of their member: 0x1F90
  // becomes 8080, 017 is octal and becomes 15, and the empty text becomes false.
  auto got = Load("feature: true\nsmall: 0x7f\n",
                  {"SVC__PORT=0x1F90", "SVC__AMQP__SEND_TIMEOUT=1m30s",
                   "SVC__AMQP__DEBUG_TLS=", "SVC__AMQP__MAX_FAILURES=017", "SVC__TAGS=one",
                   "SVC__METRICS__PORT=9090", "SVC__NOTE=hi", "SVC__LIMITS__A=3"});
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(got->port, 8080);
  EXPECT_EQ(got->feature, "1");  // a YAML boolean where a text is expected
  EXPECT_EQ(got->small, 127);
  EXPECT_EQ(got->amqp.send_timeout, 90s);
  EXPECT_FALSE(got->amqp.debug_tls);
  EXPECT_EQ(got->amqp.max_failures, 15);
  // A lone text given for a list becomes its single element.
  EXPECT_EQ(got->tags, std::vector<std::string>{"one"});
  ASSERT_TRUE(got->metrics.has_value());
  EXPECT_EQ(got->metrics->port, 9090);
  EXPECT_EQ(got->note, "hi");
  // The key is "a" and not "A", because the prefixed layer turns variable names into lower case.
  EXPECT_EQ(got->limits, (std::map<std::string, int>{{"a", 3}}));
}

TEST(LoaderTest, DecodesFileValues) {
  auto got = Load(R"(
port: 8080
feature: "true"
amqp: {send_timeout: 5000, max_failures: "12"}
tags: [a, 2, true]
limits: {x: 1, Y: "2"}
datasets:
  - {filepath: a.yml, pelkan_model: A}
  - {filepath: b.yml, pelkan_model: B}
)",
                  {});
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(got->port, 8080);
  // The quotes keep this a text. The unquoted true in tags is a YAML boolean and therefore reads
  // as "1" below.
  EXPECT_EQ(got->feature, "true");
  EXPECT_EQ(got->amqp.send_timeout, 5000ns);
  EXPECT_EQ(got->amqp.max_failures, 12);
  EXPECT_EQ(got->tags, (std::vector<std::string>{"a", "2", "1"}));
  // Map keys from a file keep their case, unlike those made from variable names.
  EXPECT_EQ(got->limits, (std::map<std::string, int>{{"x", 1}, {"Y", 2}}));
  ASSERT_EQ(got->datasets.size(), 2u);
  EXPECT_EQ(got->datasets[1].model, "B");
  EXPECT_FALSE(got->metrics.has_value());
  EXPECT_FALSE(got->note.has_value());
}

TEST(LoaderTest, ValueForAListMemberReplacesTheWholeList) {
  // The mapped variable puts a map holding only filepath where the file has a list of two. The
  // list is replaced as a whole, not merged by element, and the map then decodes as one element
  // whose model stays empty.
  auto got = Load("datasets:\n  - {filepath: a.yml, pelkan_model: A}\n  - {filepath: b.yml}\n",
                  {"DATASETS_FILEPATH=/x.yml"});
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  ASSERT_EQ(got->datasets.size(), 1u);
  EXPECT_EQ(got->datasets[0].filepath, "/x.yml");
  EXPECT_EQ(got->datasets[0].model, "");

  Record with_default;
  with_default.tags = {"default"};
  // An empty map given for a list empties it, so the element set as a default does not survive.
  auto empty = Load("datasets: {}\ntags: {}\n", {}, with_default);
  ASSERT_TRUE(empty.has_value());
  EXPECT_TRUE(empty->tags.empty());
}

TEST(LoaderTest, KeysMatchExactlyThenWithoutCase) {
  // No exactly spelt "amqp" or "port" exists here, so the keys that differ only in case are used.
  auto folded = Load("AMQP:\n  URL: upper\n  secret: s\nPort: 1\n", {});
  ASSERT_TRUE(folded.has_value());
  EXPECT_EQ(folded->amqp.url, "upper");
  EXPECT_EQ(folded->port, 1);

  // One exactly spelt key from the environment hides the differently spelt file section.
  auto exact = Load("AMQP:\n  url: upper\n  secret: s\n", {"SVC__AMQP__SEND_TIMEOUT=1s"});
  ASSERT_TRUE(exact.has_value());
  EXPECT_EQ(exact->amqp.url, "");
  EXPECT_EQ(exact->amqp.secret, "");
  EXPECT_EQ(exact->amqp.send_timeout, 1s);
}

TEST(LoaderTest, RecordValuesAreTheDefaults) {
  Record start;
  start.port = 42;
  start.amqp.secret = "kept";
  // The key unknown_section matches no member and is passed over without an error.
  auto got = Load("amqp: {url: u}\nunknown_section: {a: 1}\nmetrics:\n", {}, start);
  ASSERT_TRUE(got.has_value()) << got.error().Text();
  EXPECT_EQ(got->port, 42);
  EXPECT_EQ(got->amqp.secret, "kept");
  EXPECT_EQ(got->amqp.url, "u");
  EXPECT_FALSE(got->metrics.has_value());  // an empty section value counts as absent
}

TEST(LoaderTest, JoinsOneErrorPerBadKeyAndKeepsTheOthers) {
  Record start;
  start.port = 7;
  MemoryFS fs(std::map<std::string, std::string>{
      {"c.yml",
       "amqp: {url: fine, send_timeout: soon}\ndatasets: [{filepath: [1]}]\n"
       "metrics: {port: 70000}\nsmall: 300\n"}});
  // Called directly because the record is examined after the failure, which Load would not give
  // back.
  base::Error err = LoadIntoWithEnvironment(start, "svc", &fs, {"c.yml"}, std::nullopt,
                                            {"SVC__PORT=12x", "SVC__AMQP__DEBUG_TLS=yes",
                                             "SVC__AMQP__MAX_FAILURES=99999999999999999999"});
  // An Error tests true when it holds a problem, so this line demands a failure, and EXPECT_FALSE
  // on an Error elsewhere demands success.
  ASSERT_TRUE(err);
  const std::string& text = err.Text();
  for (const char* key :
       {"\"port\"", "\"amqp.send_timeout\"", "\"amqp.debug_tls\"", "\"amqp.max_failures\"",
        "\"datasets[0].filepath\"", "\"metrics.port\"", "\"small\""}) {
    EXPECT_THAT(text, HasSubstr(key));
  }
  // Seven keys fail and their errors are joined by newlines, so six newlines show that no key is
  // reported twice and that nothing else is reported.
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 6) << text;
  EXPECT_EQ(start.port, 7);
  EXPECT_EQ(start.amqp.url, "fine");
  // The only value of this section failed, so the optional stays empty instead of holding a port
  // of 0.
  EXPECT_FALSE(start.metrics.has_value());
}

TEST(LoaderTest, DeepEnvironmentKeyPathIsAnError) {
  std::string name = "SVC";
  // Each "__A" adds one level of nesting to the key path.
  for (int i = 0; i < 40000; ++i) name += "__A";
  Record r;
  // The path list is empty, so the null file system leads to no read from the operating system.
  base::Error err = LoadIntoWithEnvironment(r, "svc", nullptr, {}, std::nullopt, {name + "=1"});
  EXPECT_THAT(err.Text(), HasSubstr("nests too deeply"));
  std::string ok = "SVC";
  // Exactly kMaxDepth levels are still accepted, which fixes the limit as inclusive. Record has no
  // member with the key "a", so the value itself is ignored.
  for (int i = 0; i < kMaxDepth; ++i) ok += "__A";
  EXPECT_TRUE(LoadIntoWithEnvironment(r, "svc", nullptr, {}, std::nullopt, {ok + "=1"}).Ok());
}

TEST(LoaderTest, WrongShapesAreErrorsNotCrashes) {
  // Each text gives a known key a value that its member cannot take, such as a text for a section,
  // a map for a number or a list inside a list of texts.
  const std::string cases[] = {
      "amqp: text\n",     "amqp: [1, 2]\n", "port: [1]\n",     "port: {a: 1}\n", "limits: text\n",
      "limits: {a: x}\n", "tags: [[a]]\n",  "datasets: [1]\n", "metrics: 5\n",   "note: {a: b}\n",
  };
  for (const auto& yaml : cases) {
    auto got = Load(yaml, {});
    EXPECT_FALSE(got.has_value()) << yaml;
  }
}

TEST(LoaderTest, FileErrors) {
  Record r;
  // The set covers both ways a file can fail: "missing.yml" is not in the map and cannot be read,
  // and "bad.yml" opens a list without closing it and cannot be parsed.
  MemoryFS fs({{"good.yml", "port: 5\n"}, {"bad.yml", "port: [\n"}});
  // Errors of other files are dropped while one file loads.
  EXPECT_FALSE(LoadIntoWithEnvironment(r, "svc", &fs, {"missing.yml", "good.yml", "bad.yml"},
                                       std::nullopt, {}));
  EXPECT_EQ(r.port, 5);
  base::Error err =
      LoadIntoWithEnvironment(r, "svc", &fs, {"missing.yml", "bad.yml"}, std::nullopt, {});
  ASSERT_TRUE(err);
  EXPECT_THAT(err.Text(), HasSubstr("missing.yml"));
  EXPECT_THAT(err.Text(), HasSubstr("\n"));
  EXPECT_THAT(err.Text(), HasSubstr("bad.yml"));
  // The path list is empty, so there is no file error to give back and the variable alone sets the
  // port.
  EXPECT_FALSE(LoadIntoWithEnvironment(r, "svc", &fs, {}, std::nullopt, {"SVC__PORT=9"}));
  EXPECT_EQ(r.port, 9);
}

TEST(LoaderTest, LoadIntoReadsTheOperatingSystem) {
  base::testing::TemporaryDirectory dir("config_loader_test");
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the loader reads it.
  std::ofstream(dir / "c.yml") << "port: 8080\n";
  Record r;
  // LoadInto reads the real process environment, so variables that carried this prefix could
  // change the result.
  EXPECT_FALSE(
      LoadInto(r, "config_loader_test_unset_prefix", (dir / "c.yml").string(), std::nullopt));
  EXPECT_EQ(r.port, 8080);
  // The file failure ends the build before the environment layers are made, so the empty prefix
  // has no effect here.
  base::Error missing = LoadInto(r, "", (dir / "none.yml").string(), std::nullopt);
  ASSERT_TRUE(missing);
  EXPECT_THAT(missing.Text(), HasSubstr("none.yml"));
  EXPECT_TRUE(LoadInto(r, "", dir.Path().string(), std::nullopt));  // a directory is no file
}

TEST(LoaderTest, LoadIntoForServiceGivesTheUsageInsteadOfLoading) {
  base::testing::TemporaryDirectory dir("config_loader_service_test");
  const std::string path = (dir / "c.yml").string();
  std::ofstream(path) << "port: 8080\n";
  struct Case {
    std::vector<std::string> args;
    std::optional<int> exit_status;
    int port;
  };
  // The record starts with port 1, so a final 1 proves that it was left alone. Help and malformed
  // lines return before anything is loaded, even when a valid path came first.
  const Case cases[] = {
      {{"prog", "-config", path}, {}, 8080},
      {{"prog", "-config", path, "-h"}, 0, 1},
      {{"prog", "-config", path, "-unknown"}, 2, 1},
      {{"prog", "-config"}, 2, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    SetCommandLine(c.args);
    Record r;
    r.port = 1;
    // There are two levels to check: the outer result carries a loading error, and the optional
    // inside it carries the usage.
    base::Result<std::optional<Usage>> got =
        LoadIntoForService(r, "config_loader_test_unset_prefix", std::nullopt);
    ASSERT_TRUE(got.has_value()) << got.error().Text();
    ASSERT_EQ(got->has_value(), c.exit_status.has_value());
    if (*got) {
      EXPECT_EQ((*got)->exit_status, *c.exit_status);
      EXPECT_THAT((*got)->text, HasSubstr("-config string"));
    }
    EXPECT_EQ(r.port, c.port);
  }
  // A well-formed command line that names a missing file takes the other way out and gives an
  // error, not a usage.
  SetCommandLine({"prog", "-config", (dir / "none.yml").string()});
  Record r;
  base::Result<std::optional<Usage>> missing =
      LoadIntoForService(r, "config_loader_test_unset_prefix", std::nullopt);
  ASSERT_FALSE(missing.has_value());
  EXPECT_THAT(missing.error().Text(), HasSubstr("none.yml"));
}

TEST(LoaderTest, EnvironmentKeyPaths) {
  // The part after the prefix is split at "__", so the single underscore in STDOUT_LEVEL stays
  // inside one key. A name with nothing after the prefix is skipped, and TOVRI_VEXA_X does not
  // carry the prefix at all. The text at A gives way to the map that A__B needs.
  auto layer = PrefixedEnvLayer({"TOVRI_VEXA__LOGGING__STDOUT_LEVEL=debug", "TOVRI_VEXA__=skipped",
                                 "TOVRI_VEXA_X=no", "TOVRI_VEXA__A=text", "TOVRI_VEXA__A__B=map"},
                                EnvPrefix("tovri_vexa"));
  Value want{Value::Map{{"logging", Value(Value::Map{{"stdout_level", Value("debug")}})},
                        {"a", Value(Value::Map{{"b", Value("map")}})}}};
  ASSERT_TRUE(layer.has_value());
  EXPECT_EQ(*layer, want);
  // An empty service name gives an empty prefix and not a bare "__", which would shut out ordinary
  // names.
  EXPECT_EQ(EnvPrefix(""), "");
  // With an empty prefix every entry counts.
  EXPECT_EQ(PrefixedEnvLayer({"X__Y=1"}, "").value(),
            Value(Value::Map{{"x", Value(Value::Map{{"y", Value("1")}})}}));
}

}  // namespace
}  // namespace config_loader
