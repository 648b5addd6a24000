/*
 * Runs the "config" option parser over tables of command lines and checks either the resulting
 * path or the usage text with its exit status. The first test hands the arguments straight to
 * ParseConfigFlag. The second stores them with SetCommandLine and reads them back through
 * GetConfigFilePathFromFlag, so the set must come before the get in each round.
 */
#include "components/config_loader/flag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace config_loader {
namespace {

using ::testing::HasSubstr;

struct FlagCase {
  std::vector<std::string> args;  // after the program name
  std::string path;
  // Empty means that parsing succeeds and path is compared. When it is set, path is not checked
  // and the usage must carry this status: 0 for a help request, 2 for a malformed line.
  std::optional<int> exit_status;
  std::string usage;  // a part of the usage text
};

TEST(ConfigFlagTest, ParsesTheUsualOptionSyntax) {
  // Must match the default that the parser derives from the service name "tovri_vexa" passed
  // below.
  const std::string def = "/etc/zelk/tovri_vexa.yml";
  const FlagCase cases[] = {
      {{}, def, {}, ""},
      {{"-config", "/tmp/x.yml"}, "/tmp/x.yml", {}, ""},
      {{"--config", "/tmp/x.yml"}, "/tmp/x.yml", {}, ""},
      {{"-config=/tmp/x.yml"}, "/tmp/x.yml", {}, ""},
      {{"--config=/tmp/a=b.yml"}, "/tmp/a=b.yml", {}, ""},
      {{"-config="}, "", {}, ""},
      {{"-config", "a", "-config", "b"}, "b", {}, ""},
      {{"-config", "-other"}, "-other", {}, ""},  // the value is taken whatever it looks like
      {{"positional", "-config", "x"}, def, {}, ""},
      {{"--", "-config", "x"}, def, {}, ""},
      {{"-", "-config", "x"}, def, {}, ""},
      {{"-h"}, def, 0, "Usage of prog:"},
      {{"--help"}, def, 0, "path to the configuration file (default \"" + def + "\")"},
      {{"-help=1"}, def, 0, "Usage of prog:"},
      {{"-x"}, def, 2, "flag provided but not defined: -x\nUsage of prog:"},
      {{"-config", "a", "--verbose"}, "a", 2, "flag provided but not defined: -verbose"},
      {{"-config"}, def, 2, "flag needs an argument: -config\nUsage of prog:"},
      {{"---config", "x"}, def, 2, "bad flag syntax: ---config"},
      {{"-=x"}, def, 2, "bad flag syntax: -=x"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args{"prog"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    ConfigFlag got = ParseConfigFlag(args, "tovri_vexa");
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // Stops the test on a mismatch, because the branch below dereferences c.exit_status whenever a
    // usage is present.
    ASSERT_EQ(got.usage.has_value(), c.exit_status.has_value());
    if (got.usage) {
      EXPECT_EQ(got.usage->exit_status, *c.exit_status);
      EXPECT_THAT(got.usage->text, HasSubstr(c.usage));
    } else {
      EXPECT_EQ(got.path, c.path);
    }
  }
}

TEST(ConfigFlagTest, ReadsTheSetCommandLine) {
  struct Case {
    std::vector<std::string> args;
    std::string path;
    std::optional<int> exit_status;
  };
  const Case cases[] = {
      {{"prog", "-config", "/tmp/set.yml"}, "/tmp/set.yml", {}},
      {{"prog"}, "/etc/zelk/svc.yml", {}},
      {{"prog", "-help"}, "", 0},
      {{"prog", "-nope"}, "", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // The stored command line outlives the round, so each case sets its own before the lookup.
    SetCommandLine(c.args);
    ConfigFlag got = GetConfigFilePathFromFlag("svc");
    ASSERT_EQ(got.usage.has_value(), c.exit_status.has_value());
    if (got.usage) {
      EXPECT_EQ(got.usage->exit_status, *c.exit_status);
      EXPECT_THAT(got.usage->text, HasSubstr("Usage of prog:"));
    } else {
      EXPECT_EQ(got.path, c.path);
    }
  }
}

}  // namespace
}  // namespace config_loader
