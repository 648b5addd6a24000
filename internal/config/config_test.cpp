/*
 * Tests the configuration record first by itself, then as the loader fills it. The loading tests
 * start from NewConfig, hand the loader a YAML text through OneFile together with a list of
 * NAME=value variables and the custom variable mapping, and then compare the fields. This pins
 * which source wins when the file and the variables set the same field. The last test loads the
 * example configuration from disk instead.
 */
#include "internal/config/config.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "components/config_loader/loader.h"
#include "internal/config/env_mapping.h"

namespace config {
namespace {

TEST(ConfigTest, ValidateJoinsBothRulesInOrder) {
  Config empty = NewConfig();
  EXPECT_EQ(empty.Validate().Text(), "service server port unspecified\nno enumerations provided");

  Config no_files = NewConfig();
  no_files.server.port = 8080;
  EXPECT_EQ(no_files.Validate().Text(), "no enumerations provided");

  Config no_port = NewConfig();
  // One blank entry is enough, because Validate asks only whether the list is empty and does not
  // look into the entries.
  no_port.enumerations.files.push_back({});
  EXPECT_EQ(no_port.Validate().Text(), "service server port unspecified");

  // Copied from no_port for its one file entry, so only the port is left to set.
  Config ok = no_port;
  ok.server.port = 1;
  EXPECT_TRUE(ok.Validate().Ok());
}

TEST(ConfigTest, NewConfigIsEmpty) {
  Config c = NewConfig();
  EXPECT_EQ(c.server.port, 0);
  EXPECT_FALSE(c.metrics.has_value());
  EXPECT_FALSE(c.chain_monitoring_config.has_value());
  EXPECT_TRUE(c.features.cc_ethernet.empty());
  EXPECT_TRUE(c.datasets.empty());
  EXPECT_FALSE(c.quarantine.has_value());
}

// Letter case is ignored, but the whole text has to match: a leading blank or the short form y
// leaves the switch off.
TEST(ConfigTest, CCEthernetIsTrue) {
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"TRUE", true}, {"Yes", true},      {"yes", true},   {"", false},
      {"1", false},   {"on", false},  {"enabled", false}, {" yes", false}, {"y", false},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(CCEthernetValue(text).IsTrue(), want) << text;
  }
}

// Lookup ignores neither case nor blanks, and DRAX23 shows that the beginning of a listed name is
// not enough.
TEST(ConfigTest, SupportedTrainTypesAreExact) {
  for (const char* t : {"DRAX", "DRAX23M", "DRAXM23"})
    EXPECT_TRUE(kSupportedTrainTypes.contains(t));
  for (const char* t : {"drax", "DRAX 23M", "", "DRAX23"})
    EXPECT_FALSE(kSupportedTrainTypes.contains(t));
}

// OneFile serves the one text for every path.
class OneFile : public config_loader::FileSystem {
 public:
  explicit OneFile(std::string text) : text_(std::move(text)) {}
  // Ignores the path, so the c.yml passed to the loader in these tests is just a name and nothing
  // is read from disk.
  base::Result<std::string> ReadFile(const std::string&) const override { return text_; }

 private:
  std::string text_;
};

// The whole record as the service loads it: every section, the mapped variables and the ways
// cc_ethernet can be written.
TEST(ConfigTest, LoadsAFullConfiguration) {
  const std::string yaml = R"(
server: {port: 8080}
metrics: {chainmonitoring: true, prometheus: {port: 9090, enabled: true}}
logging:
  stdout_level: info
  log_files: [{filename: /tmp/x.log, level_filter: debug, size_limit_in_mb: 2}]
chainmonitoring: {service: tovri_vexa, flush_interval: 5s}
features: {cc_ethernet: yes}
amqp: {url: amqp://file, send_timeout: 3s, max_failures_until_reconnect: 4}
enumerations:
  base_directory: e
  files: [{name: m.yml, tovri_type: measurements, frequency: 1m}]
datasets: [{filepath: a.yml, pelkan_model: A}]
quarantine: {directory: /var/lib/tovri-vexa/quarantine, size_limit_in_mb: 64}
)";
  OneFile fs(yaml);
  Config c = NewConfig();
  // The amqp url is given three times: in the file, by AMQP_URL and by the prefixed variable.
  // AMQP_URL is expected to win.
  base::Error err = config_loader::LoadIntoWithEnvironment(
      c, "tovri_vexa", &fs, {"c.yml"}, NewCustomEnvToConfigMapping(),
      {"AMQP_URL=amqp://env", "TOVRI_VEXA__AMQP__URL=amqp://prefixed", "DATASETS_FILEPATH=/d.yml",
       "PROMETHEUS_METRICS_PORT=1"});
  // Stops the test here with the loader's message, as the checks below read optional sections and
  // list entries that a failed load may not have filled.
  ASSERT_TRUE(err.Ok()) << err.Text();
  EXPECT_EQ(c.server.port, 8080);
  ASSERT_TRUE(c.metrics && c.metrics->prometheus);
  // The file's port is expected to stay, although PROMETHEUS_METRICS_PORT=1 is among the
  // variables.
  EXPECT_EQ(c.metrics->prometheus->port, 9090);
  EXPECT_EQ(c.logging_config.log_files.at(0).size_limit, 2);
  EXPECT_EQ(c.chain_monitoring_config->flush_interval, std::chrono::seconds(5));
  // An unquoted yes arrives as text and switches the feature on, unlike the unquoted true further
  // down.
  EXPECT_TRUE(c.features.cc_ethernet.IsTrue());
  EXPECT_EQ(c.amqp.url, "amqp://env");
  EXPECT_EQ(c.amqp.max_failures_until_reconnect, 4);
  EXPECT_EQ(c.enumerations.files.at(0).frequency, std::chrono::minutes(1));
  ASSERT_EQ(c.datasets.size(), 1u);
  // DATASETS_FILEPATH beats the file's a.yml, and the model A from the same file entry does not
  // survive it.
  EXPECT_EQ(c.datasets[0].filepath, "/d.yml");
  EXPECT_EQ(c.datasets[0].pelkan_model, "");
  ASSERT_TRUE(c.quarantine.has_value());
  EXPECT_EQ(c.quarantine->directory, "/var/lib/tovri-vexa/quarantine");
  EXPECT_EQ(c.quarantine->size_limit_in_mb, 64);

  // A YAML boolean becomes the text 1, which does not switch the feature on; a quoted "true"
  // and the variable's text do.
  const std::pair<std::string, bool> switches[] = {
      {"features: {cc_ethernet: true}", false},
      {"features: {cc_ethernet: \"true\"}", true},
      {"features: {cc_ethernet: TRUE}", false},
  };
  for (const auto& [text, want] : switches) {
    OneFile f(text);
    // A new record for each row, so that a switch set by one row cannot carry over to the next.
    Config sc = NewConfig();
    ASSERT_TRUE(config_loader::LoadIntoWithEnvironment(sc, "tovri_vexa", &f, {"c.yml"},
                                                       NewCustomEnvToConfigMapping(), {})
                    .Ok());
    EXPECT_EQ(sc.features.cc_ethernet.IsTrue(), want) << text;
  }
  OneFile f("");
  Config env_switch = NewConfig();
  // The file text sets no switch, so the variable alone has to turn the feature on.
  ASSERT_TRUE(config_loader::LoadIntoWithEnvironment(env_switch, "tovri_vexa", &f, {"c.yml"},
                                                     NewCustomEnvToConfigMapping(),
                                                     {"ZELK_FEATURE_CCETHERNET=true"})
                  .Ok());
  EXPECT_TRUE(env_switch.features.cc_ethernet.IsTrue());
}

// The quarantine is off without its section; its variables make the section appear, and win
// over the file.
TEST(ConfigTest, QuarantineSectionComesFromTheFileAndTheEnvironment) {
  struct Case {
    std::string yaml;
    std::vector<std::string> env;
    // std::nullopt means that the section must be absent after loading.
    std::optional<quarantine::Section> want;
  };
  // The last row shows that a variable overrides a single field: the size changes from 64 to 2
  // while the directory /q from the file stays.
  const Case cases[] = {
      {"server: {port: 8080}", {}, std::nullopt},
      {"quarantine: {directory: /q, size_limit_in_mb: 64}",
       {},
       quarantine::Section{.directory = "/q", .size_limit_in_mb = 64}},
      {"server: {port: 8080}",
       {"TOVRI_VEXA__QUARANTINE__DIRECTORY=/var/q", "TOVRI_VEXA__QUARANTINE__SIZE_LIMIT_IN_MB=8"},
       quarantine::Section{.directory = "/var/q", .size_limit_in_mb = 8}},
      {"quarantine: {directory: /q, size_limit_in_mb: 64}",
       {"TOVRI_VEXA__QUARANTINE__SIZE_LIMIT_IN_MB=2"},
       quarantine::Section{.directory = "/q", .size_limit_in_mb = 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.yaml);
    OneFile fs(c.yaml);
    Config cfg = NewConfig();
    base::Error err = config_loader::LoadIntoWithEnvironment(cfg, "tovri_vexa", &fs, {"c.yml"},
                                                             NewCustomEnvToConfigMapping(), c.env);
    ASSERT_TRUE(err.Ok()) << err.Text();
    // Presence has to agree before the fields are read; when both are absent, the row ends after
    // this check.
    ASSERT_EQ(cfg.quarantine.has_value(), c.want.has_value());
    if (!c.want) continue;
    EXPECT_EQ(cfg.quarantine->directory, c.want->directory);
    EXPECT_EQ(cfg.quarantine->size_limit_in_mb, c.want->size_limit_in_mb);
  }
}

}  // namespace
}  // namespace config

namespace config {
namespace {

// The example configuration that ./run.sh uses must load completely and pass validation.
TEST(ConfigTest, ExampleConfigurationLoads) {
  // The path is relative, so this test depends on the working directory: examples must lie two
  // levels above it. The values below repeat those of the example file, so the two have to be
  // changed together.
  Config c = NewConfig();
  base::Error err = config_loader::LoadIntoWithEnvironment(
      c, "tovri_vexa", nullptr, {"../../examples/config.yml"}, NewCustomEnvToConfigMapping(), {});
  ASSERT_TRUE(err.Ok()) << err.Text();
  EXPECT_TRUE(c.Validate().Ok());
  EXPECT_EQ(c.server.port, 8080);
  ASSERT_TRUE(c.metrics && c.metrics->prometheus);
  EXPECT_EQ(c.metrics->prometheus->port, 9090);
  EXPECT_EQ(c.logging_config.stdout_level, "info");
  ASSERT_TRUE(c.chain_monitoring_config.has_value());
  EXPECT_EQ(c.chain_monitoring_config->service, "tovri_vexa");
  EXPECT_FALSE(c.features.cc_ethernet.IsTrue());
  EXPECT_EQ(c.amqp.url, "amqp://127.0.0.1:5672");
  EXPECT_EQ(c.amqp.authentication, "SASL");
  // Kept as written in the file, not resolved against the place of the configuration file.
  EXPECT_EQ(c.enumerations.base_directory, "examples/enumerations");
  // An ASSERT, because the next line reads the second entry.
  ASSERT_EQ(c.enumerations.files.size(), 2u);
  EXPECT_EQ(c.enumerations.files[1].tovri_type, "counters");
  ASSERT_EQ(c.datasets.size(), 1u);
  EXPECT_EQ(c.datasets[0].pelkan_model, "PELKAN_A");
}

}  // namespace
}  // namespace config
