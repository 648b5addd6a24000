/*
 * Runs InitLogger against the process-wide logger and checks what ends up on disk. The fixture
 * opens two files in a temporary directory to stand for standard output and standard error; a test
 * builds a Config, calls InitLogger, logs through the logger's free functions and reads the files
 * back as lines. The logger's state outlives a test, so the fixture resets it at the end of each
 * one.
 */
#include "components/logging_setup/init_logger.h"

#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "components/base/testing/temporary_directory.h"
#include "components/logger/format.h"
#include "components/logger/logger.h"

namespace logging_setup {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

// The zone depends on where the tests run, so both written forms are accepted. The patterns below
// are built from this one during start-up, in the order of their definitions, so it has to stay
// above them.
const std::string kZone = R"((Z|[+-]\d\d:\d\d))";
const std::string kStampMs = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3})" + kZone;
const std::string kStampSec = R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d)" + kZone;
const std::string kCaller = R"(func="logging_setup::[^"]+" file="[^"]*init_logger_test.cpp:\d+")";

// Without a filter, level_filter stays absent, which is not the same as a name that fails to
// parse: both lead to info, but just the latter causes a warning.
LogFile MakeLogFile(std::string filename, std::optional<std::string> filter = std::nullopt) {
  LogFile f;
  f.filename = std::move(filename);
  f.level_filter = std::move(filter);
  return f;
}

Config MakeConfig(std::string stdout_level, std::string formatter, std::vector<LogFile> files = {},
                  bool disable_stdout = false) {
  Config c;
  c.stdout_level = std::move(stdout_level);
  c.stdout_formatter = std::move(formatter);
  c.log_files = std::move(files);
  c.disable_stdout = disable_stdout;
  return c;
}

// A final newline adds no empty line: "a\nb\n" gives two lines and an empty text gives none, so
// the sizes can be compared with entry counts.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Messages picks the "message" value out of JSON lines.
std::vector<std::string> Messages(const std::vector<std::string>& lines) {
  // The match stops at the first quote, so a message with an escaped quote would come out
  // shortened. A line without a message yields a placeholder, which keeps results and lines in
  // step.
  static const std::regex kRe(R"re("message":"([^"]*)")re");
  std::vector<std::string> out;
  for (const auto& line : lines) {
    std::smatch m;
    out.push_back(std::regex_search(line, m, kRe) ? m[1].str() : "<no message>");
  }
  return out;
}

// Holds the directory and the two descriptors that a test passes to InitLogger. Caller reporting
// is switched on because the line patterns expect the func and file parts.
class InitLoggerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // O_APPEND matters to the test that truncates this file between cases: the next write then
    // lands at the new end, not at the old offset behind a gap.
    streams_.out = ::open((dir_ / "stdout").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    streams_.err = ::open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    logger::SetReportCaller(true);
  }
  void TearDown() override {
    // This comes before the closes, so that no attached output is left with a descriptor that is
    // already closed.
    logger::ResetDefaults();  // drops the outputs, closing their files
    ::close(streams_.out);
    ::close(streams_.err);
  }

  // A file that does not exist gives no lines, just like an empty one, so an IsEmpty check does
  // not prove that the file was created.
  std::vector<std::string> Lines(const std::string& name) const {
    std::ifstream in(dir_ / name);
    std::stringstream ss;
    ss << in.rdbuf();
    return SplitLines(ss.str());
  }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }

  // Goes from the most verbose level to the least and leaves out fatal, which would end the
  // process. The expected lists in the tests follow this order.
  void LogOneOfEach() {
    logger::Trace("trace entry");
    logger::Debug("debug entry", {{"k", "v"}});
    logger::Info("info entry");
    logger::Warning("warning entry");
    logger::Error("error entry");
  }

  base::testing::TemporaryDirectory dir_{"init_logger"};
  Streams streams_;
};

TEST_F(InitLoggerTest, StdoutFormsAndLevels) {
  struct Case {
    const char* formatter;
    const char* level;
    std::string line_pattern;  // every line written must match
    std::vector<std::string> levels;
  };
  // The debug entry carries a field that is written after the caller, hence the open end of the
  // first two patterns. The other two cases admit no debug entry, so their patterns describe the
  // line to its end.
  const std::vector<Case> cases = {
      {"",
       "DEBUG",
       "time=\"" + kStampMs + "\" level=\\w+ msg=\"\\w+ entry\" " + kCaller + ".*",
       {"debug", "info", "warning", "error"}},
      {"text",
       "trace",
       "time=\"" + kStampMs + "\" level=\\w+ msg=\"\\w+ entry\" " + kCaller + ".*",
       {"trace", "debug", "info", "warning", "error"}},
      {"json",
       "warn",
       R"(\{"@timestamp":")" + kStampMs +
           R"(","file":"[^"]*init_logger_test.cpp:\d+","func":"logging_setup::[^"]+",)"
           R"("level":"\w+","message":"\w+ entry"\})",
       {"warning", "error"}},
      // Formatter names are exact: anything else keeps the default text form.
      {"JSON",
       "info",
       "time=\"" + kStampSec + "\" level=\\w+ msg=\"\\w+ entry\" " + kCaller,
       {"info", "warning", "error"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.formatter) + "/" + c.level);
    // The file is emptied for each case, and InitLogger replaces the output of the case before, so
    // the lines counted below belong to this case alone.
    ASSERT_EQ(::ftruncate(streams_.out, 0), 0);
    InitLogger(MakeConfig(c.level, c.formatter), streams_);
    LogOneOfEach();
    auto written = Lines("stdout");
    ASSERT_EQ(written.size(), c.levels.size());
    for (size_t i = 0; i < written.size(); ++i) {
      EXPECT_TRUE(std::regex_match(written[i], std::regex(c.line_pattern))) << written[i];
      EXPECT_NE(written[i].find(c.levels[i] + " entry"), std::string::npos) << written[i];
    }
  }
  EXPECT_THAT(Lines("stderr"), IsEmpty());
}

TEST_F(InitLoggerTest, LogFilesTakeJSONWithTheirOwnLevels) {
  InitLogger(
      MakeConfig("info", "text",
                 {MakeLogFile(Path("logs/warn.log"), "warn"), MakeLogFile(Path("logs/default.log")),
                  MakeLogFile(Path("logs/bad.log"), "loud")}),
      streams_);
  LogOneOfEach();

  // InitLogger logs this once all outputs are attached, so it also reaches the files configured
  // ahead of the bad one, and it precedes the test's own entries.
  const std::string warning =
      "failed to parse loglevel loud for " + Path("logs/bad.log") + ", using info as default";
  EXPECT_THAT(Messages(Lines("logs/warn.log")),
              ElementsAre(warning, "warning entry", "error entry"));
  std::vector<std::string> info_and_up = {warning, "info entry", "warning entry", "error entry"};
  EXPECT_THAT(Messages(Lines("logs/default.log")), ElementsAreArray(info_and_up));
  EXPECT_THAT(Messages(Lines("logs/bad.log")), ElementsAreArray(info_and_up));
  auto out = Lines("stdout");
  ASSERT_EQ(out.size(), 4u);
  EXPECT_THAT(out[0], ::testing::HasSubstr("level=warning msg=\"" + warning + "\""));
  // The logger admits up to the most verbose level among the outputs, which is info here: standard
  // output and two of the files take info, the third takes warn.
  EXPECT_TRUE(logger::Enabled(logger::Level::kInfo));
  EXPECT_FALSE(logger::Enabled(logger::Level::kDebug));
}

TEST_F(InitLoggerTest, UnknownStdoutLevelFallsBackToError) {
  InitLogger(MakeConfig("bogus", "", {MakeLogFile(Path("app.log"))}), streams_);
  LogOneOfEach();
  auto out = Lines("stdout");
  // The fallback to error also keeps the warning about it off standard output; the log file, at
  // info, is where it shows.
  ASSERT_EQ(out.size(), 1u);
  EXPECT_THAT(out[0], ::testing::HasSubstr("msg=\"error entry\""));
  EXPECT_THAT(Messages(Lines("app.log")),
              ElementsAre("failed to parse stdout loglevel bogus, using error level", "info entry",
                          "warning entry", "error entry"));
}

TEST_F(InitLoggerTest, LogFileRotatesAtItsSizeLimitInMebibytes) {
  LogFile file = MakeLogFile(Path("app.log"));
  file.size_limit = 1;
  InitLogger(MakeConfig("info", "", {file}, true), streams_);
  // Ten entries carry 1000000 bytes of data, which leaves 48576 of the 1048576 for the rest of
  // their lines; an eleventh cannot fit. So entries 0 to 9 fill the rotated file and entry 10
  // opens the new one.
  const std::string data(100000, 'x');
  for (int i = 0; i < 11; ++i) logger::Info("entry", {{"n", i}, {"data", data}});
  logger::Info("too large", {{"data", std::string(1048576, 'y')}});

  std::vector<fs::path> rotated;
  for (const auto& e : fs::directory_iterator(dir_.Path())) {
    if (e.path().filename().string().starts_with("app-")) rotated.push_back(e.path());
  }
  ASSERT_EQ(rotated.size(), 1u);
  EXPECT_TRUE(std::regex_match(rotated[0].filename().string(),
                               std::regex(R"(app-\d{4}-\d\d-\d\dT\d\d-\d\d-\d\d\.\d{3}\.log)")));
  EXPECT_LE(fs::file_size(rotated[0]), 1048576u);
  EXPECT_EQ(Lines(rotated[0].filename().string()).size(), 10u);
  // An entry of a mebibyte reaches the file cut below the bound of a line, which no size
  // limit undercuts (the writer itself skips an entry larger than its limit).
  auto current = Lines("app.log");
  // The cut entry shares the file with entry 10, so writing it caused no second rotation.
  ASSERT_EQ(current.size(), 2u);
  EXPECT_THAT(current[0], ::testing::HasSubstr(R"("n":10)"));
  EXPECT_THAT(current[1], ::testing::HasSubstr(R"("message":"too large")"));
  EXPECT_THAT(current[1], ::testing::HasSubstr(" more bytes cut]\""));
  EXPECT_LT(current[1].size(), logger::kMaxLineBytes);
}

TEST_F(InitLoggerTest, DisabledStdoutWithoutFilesWritesNothing) {
  // The logger still admits these entries and hands them to a ConfiguredOutput that has neither
  // standard output nor files, where Write has nothing to do.
  InitLogger(MakeConfig("debug", "", {}, true), streams_);
  LogOneOfEach();
  EXPECT_THAT(Lines("stdout"), IsEmpty());
  EXPECT_THAT(Lines("stderr"), IsEmpty());
  EXPECT_TRUE(logger::Enabled(logger::Level::kDebug)) << "taken from stdout_level even so";
}

TEST_F(InitLoggerTest, FailedStdoutWriteIsReportedAndFilesSkipTheEntry) {
  // This device opens normally but fails writes with ENOSPC, which gives the error text expected
  // below.
  int full = ::open("/dev/full", O_WRONLY);
  if (full < 0) GTEST_SKIP() << "no /dev/full";
  ::close(streams_.out);
  // Kept in the fixture's streams so that TearDown closes it; the descriptor it replaces was
  // closed just before.
  streams_.out = full;
  InitLogger(MakeConfig("warning", "", {MakeLogFile(Path("app.log"))}), streams_);
  // Write returns as soon as standard output fails, so app.log misses this entry although its own
  // level would take it.
  logger::Warning("lost entry");
  logger::Info("file only entry");  // below standard output's level: no write there to fail

  EXPECT_THAT(Lines("stderr"),
              ElementsAre("Failed to fire hook: write /dev/stdout: no space left on device"));
  EXPECT_THAT(Messages(Lines("app.log")), ElementsAre("file only entry"));
}

TEST_F(InitLoggerTest, FatalEndsProcessAfterTheOutputsReceivedIt) {
  Config fatal_config = MakeConfig("", "", {MakeLogFile(Path("app.log"))}, true);
  // The statement runs in a child process, so the logger of the test process is not configured
  // here. The log file on disk is what carries the entry back to the checks below.
  EXPECT_EXIT(
      {
        InitLogger(fatal_config, streams_);
        logger::Fatal("cannot go on", {{"error", "broken"}});
      },
      ::testing::ExitedWithCode(1), "");
  auto written = Lines("app.log");
  // With standard output disabled its level is not checked for a warning, so the fatal entry is
  // the single line.
  ASSERT_EQ(written.size(), 1u);
  EXPECT_THAT(written[0], ::testing::HasSubstr(R"("error":"broken")"));
  EXPECT_THAT(written[0], ::testing::HasSubstr(R"("level":"fatal","message":"cannot go on")"));
}

}  // namespace
}  // namespace logging_setup
