// Starts the service binary with a controlled environment and command line and checks how the
// entry ends: exit status and log messages.
#include <arpa/inet.h>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "components/base/testing/child_process.h"
#include "components/base/testing/free_port.h"
#include "components/base/testing/temporary_directory.h"

namespace {

using ::base::testing::FreePort;
using ::base::testing::Stdout;
using ::testing::AllOf;
using ::testing::ContainsRegex;
using ::testing::HasSubstr;
using ::testing::Not;

// RunBinary spends this limit twice at most, once waiting for the stop line and once waiting for
// the exit, so a run with a stop text can take up to about two minutes before it counts as failed.
constexpr auto kRunLimit = std::chrono::seconds(60);

// A default Outcome also stands for a process that could not be started. The tests here expect
// statuses 0, 1 and 2, so its -1 fails their status checks as well.
struct Outcome {
  int status = -1;     // the exit status; -1 when the process did not exit normally
  std::string output;  // standard output and standard error together
};

// RunBinary starts the binary with exactly the given environment (plus the sanitizer options of
// this process) and waits, bounded, for it to end. When stop_when is not empty, the process gets
// SIGTERM once its output holds a line with that text.
Outcome RunBinary(const std::vector<std::string>& args, std::vector<std::string> env,
                  const std::filesystem::path& cwd, const std::string& stop_when = "",
                  Stdout stdout_mode = Stdout::kCaptured) {
  // env is a copy, so adding the sanitizer options leaves the caller's vector, often the shared
  // kIdentity, as it was.
  for (std::string& keep : base::testing::SanitizerEnvironment()) env.push_back(std::move(keep));
  // The first element is the program's own path, as a command line has it; what the service parses
  // as options begins after it, with args.
  std::vector<std::string> argv{TOVRI_VEXA_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  // Standard error is captured in every mode while only standard output varies, so a run with a
  // broken or closed standard output can still be checked by what it writes to the other stream.
  base::testing::ChildProcess process(std::move(argv), std::move(env), cwd,
                                      {.stdout_mode = stdout_mode, .capture_stderr = true});
  if (!process.Started()) {
    ADD_FAILURE() << "cannot start " << TOVRI_VEXA_BINARY;
    return {};
  }
  // An empty text is found at position 0 of any line. The test for emptiness in the next statement
  // therefore has to come first, or a run without a stop text would get SIGTERM at its first line.
  auto stop = [&](const std::string& line) { return line.find(stop_when) != std::string::npos; };
  // The signal waits for the line because SIGTERM kills a process that has not installed a handler
  // yet; the run would then have no normal exit and report -1 instead of 0.
  if (!stop_when.empty() && process.WaitForLine(stop, kRunLimit)) process.Signal(SIGTERM);
  Outcome out;
  // The output is fetched only after the wait for the exit, so that it includes what the process
  // writes while shutting down, such as the message that the http server has stopped.
  out.status = process.Wait(kRunLimit);
  out.output = process.Output();
  return out;
}

// GoogleTest builds a new fixture for each test, so each test has its own temporary directory,
// while the runs within one test share it. It is also the working directory of the service, so a
// relative path on the command line is looked up there.
class EntryTest : public ::testing::Test {
 protected:
  // The file name is fixed: a second call in the same test replaces the first configuration, and
  // the path returned earlier then leads to the new text. This works because Start returns only
  // after its run. The temporary stream is closed at the end of its statement, so the text is on
  // disk before the path is handed out.
  std::string WriteConfig(const std::string& yaml) {
    auto path = dir_ / "config.yml";
    std::ofstream(path) << yaml;
    return path.string();
  }

  Outcome Start(const std::vector<std::string>& args, const std::vector<std::string>& env,
                const std::string& stop_when = "", Stdout stdout_mode = Stdout::kCaptured) {
    return RunBinary(args, env, dir_.Path(), stop_when, stdout_mode);
  }

  base::testing::TemporaryDirectory dir_{"entry_test"};
};

// With these two variables a run passes both identity lookups. The start-up message shows them as
// "RSU DRAX 4711", with the type in upper case, and a test that needs further variables adds them
// to a copy.
const std::vector<std::string> kIdentity = {"ZELK_RSU_TYPE=drax", "ZELK_RSU_NR=4711"};

// Taking the vector by value leaves the argument unchanged and lets calls nest:
// With(With(kIdentity, a), b) holds the two identity entries, then a, then b.
std::vector<std::string> With(std::vector<std::string> env, const std::string& more) {
  env.push_back(more);
  return env;
}

TEST_F(EntryTest, UnsupportedTrainTypeEndsBeforeTheConfigurationIsRead) {
  // The message shows the type in upper case, hence the pair of input and shown text. "DRAX 23M"
  // checks that a value which merely begins with the supported type is still refused. Being on an
  // unsupported train is no failure, so the status is 0.
  const std::pair<std::string, std::string> cases[] = {{"other", "OTHER"},
                                                       {"DRAX 23M", "DRAX 23M"}};
  for (const auto& [type, shown] : cases) {
    // A missing file does not matter yet.
    Outcome out = Start({"-config", (dir_ / "missing.yml").string()},
                        {"ZELK_RSU_TYPE=" + type, "ZELK_RSU_NR=1"});
    EXPECT_EQ(out.status, 0) << out.output;
    EXPECT_THAT(out.output, HasSubstr("this service is not available for traintype " + shown));
    EXPECT_THAT(out.output, Not(HasSubstr("Cannot load configuration")));
  }
}

// Neither run names a configuration file, as the identity is looked up first. The second run has a
// supported type, so it gets past the type lookup and must fail at the number.
TEST_F(EntryTest, MissingIdentityIsFatal) {
  Outcome no_type = Start({}, {"ZELK_RSU_NR=1"});
  EXPECT_EQ(no_type.status, 1);
  EXPECT_THAT(no_type.output, AllOf(HasSubstr("level=fatal"), HasSubstr("rsu type fetch error"),
                                    HasSubstr("environment variable not found")));

  Outcome no_number = Start({}, {"ZELK_RSU_TYPE=drax"});
  EXPECT_EQ(no_number.status, 1);
  EXPECT_THAT(no_number.output, HasSubstr("rollingstock number fetch error"));
}

TEST_F(EntryTest, CCEthernetSwitchEndsWithoutValidation) {
  // Port 0 and no enumerations would fail validation; the switch comes first.
  std::string cfg = WriteConfig("logging: {stdout_level: info}\nfeatures: {cc_ethernet: Yes}\n");
  Outcome file = Start({"-config", cfg}, kIdentity);
  EXPECT_EQ(file.status, 0) << file.output;
  EXPECT_THAT(file.output, HasSubstr("ccethernet value true - disabling tovri drax vexa service"));
  EXPECT_THAT(file.output, Not(HasSubstr("failed to validate")));

  // This replaces the file with one that lacks the switch, so in the second run only the
  // environment variable can turn it on. That run also passes the path in the one-argument form,
  // -config=path.
  cfg = WriteConfig("logging: {stdout_level: info}\n");
  Outcome env = Start({"-config=" + cfg}, With(kIdentity, "ZELK_FEATURE_CCETHERNET=Yes"));
  EXPECT_EQ(env.status, 0) << env.output;
  EXPECT_THAT(env.output, HasSubstr("ccethernet value true - disabling tovri drax vexa service"));
}

TEST_F(EntryTest, ValidationFailuresAreJoinedOnTwoLines) {
  // Here cc_ethernet is written true and, unlike Yes in the switch test, must not end the service
  // early. The run has to reach validation and report both problems: the zero port and the missing
  // enumerations.
  std::string cfg = WriteConfig("server: {port: 0}\nfeatures: {cc_ethernet: true}\n");
  Outcome out = Start({"--config", cfg}, kIdentity);
  EXPECT_EQ(out.status, 1) << out.output;
  EXPECT_THAT(out.output, HasSubstr("failed to validate service config"));
  // The error's two lines, written as they are or escaped inside a quoted field.
  EXPECT_THAT(out.output, ContainsRegex("service server port unspecified(\n|\\\\n)no "
                                        "enumerations provided"));
}

TEST_F(EntryTest, ConfigurationErrorsAreFatal) {
  struct Case {
    std::string yaml;  // empty: no file is written
    std::vector<std::string> env;
    std::string detail;
  };
  // Each detail is the file or key the message has to name. In the third row the file's port 8080
  // is valid and the variable replaces it with 12x; its double underscores separate the levels of
  // the key, so SERVER__PORT is server.port. The last row's number is too large for any 64-bit
  // integer.
  const Case cases[] = {
      {"", {}, "missing.yml"},
      {"server: [\n", {}, "config.yml"},
      {"server: {port: 8080}\n", {"TOVRI_VEXA__SERVER__PORT=12x"}, "server.port"},
      {"logging: {disable_stdout: yes}\n", {}, "logging.disable_stdout"},
      {"server: {port: 99999999999999999999999}\n", {}, "server.port"},
  };
  for (const auto& c : cases) {
    // WriteConfig writes only config.yml, so missing.yml stays absent in this test even after
    // other rows have written their files.
    std::string cfg = c.yaml.empty() ? (dir_ / "missing.yml").string() : WriteConfig(c.yaml);
    auto env = kIdentity;
    env.insert(env.end(), c.env.begin(), c.env.end());
    Outcome out = Start({"-config", cfg}, env);
    EXPECT_EQ(out.status, 1) << out.output;
    EXPECT_THAT(out.output, AllOf(HasSubstr("Cannot load configuration"), HasSubstr(c.detail)));
  }
}

// The command line is answered before anything else is read, whatever the environment: with
// the identity, without it and on a train where the service does not run.
TEST_F(EntryTest, MalformedCommandLineExitsTwoHelpExitsZero) {
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> want;
  };
  // Texts such as "-config string" and "  -check-config\n" come from the usage listing, where the
  // boolean option has no value type after its name. The last row shows that help wins over
  // loading: the named file does not exist, yet the status is 0.
  const Case cases[] = {
      {{"-unknown"}, 2, {"flag provided but not defined: -unknown", "-config string"}},
      {{"-config"}, 2, {"flag needs an argument: -config"}},
      {{"-check-config=maybe"}, 2, {"invalid boolean value \"maybe\" for -check-config"}},
      {{"-h"}, 0, {"path to the configuration file", "  -check-config\n"}},
      {{"-help", "-config", "missing.yml"}, 0, {"path to the configuration file"}},
  };
  const std::vector<std::string> environments[] = {
      kIdentity, {}, {"ZELK_RSU_TYPE=other", "ZELK_RSU_NR=1"}};
  // Each of the five command lines runs in each of the three environments, fifteen runs in all,
  // and the expected result depends on the command line alone.
  for (const std::vector<std::string>& env : environments) {
    for (const Case& c : cases) {
      SCOPED_TRACE(fmt::format("{} with {}", fmt::join(c.args, " "), fmt::join(env, " ")));
      Outcome out = Start(c.args, env);
      EXPECT_EQ(out.status, c.status) << out.output;
      for (const std::string& text : c.want) EXPECT_THAT(out.output, HasSubstr(text));
      // Nothing is logged: the identity and the configuration are not read.
      EXPECT_THAT(out.output, Not(HasSubstr("level="))) << out.output;
    }
  }
}

TEST_F(EntryTest, ValidConfigurationServesUntilSigterm) {
  const std::string examples = TOVRI_EXAMPLES_DIR;
  std::filesystem::create_directory(dir_ / "spool");
  // Doubled braces are fmt's way of writing one literal brace, and the single pairs take the
  // arguments in order: the port, the spool directory and twice the examples directory. There is
  // no metrics section, which is why the run must log "metrics config invalid" and still serve.
  std::string cfg = WriteConfig(fmt::format(
      "server: {{port: {}}}\nlogging: {{stdout_level: debug}}\n"
      "chainmonitoring: {{service: tovri_vexa, spool_directory: {}, flush_interval: 50ms}}\n"
      // Nothing listens on port 1: the broker is unreachable, which must not stop start-up.
      "amqp: {{url: 'amqp://127.0.0.1:1', authentication: SASL}}\n"
      "enumerations: {{base_directory: {}/enumerations, files: [{{name: measurements.yml, "
      "tovri_type: measurements}}, {{name: counters.yml, tovri_type: counters}}]}}\n"
      "datasets: [{{filepath: {}/datasets/pelkan_a.yml, pelkan_model: PELKAN_A}}]\n",
      FreePort(), (dir_ / "spool").string(), examples, examples));
  // Status 0 can only come from an orderly shutdown: the run is ended by SIGTERM, and a process
  // killed by that signal would not exit normally and would give -1.
  Outcome out = Start({"-config", cfg}, kIdentity, "waiting for SIGINT or SIGTERM");
  EXPECT_EQ(out.status, 0) << out.output;
  EXPECT_THAT(out.output,
              AllOf(HasSubstr("metrics config invalid"), HasSubstr("config cannot be nil"),
                    HasSubstr("failed to connect to AMQP endpoint"),
                    ContainsRegex("Started tovri_vexa\\(3\\.1\\.0\\) on RSU DRAX 4711 - built on "),
                    HasSubstr("http server shutdown complete")));
}

// FullConfig gives a configuration that passes every start-up step up to the datasets and
// enumeration files, which it takes from the given paths.
std::string FullConfig(const std::filesystem::path& dir, const std::string& datasets,
                       const std::string& enumerations_dir,
                       const std::string& logging = "{stdout_level: debug}") {
  // The spool directory is made here as a side effect, so callers need not create it. An existing
  // directory is no error, which allows several calls for the same dir.
  std::filesystem::create_directories(dir / "spool");
  // Callers rely on this layout. The text ends with a newline after a complete top-level key and
  // has no metrics section, so one can be appended as plain text. The server line comes first, so
  // the first "port: " in the text is the ingest port.
  return fmt::format(
      "server: {{port: {}}}\nlogging: {}\n"
      "chainmonitoring: {{service: tovri_vexa, spool_directory: {}, flush_interval: 50ms}}\n"
      "amqp: {{url: 'amqp://127.0.0.1:1', authentication: SASL}}\n"
      "enumerations: {{base_directory: {}, files: [{{name: measurements.yml, "
      "tovri_type: measurements}}, {{name: counters.yml, tovri_type: counters}}]}}\n"
      "datasets: [{{filepath: {}, pelkan_model: PELKAN_A}}]\n",
      FreePort(), logging, (dir / "spool").string(), enumerations_dir, datasets);
}

// A file that cannot be opened gives an empty string and no error. A check that some text is
// absent would pass on it, so it needs a check for expected text beside it.
std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

// FatalLine is the fatal entry in the output from its level on (the time before it differs
// between two runs), or empty when there is none.
std::string FatalLine(const std::string& output) {
  // With the entry at 100 and the next newline at 180, the result is the 80 characters between
  // them. When no newline follows, the count becomes huge and substr stops at the end of the
  // output.
  size_t at = output.find("level=fatal");
  if (at == std::string::npos) return "";
  return output.substr(at, output.find('\n', at) - at);
}

// Each row is run twice, as a configuration check and as a real start-up (stopped once it
// serves): both must end with the same status, and a failure with the same fatal entry, written
// from the same place in the code.
TEST_F(EntryTest, CheckConfigAgreesWithStartUp) {
  const std::string examples = TOVRI_EXAMPLES_DIR;
  const std::string enumerations = examples + "/enumerations";
  const std::string datasets = examples + "/datasets/pelkan_a.yml";
  // The directory must exist already: the stream reports no error when it cannot open the file,
  // and the path is returned all the same. Rows that write into a subdirectory create it first.
  auto file = [](const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
    return path.string();
  };
  struct Case {
    std::string name;
    std::vector<std::string> env;
    // prepare writes what the case needs into the directory and gives the -config path.
    std::function<std::string(const std::filesystem::path&)> prepare;
    int status;
    std::string want;  // in the output of both runs
  };
  const Case cases[] = {
      {"valid", kIdentity,
       [&](auto& d) { return file(d / "c.yml", FullConfig(d, datasets, enumerations)); }, 0,
       "metrics config invalid"},
      {"prometheus enabled without a port: logged, not fatal", kIdentity,
       [&](auto& d) {
         return file(d / "c.yml", FullConfig(d, datasets, enumerations) +
                                      "metrics: {prometheus: {enabled: true, port: 0}}\n");
       },
       0, "port cannot be zero when prometheus is enabled"},
      {"unsupported train type",
       {"ZELK_RSU_TYPE=other", "ZELK_RSU_NR=1"},
       [](auto& d) { return (d / "missing.yml").string(); },
       0,
       "this service is not available for traintype OTHER"},
      {"CC-Ethernet switch", With(kIdentity, "ZELK_FEATURE_CCETHERNET=yes"),
       [&](auto& d) { return file(d / "c.yml", "logging: {stdout_level: info}\n"); }, 0,
       "ccethernet value true - disabling tovri drax vexa service"},
      {"no train type",
       {"ZELK_RSU_NR=1"},
       [](auto& d) { return (d / "missing.yml").string(); },
       1,
       "rsu type fetch error"},
      {"missing configuration file", kIdentity,
       [](auto& d) { return (d / "missing.yml").string(); }, 1, "Cannot load configuration"},
      {"a value that is no number", With(kIdentity, "TOVRI_VEXA__SERVER__PORT=12x"),
       [&](auto& d) { return file(d / "c.yml", FullConfig(d, datasets, enumerations)); }, 1,
       "server.port"},
      {"no port and no enumerations", kIdentity,
       [&](auto& d) { return file(d / "c.yml", "logging: {stdout_level: debug}\n"); }, 1,
       "failed to validate service config"},
      {"no chain-monitoring service name", With(kIdentity, "TOVRI_VEXA__CHAINMONITORING__SERVICE="),
       [&](auto& d) { return file(d / "c.yml", FullConfig(d, datasets, enumerations)); }, 1,
       "failed to configure chain monitoring"},
      {"missing datasets file", kIdentity,
       [&](auto& d) {
         return file(d / "c.yml", FullConfig(d, (d / "none.yml").string(), enumerations));
       },
       1, "unable to load datasets configuration"},
      {"invalid dataset item", kIdentity,
       [&](auto& d) {
         // This file loads, so the row reaches the later check of its items, which has a message
         // of its own. The row before it covers a file that cannot be loaded at all.
         const std::string bad =
             file(d / "datasets.yml",
                  "datasets:\n  A:\n    - {name: x, type: BOOLEAN, bit_offset: 8}\n");
         return file(d / "c.yml", FullConfig(d, bad, enumerations));
       },
       1, "invalid datasets configuration for pelkan model 'PELKAN_A'"},
      {"an ingest port out of range", With(kIdentity, "TOVRI_VEXA__SERVER__PORT=70000"),
       [&](auto& d) { return file(d / "c.yml", FullConfig(d, datasets, enumerations)); }, 1,
       "unable to listen on ingest port 70000"},
      {"a negative metrics port", kIdentity,
       [&](auto& d) {
         // Port 0 is only logged as an invalid metrics configuration, as an earlier row shows, but
         // -5 is not zero, gets past that check and fails when the service tries to listen.
         return file(d / "c.yml", FullConfig(d, datasets, enumerations) +
                                      "metrics: {prometheus: {enabled: true, port: -5}}\n");
       },
       1, "unable to listen on metrics port -5"},
      {"the ingest port for metrics too", kIdentity,
       [&](auto& d) {
         const std::string config = FullConfig(d, datasets, enumerations);
         // The configuration starts with "server: {port: ", so for port 40123 the name is found at
         // 9, the number starts at 15 and the closing brace is at 20, which leaves the five
         // digits. Metrics then asks for the very port that ingest uses.
         const size_t at = config.find("port: ") + 6;
         const std::string port = config.substr(at, config.find('}', at) - at);
         return file(d / "c.yml",
                     config + "metrics: {prometheus: {enabled: true, port: " + port + "}}\n");
       },
       1, "unable to listen on metrics port"},
      {"an AZURESB url that does not parse",
       With(With(kIdentity, "TOVRI_VEXA__AMQP__AUTHENTICATION=AZURESB"), "AMQP_URL=amqps//broker"),
       [&](auto& d) { return file(d / "c.yml", FullConfig(d, datasets, enumerations)); }, 1,
       "azuresb configuration failed"},
      {"a send timeout above an hour", With(kIdentity, "TOVRI_VEXA__AMQP__SEND_TIMEOUT=2h"),
       [&](auto& d) { return file(d / "c.yml", FullConfig(d, datasets, enumerations)); }, 1,
       "amqp.send_timeout\\\": value 2h0m0s is out of range [0s, 1h0m0s]"},
      {"enumeration file of an unsupported version", kIdentity,
       [&](auto& d) {
         std::filesystem::create_directories(d / "enumerations");
         std::string measurements = ReadFile(enumerations + "/measurements.yml");
         // If the sample no longer contained "1.0.0", find would give npos and replace would throw
         // std::out_of_range, so the row cannot go on with an unchanged file. The counters file is
         // copied as it is, which leaves the version as the only fault.
         measurements.replace(measurements.find("1.0.0"), 5, "1.0");
         file(d / "enumerations" / "measurements.yml", measurements);
         std::filesystem::copy_file(enumerations + "/counters.yml",
                                    d / "enumerations" / "counters.yml");
         return file(d / "c.yml", FullConfig(d, datasets, (d / "enumerations").string()));
       },
       1, "Failed to setup AMQP connection"},
  };
  const std::string sigterm_wait = "waiting for SIGINT or SIGTERM";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The row's index names its directory: "0" for the first, "1" for the second. The subtraction
    // is valid only because c is a reference into the array; with a copy it would be meaningless.
    // Separate directories keep the files of one row out of the next.
    const std::filesystem::path dir = dir_ / std::to_string(&c - cases);
    std::filesystem::create_directories(dir);
    // The configuration is prepared once and used by both runs, so they see the same port and
    // paths and their fatal entries can be compared word for word. The runs follow each other, so
    // they do not compete for the port.
    const std::string config = c.prepare(dir);
    Outcome check = Start({"-check-config", "-config", config}, c.env);
    Outcome start = Start({"-config", config}, c.env, sigterm_wait);
    EXPECT_EQ(check.status, c.status) << check.output;
    EXPECT_EQ(start.status, c.status) << start.output;
    EXPECT_THAT(check.output, HasSubstr(c.want));
    EXPECT_THAT(start.output, HasSubstr(c.want));
    EXPECT_EQ(FatalLine(check.output), FatalLine(start.output));
    // Two runs without a fatal entry also compare equal above, as two empty strings. This ties the
    // entry to the status: it must be there when the row expects 1 and absent otherwise.
    EXPECT_EQ(FatalLine(check.output).empty(), c.status != 1) << check.output;
    // The check passes exactly where start-up goes on to serve.
    EXPECT_EQ(check.output.find("configuration " + config + " is valid") != std::string::npos,
              start.output.find("Started tovri_vexa") != std::string::npos)
        << check.output << start.output;
  }
}

// A listener stands in for the broker: the check must not connect to it, nor write the
// configured log file or anything into the spool directory.
TEST_F(EntryTest, CheckConfigConnectsToNothingAndWritesNothing) {
  const std::string examples = TOVRI_EXAMPLES_DIR;
  // The socket is non-blocking for the sake of the accept further down: with no connection waiting
  // it returns -1 at once, where a blocking socket would hang the test in exactly the case that
  // should pass.
  int broker = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  ASSERT_GE(broker, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  // The port in addr is still zero, so the system picks a free one. getsockname then writes it
  // back into addr, from where it goes into AMQP_URL in host byte order.
  ASSERT_EQ(::bind(broker, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  ASSERT_EQ(::listen(broker, 8), 0);
  ASSERT_EQ(::getsockname(broker, reinterpret_cast<sockaddr*>(&addr), &len), 0);
  const std::filesystem::path log = dir_ / "logs" / "app.log";
  std::string config = FullConfig(
      dir_.Path(), examples + "/datasets/pelkan_a.yml", examples + "/enumerations",
      fmt::format("{{stdout_level: debug, log_files: [{{filename: {}}}]}}", log.string()));
  // An entry for the log file: the check logs it on standard error only.
  config += "metrics: {prometheus: {enabled: true, port: 0}}\n";
  const std::string path = WriteConfig(config);
  const std::vector<std::string> env =
      With(kIdentity, fmt::format("AMQP_URL=amqp://127.0.0.1:{}", ntohs(addr.sin_port)));

  Outcome check = Start({"-check-config", "-config", path}, env);
  EXPECT_EQ(check.status, 0) << check.output;
  EXPECT_THAT(check.output, HasSubstr("configuration " + path +
                                      " is valid: datasets files of 1 "
                                      "pelkan model(s) ['PELKAN_A'], enumeration files: 1 "
                                      "measurements, 1 counters\n"));
  EXPECT_THAT(check.output, HasSubstr("metrics config invalid"));
  // The kernel completes connections to a listening socket without an accept, so an attempt made
  // during the check would still be queued here after the process has ended.
  int conn = ::accept(broker, nullptr, nullptr);
  EXPECT_EQ(conn, -1) << "the check connected to the broker";
  if (conn >= 0) ::close(conn);
  ::close(broker);
  EXPECT_FALSE(std::filesystem::exists(log));
  // is_empty throws if the directory does not exist; FullConfig has created it, so the result says
  // that the check left nothing in it.
  EXPECT_TRUE(std::filesystem::is_empty(dir_ / "spool"));

  // The same configuration started for real writes the log file.
  Outcome start = Start({"-config", path}, kIdentity, "waiting for SIGINT or SIGTERM");
  EXPECT_EQ(start.status, 0) << start.output;
  // This is the counterpart to the check above: the same file settings do produce a log in a real
  // start, so its absence after the check is not due to a wrong path or level.
  EXPECT_THAT(ReadFile(log), HasSubstr("Started tovri_vexa"));
}

TEST_F(EntryTest, CheckConfigCommandLine) {
  const std::string examples = TOVRI_EXAMPLES_DIR;
  const std::string cfg = WriteConfig(
      FullConfig(dir_.Path(), examples + "/datasets/pelkan_a.yml", examples + "/enumerations"));
  const std::string valid = "configuration " + cfg + " is valid";
  struct Case {
    std::vector<std::string> args;
    int status;
    std::vector<std::string> want;
    // The default lets a row leave out the texts that must not appear.
    std::vector<std::string> unwanted = {};
  };
  // valid is used both ways: wanted when the check runs, unwanted when the service really starts
  // or fails. So -check-config=0 has to serve like a plain start and must not report a valid
  // configuration.
  const Case cases[] = {
      {{"--check-config", "-config", cfg}, 0, {valid}},
      {{"-config=" + cfg, "-check-config=true"}, 0, {valid}},
      {{"-check-config=0", "--config", cfg}, 0, {"Started tovri_vexa"}, {valid}},
      {{"-check-config=maybe", "-config", cfg},
       2,
       {"invalid boolean value \"maybe\" for -check-config: parse error", "-config string",
        "  -check-config\n"},
       {valid}},
      {{"-h"}, 0, {"-config string", "  -check-config\n", "path to the configuration file"}},
      {{"-unknown", "-check-config"},
       2,
       {"flag provided but not defined: -unknown", "  -check-config\n"}},
      // The value of -config is a path, whatever it looks like.
      {{"-config", "-check-config"}, 1, {"Cannot load configuration", "-check-config"}, {valid}},
      // The options end at the first argument that is none.
      {{"-config", cfg, "extra", "-check-config"}, 0, {"Started tovri_vexa"}, {valid}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", fmt::join(c.args, " ")));
    // Every row gets the stop text, though only those that serve print it; the others end by
    // themselves and no signal is sent.
    Outcome out = Start(c.args, kIdentity, "waiting for SIGINT or SIGTERM");
    EXPECT_EQ(out.status, c.status) << out.output;
    for (const std::string& text : c.want) EXPECT_THAT(out.output, HasSubstr(text));
    for (const std::string& text : c.unwanted) EXPECT_THAT(out.output, Not(HasSubstr(text)));
  }
}

// The start-up cases of files and process state that once crashed, hung or misread the input.
TEST_F(EntryTest, StartUpWithHostileFilesAndProcessState) {
  const std::string examples = TOVRI_EXAMPLES_DIR;
  // With the switch on, the service ends with status 0 soon after loading its configuration. Rows
  // built on this text thus test the loading and the logging without needing a port, enumerations
  // or datasets.
  const std::string cc_on = "features: {cc_ethernet: Yes}\nlogging: {stdout_level: info}\n";
  struct Case {
    std::string name;
    // prepare writes what the case needs into the directory and gives the -config path.
    std::function<std::string(const std::filesystem::path&)> prepare;
    int status;
    std::vector<std::string> want;
    std::vector<std::string> unwanted = {};
    Stdout stdout_mode = Stdout::kCaptured;
    std::string stop_when = "";
  };
  auto file = [](const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
    return path.string();
  };
  const std::string sigterm_wait = "waiting for SIGINT or SIGTERM";
  // The position of a row matters: it names the row's directory, and the checks after the loop
  // read directory 6, the row with descriptor 1 closed. Inserting or removing a row before that
  // one means changing the number there.
  const Case cases[] = {
      {"an unquoted run of 50,000 digits is a text",
       [&](auto& d) {
         return file(d / "c.yml", cc_on + "amqp: {identifier: " + std::string(50000, '5') + "}\n");
       },
       0,
       {"ccethernet value true - disabling tovri drax vexa service"}},
      {"/dev/zero is no configuration file",
       [](auto&) { return std::string("/dev/zero"); },
       1,
       {"Cannot load configuration", "read /dev/zero: not a regular file"}},
      {"a FIFO is refused without waiting for a writer",
       [](auto& d) {
         // Opening a FIFO for reading normally blocks until someone opens it for writing, and
         // nobody does so here. A service that opened it that way would hang until the run limit.
         const std::string path = (d / "fifo.yml").string();
         ::mkfifo(path.c_str(), 0600);
         return path;
       },
       1,
       {"Cannot load configuration", "fifo.yml: not a regular file"}},
      {"a directory is refused",
       [](auto& d) { return d.string(); },
       1,
       {"Cannot load configuration", "Is a directory"}},
      {"a file over 16 MiB is refused before it is read",
       [](auto& d) {
         const std::filesystem::path path = d / "big.yml";
         std::ofstream(path).close();
         // The size is 16 * 1,048,576 + 1 = 16,777,217 bytes, one more than the limit in the
         // message. Extending the empty file gives it this size without writing the content.
         std::filesystem::resize_file(path, (16u << 20) + 1);
         return path.string();
       },
       1,
       {"Cannot load configuration", "big.yml: file larger than 16777216 bytes"}},
      {"standard output whose reader has gone: logged as failed, and the process goes on",
       [&](auto& d) { return file(d / "c.yml", cc_on); },
       0,
       {"Failed to fire hook: write /dev/stdout: broken pipe"},
       {},
       Stdout::kBrokenPipe},
      {"descriptor 1 closed at start: the log file never receives standard-output lines",
       [&](auto& d) {
         // The file is opened by the entries below fatal level; the fatal one then goes to
         // standard output first.
         const std::string datasets = file(d / "datasets.yml", "datasets: [1]\n");
         // The datasets file holds a list with a number, which must make loading fail, so the run
         // ends with a fatal entry. The row names no wanted text because its result is in the log
         // file, which is examined after the loop.
         return file(d / "c.yml",
                     FullConfig(d, datasets, examples + "/enumerations",
                                fmt::format("{{stdout_level: fatal, log_files: [{{filename: {}, "
                                            "level_filter: debug}}]}}",
                                            (d / "logs" / "app.log").string())));
       },
       1,
       {},
       {},
       Stdout::kClosed},
      {"merge keys are honoured",
       [&](auto& d) {
         // If the merge were ignored, server would have no port and validation would report that
         // too. With port 8080 taken over from base, only the missing enumerations may be
         // reported.
         return file(d / "c.yml", "base: &base {port: 8080}\nserver: {<<: *base}\n");
       },
       1,
       {"failed to validate service config", "no enumerations provided"},
       {"service server port unspecified"}},
      {"0x integers in the datasets and enumeration files",
       [&](auto& d) {
         std::filesystem::create_directories(d / "enumerations");
         std::string enumeration = ReadFile(examples + "/enumerations/measurements.yml");
         // 0x0 is the same number as 0, so the enumeration keeps its meaning and only the notation
         // is tested. The datasets file does the same with byte_offset 0x1.
         enumeration.replace(enumeration.find("value: 0"), 8, "value: 0x0");
         file(d / "enumerations" / "measurements.yml", enumeration);
         std::filesystem::copy_file(examples + "/enumerations/counters.yml",
                                    d / "enumerations" / "counters.yml");
         const std::string datasets =
             file(d / "datasets.yml",
                  "datasets:\n  A:\n    - {name: speed, type: UNSIGNED8, byte_offset: 0x1}\n");
         return file(d / "c.yml", FullConfig(d, datasets, (d / "enumerations").string()));
       },
       0,
       {"Started tovri_vexa", "http server shutdown complete"},
       {"unable to load datasets configuration", "failed to read file"},
       Stdout::kCaptured,
       sigterm_wait},
      {"a bare inf is text, not a float",
       [&](auto& d) {
         const std::string datasets =
             file(d / "datasets.yml",
                  "datasets:\n  A:\n    - {name: speed, type: UNSIGNED8, max_value: inf}\n");
         return file(d / "c.yml", FullConfig(d, datasets, examples + "/enumerations"));
       },
       1,
       {"unable to load datasets configuration",
        "cannot read a 32-bit float for key \\\"max_value\\\": parsing \\\"inf\\\": invalid "
        "syntax"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path dir = dir_ / std::to_string(&c - cases);
    std::filesystem::create_directories(dir);
    const std::string config = c.prepare(dir);
    Outcome out = Start({"-config", config}, kIdentity, c.stop_when, c.stdout_mode);
    EXPECT_EQ(out.status, c.status) << out.output;
    for (const std::string& text : c.want) EXPECT_THAT(out.output, HasSubstr(text));
    for (const std::string& text : c.unwanted) EXPECT_THAT(out.output, Not(HasSubstr(text)));
  }
  // With descriptor 1 closed, the log file holds the JSON entries and nothing else.
  const std::string log = ReadFile(dir_ / "6" / "logs" / "app.log");
  // This check has to accompany the next one: if the log file were missing, ReadFile would return
  // an empty string, and the absence of "level=", which marks the standard-output format, would
  // prove nothing.
  EXPECT_THAT(log, HasSubstr("\"message\":\"unable to load datasets configuration\""));
  EXPECT_THAT(log, Not(HasSubstr("level=")));
}

}  // namespace
