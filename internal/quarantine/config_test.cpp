#include "internal/quarantine/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace quarantine {
namespace {

TEST(CheckTest, RefusesWhatCannotBeUsed) {
  struct Case {
    Config config;
    std::string error;  // the whole text, one reason per line; empty when usable
  };
  const Case cases[] = {
      {{.directory = "/var/lib/tovri-vexa/quarantine", .size_limit = 64 << 20}, ""},
      {{.directory = "/q", .size_limit = 1}, ""},
      {{.directory = "", .size_limit = 1}, "quarantine directory unspecified"},
      {{.directory = "quarantine", .size_limit = 1},
       "quarantine directory is not an absolute path: quarantine"},
      {{.directory = "/q", .size_limit = 0}, "quarantine size limit must be more than 0 bytes: 0"},
      {{.directory = "/q", .size_limit = -5},
       "quarantine size limit must be more than 0 bytes: -5"},
      {{.directory = "", .size_limit = 0},
       "quarantine directory unspecified\nquarantine size limit must be more than 0 bytes: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.config.directory + " " + std::to_string(c.config.size_limit));
    EXPECT_EQ(Check(c.config).Text(), c.error);
  }
}

}  // namespace
}  // namespace quarantine
