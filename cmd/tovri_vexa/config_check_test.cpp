// Runs the built program with -check-config on the example configuration and checks how the
// "quarantine" section, set through the environment, decides the outcome.
#include "cmd/tovri_vexa/config_check.h"

#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "components/base/testing/child_process.h"

namespace tovri_vexa {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// Only a malformed section fails the check, with every reason in the fatal line; a directory
// that cannot be made or written is left to the service, which serves on without it.
TEST(ConfigCheckTest, QuarantineSectionFailsTheCheckOnlyWhenMalformed) {
  struct Case {
    std::vector<std::string> env;
    std::string error;  // in the fatal line; empty when the check passes
  };
  const Case cases[] = {
      {{}, ""},
      {{"TOVRI_VEXA__QUARANTINE__DIRECTORY=/var/lib/tovri-vexa/quarantine",
        "TOVRI_VEXA__QUARANTINE__SIZE_LIMIT_IN_MB=64"},
       ""},
      {{"TOVRI_VEXA__QUARANTINE__DIRECTORY=/proc/no/such/directory",
        "TOVRI_VEXA__QUARANTINE__SIZE_LIMIT_IN_MB=1"},
       ""},
      {{"TOVRI_VEXA__QUARANTINE__DIRECTORY=quarantine",
        "TOVRI_VEXA__QUARANTINE__SIZE_LIMIT_IN_MB=1048577"},
       R"(error="quarantine directory is not an absolute path: quarantine\nquarantine )"
       R"(size_limit_in_mb must be more than 0 and at most 1048576: 1048577")"},
      // The example's own directory, emptied.
      {{"TOVRI_VEXA__QUARANTINE__DIRECTORY=", "TOVRI_VEXA__QUARANTINE__SIZE_LIMIT_IN_MB=64"},
       R"(error="quarantine directory unspecified")"},
  };
  // The example configuration names its files relative to the project's root.
  const std::filesystem::path root = std::filesystem::current_path() / ".." / "..";
  for (const Case& c : cases) {
    SCOPED_TRACE(fmt::format("{}", c.env));
    std::vector<std::string> env = base::testing::SanitizerEnvironment();
    env.insert(env.end(), {"ZELK_RSU_TYPE=DRAX", "ZELK_RSU_NR=4711"});
    env.insert(env.end(), c.env.begin(), c.env.end());
    base::testing::ChildProcess process(
        {TOVRI_VEXA_BINARY, "-check-config", "-config", "examples/config.yml"}, std::move(env),
        root);
    ASSERT_TRUE(process.Started());
    const int status = process.Wait(std::chrono::seconds(60));
    const std::string output = process.Output();
    if (c.error.empty()) {
      EXPECT_EQ(status, 0) << output;
      EXPECT_THAT(output, HasSubstr("configuration examples/config.yml is valid"));
      continue;
    }
    EXPECT_EQ(status, 1) << output;
    EXPECT_THAT(output, HasSubstr(R"(level=fatal msg="invalid quarantine configuration")"));
    EXPECT_THAT(output, HasSubstr(c.error));
    EXPECT_THAT(output, Not(HasSubstr("is valid")));
  }
  EXPECT_FALSE(std::filesystem::exists(root / "quarantine"));
}

}  // namespace
}  // namespace tovri_vexa
