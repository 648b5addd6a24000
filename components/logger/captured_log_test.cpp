/*
 * Logs through a CapturedLog that admits kDebug, reads the entries back in several ways, and
 * checks after its scope that kDebug is off again.
 */
#include "components/logger/testing/captured_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <thread>

#include "components/logger/logger.h"

namespace logger {
namespace {

using testing::ElementsAre;

TEST(CapturedLogTest, KeepsEntriesOfItsLevelFromEveryThreadAndRestoresTheDefaults) {
  {
    CapturedLog log(Level::kDebug);
    Debug("kept", {{"error", "boom"}, {"count", 3}});
    Trace("below the level");
    // The join makes the second entry arrive before the reads below and fixes the order they
    // expect.
    std::jthread([] { Warning("from another thread"); }).join();

    EXPECT_THAT(log.Lines(), ElementsAre("debug: kept", "warning: from another thread"));
    EXPECT_THAT(log.Messages(Level::kWarning), ElementsAre("from another thread"));
    const std::vector<Entry> debug = log.Entries(Level::kDebug);
    ASSERT_EQ(debug.size(), 1u);
    EXPECT_EQ(FieldText(debug[0], "error"), "boom");
    EXPECT_EQ(FieldText(debug[0], "count"), "");  // not a text
    EXPECT_EQ(FieldText(debug[0], "missing"), "");

    // Take hands over both entries and leaves none, so it has to follow the other reads.
    EXPECT_EQ(log.Take().size(), 2u);
    EXPECT_TRUE(log.Entries().empty());
  }
  EXPECT_TRUE(Enabled(Level::kInfo));
  EXPECT_FALSE(Enabled(Level::kDebug));
}

}  // namespace
}  // namespace logger
