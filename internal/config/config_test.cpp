#include "internal/config/config.h"

#include <gtest/gtest.h>

#include "components/config_loader/loader.h"
#include "internal/config/env_mapping.h"

namespace config {
namespace {

TEST(ConfigTest, ValidateJoinsBothRulesInOrder) {
  Config empty = NewConfig();
  EXPECT_EQ(empty.Validate().Text(), "service server port unspecified\nno enumerations provided");

  Config no_files = NewConfig();
  no_files.Server.Port = 8080;
  EXPECT_EQ(no_files.Validate().Text(), "no enumerations provided");

  Config no_port = NewConfig();
  no_port.Enumerations.Files.push_back({});
  EXPECT_EQ(no_port.Validate().Text(), "service server port unspecified");

  Config ok = no_port;
  ok.Server.Port = 1;
  EXPECT_TRUE(ok.Validate().Ok());
}

TEST(ConfigTest, NewConfigIsEmpty) {
  Config c = NewConfig();
  EXPECT_EQ(c.Server.Port, 0);
  EXPECT_FALSE(c.Metrics.has_value());
  EXPECT_FALSE(c.ChainMonitoringConfig.has_value());
  EXPECT_TRUE(c.Features.CCEthernet.empty());
  EXPECT_TRUE(c.Datasets.empty());
}

TEST(ConfigTest, CCEthernetIsTrue) {
  const std::pair<const char*, bool> cases[] = {
      {"true", true}, {"TRUE", true}, {"Yes", true},      {"yes", true},   {"", false},
      {"1", false},   {"on", false},  {"enabled", false}, {" yes", false}, {"y", false},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(CCEthernetValue(text).IsTrue(), want) << text;
  }
}

TEST(ConfigTest, SupportedTrainTypesAreExact) {
  for (const char* t : {"DRAX", "DRAX23M", "DRAXM23"}) EXPECT_TRUE(SupportedTrainTypes.contains(t));
  for (const char* t : {"drax", "DRAX 23M", "", "DRAX23"})
    EXPECT_FALSE(SupportedTrainTypes.contains(t));
}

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
)";
  class OneFile : public config_loader::FileSystem {
   public:
    explicit OneFile(std::string text) : text_(std::move(text)) {}
    base::Result<std::string> ReadFile(const std::string&) const override { return text_; }

   private:
    std::string text_;
  } fs(yaml);
  Config c = NewConfig();
  base::Error err = config_loader::LoadIntoWithEnvironment(
      c, "tovri_vexa", &fs, {"c.yml"}, NewCustomEnvToConfigMapping(),
      {"AMQP_URL=amqp://env", "TOVRI_VEXA__AMQP__URL=amqp://prefixed", "DATASETS_FILEPATH=/d.yml",
       "PROMETHEUS_METRICS_PORT=1"});
  ASSERT_TRUE(err.Ok()) << err.Text();
  EXPECT_EQ(c.Server.Port, 8080);
  ASSERT_TRUE(c.Metrics && c.Metrics->Prometheus);
  EXPECT_EQ(c.Metrics->Prometheus->Port, 9090);
  EXPECT_EQ(c.LoggingConfig.LogFiles.at(0).SizeLimit, 2);
  EXPECT_EQ(c.ChainMonitoringConfig->FlushInterval, std::chrono::seconds(5));
  EXPECT_TRUE(c.Features.CCEthernet.IsTrue());
  EXPECT_EQ(c.AMQP.Url, "amqp://env");
  EXPECT_EQ(c.AMQP.MaxFailuresUntilReconnect, 4);
  EXPECT_EQ(c.Enumerations.Files.at(0).Frequency, std::chrono::minutes(1));
  ASSERT_EQ(c.Datasets.size(), 1u);
  EXPECT_EQ(c.Datasets[0].Filepath, "/d.yml");
  EXPECT_EQ(c.Datasets[0].PelkanModel, "");

  // A YAML boolean becomes the text 1, which does not switch the feature on; a quoted "true"
  // and the variable's text do.
  const std::pair<std::string, bool> switches[] = {
      {"features: {cc_ethernet: true}", false},
      {"features: {cc_ethernet: \"true\"}", true},
      {"features: {cc_ethernet: TRUE}", false},
  };
  for (const auto& [text, want] : switches) {
    OneFile f(text);
    Config sc = NewConfig();
    ASSERT_TRUE(config_loader::LoadIntoWithEnvironment(sc, "tovri_vexa", &f, {"c.yml"},
                                                       NewCustomEnvToConfigMapping(), {})
                    .Ok());
    EXPECT_EQ(sc.Features.CCEthernet.IsTrue(), want) << text;
  }
  OneFile f("");
  Config env_switch = NewConfig();
  ASSERT_TRUE(config_loader::LoadIntoWithEnvironment(env_switch, "tovri_vexa", &f, {"c.yml"},
                                                     NewCustomEnvToConfigMapping(),
                                                     {"ZELK_FEATURE_CCETHERNET=true"})
                  .Ok());
  EXPECT_TRUE(env_switch.Features.CCEthernet.IsTrue());
}

}  // namespace
}  // namespace config

namespace config {
namespace {

// The example configuration that ./run.sh uses must load completely and pass validation.
TEST(ConfigTest, ExampleConfigurationLoads) {
  Config c = NewConfig();
  base::Error err = config_loader::LoadIntoWithEnvironment(
      c, "tovri_vexa", nullptr, {"../../examples/config.yml"}, NewCustomEnvToConfigMapping(), {});
  ASSERT_TRUE(err.Ok()) << err.Text();
  EXPECT_TRUE(c.Validate().Ok());
  EXPECT_EQ(c.Server.Port, 8080);
  ASSERT_TRUE(c.Metrics && c.Metrics->Prometheus);
  EXPECT_EQ(c.Metrics->Prometheus->Port, 9090);
  EXPECT_EQ(c.LoggingConfig.StdoutLevel, "info");
  ASSERT_TRUE(c.ChainMonitoringConfig.has_value());
  EXPECT_EQ(c.ChainMonitoringConfig->Service, "tovri_vexa");
  EXPECT_FALSE(c.Features.CCEthernet.IsTrue());
  EXPECT_EQ(c.AMQP.Url, "amqp://127.0.0.1:5672");
  EXPECT_EQ(c.AMQP.Authentication, "SASL");
  EXPECT_EQ(c.Enumerations.BaseDirectory, "examples/enumerations");
  ASSERT_EQ(c.Enumerations.Files.size(), 2u);
  EXPECT_EQ(c.Enumerations.Files[1].TovriType, "counters");
  ASSERT_EQ(c.Datasets.size(), 1u);
  EXPECT_EQ(c.Datasets[0].PelkanModel, "PELKAN_A");
}

}  // namespace
}  // namespace config
