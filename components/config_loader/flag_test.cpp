#include "components/config_loader/flag.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>

namespace config_loader {
namespace {

using ::testing::HasSubstr;

struct FlagCase {
  std::vector<std::string> args;  // after the program name
  std::string path;
  std::optional<int> exit_status;
  std::string diag;  // a part of what is written to standard error
};

TEST(ConfigFlagTest, ParsesTheUsualOptionSyntax) {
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
    std::ostringstream diag;
    ConfigFlag got = parseConfigFlag(args, "tovri_vexa", diag);
    SCOPED_TRACE(::testing::PrintToString(c.args));
    EXPECT_EQ(got.exit_status, c.exit_status);
    if (!c.exit_status) {
      EXPECT_EQ(got.path, c.path);
    }
    if (c.diag.empty()) {
      EXPECT_EQ(diag.str(), "");
    } else {
      EXPECT_THAT(diag.str(), HasSubstr(c.diag));
    }
  }
}

TEST(ConfigFlagTest, ReadsTheSetCommandLine) {
  SetCommandLine({"prog", "-config", "/tmp/set.yml"});
  EXPECT_EQ(getConfigFilePathFromFlag("svc"), "/tmp/set.yml");
  SetCommandLine({"prog"});
  EXPECT_EQ(getConfigFilePathFromFlag("svc"), "/etc/zelk/svc.yml");
}

TEST(ConfigFlagDeathTest, HelpExitsZeroAndMalformedExitsTwo) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        SetCommandLine({"prog", "-help"});
        getConfigFilePathFromFlag("svc");
      },
      ::testing::ExitedWithCode(0), "Usage of prog:");
  EXPECT_EXIT(
      {
        SetCommandLine({"prog", "-nope"});
        getConfigFilePathFromFlag("svc");
      },
      ::testing::ExitedWithCode(2), "flag provided but not defined: -nope");
}

}  // namespace
}  // namespace config_loader
