/*
 * Drives Check and NewConfig through tables of settings and compares the whole error text, so
 * wording, order and line breaks are part of what is tested. An empty expected text marks settings
 * that must be accepted.
 */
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
  // The sizes at the edge are here: 1 passes, 0 does not. The last case fails on both counts and
  // fixes the order, directory before size.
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
    // Names the failing row in the output, as all rows share the same assertion.
    SCOPED_TRACE(c.config.directory + " " + std::to_string(c.config.size_limit));
    EXPECT_EQ(Check(c.config).Text(), c.error);
  }
}

// The section as written: the size limit in MiB, within bounds that keep its bytes far from
// overflowing, and every reason at once.
TEST(NewConfigTest, TurnsTheSectionIntoBytesOrGivesEveryReason) {
  struct Case {
    Section section;
    int64_t bytes;      // when usable
    std::string error;  // the whole text, one reason per line; empty when usable
  };
  const std::string too_large =
      "quarantine size_limit_in_mb must be more than 0 and at most 1048576: ";
  // 1048576 is the largest accepted value and gives 2^40 bytes, while 1048577 is refused. 2^44 MB
  // would be 2^44 * 2^20 = 2^64 bytes, beyond an int64_t, so it must be refused before it is
  // multiplied.
  const Case cases[] = {
      {{.directory = "/var/lib/tovri-vexa/quarantine", .size_limit_in_mb = 64}, 64 << 20, ""},
      {{.directory = "/q", .size_limit_in_mb = 1}, 1 << 20, ""},
      {{.directory = "/q", .size_limit_in_mb = 1048576}, int64_t{1} << 40, ""},
      {{.directory = "/q", .size_limit_in_mb = 0}, 0, too_large + "0"},
      {{.directory = "/q", .size_limit_in_mb = -1}, 0, too_large + "-1"},
      {{.directory = "/q", .size_limit_in_mb = 1048577}, 0, too_large + "1048577"},
      // Bytes that would overflow.
      {{.directory = "/q", .size_limit_in_mb = int64_t{1} << 44}, 0, too_large + "17592186044416"},
      {{.directory = "", .size_limit_in_mb = 64}, 0, "quarantine directory unspecified"},
      {{.directory = "var/q", .size_limit_in_mb = 64},
       0,
       "quarantine directory is not an absolute path: var/q"},
      {{.directory = "", .size_limit_in_mb = 0},
       0,
       "quarantine directory unspecified\n" + too_large + "0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.section.directory + " " + std::to_string(c.section.size_limit_in_mb));
    auto config = NewConfig(c.section);
    if (c.error.empty()) {
      // Stops here on an error, since the lines below read the configuration.
      ASSERT_TRUE(config.has_value()) << config.error().Text();
      EXPECT_EQ(config->directory, c.section.directory);
      EXPECT_EQ(config->size_limit, c.bytes);
      // What NewConfig accepts must pass Check too, which ties the two sets of rules together.
      EXPECT_TRUE(Check(*config).Ok());
    } else {
      ASSERT_FALSE(config.has_value());
      EXPECT_EQ(config.error().Text(), c.error);
    }
  }
}

}  // namespace
}  // namespace quarantine
