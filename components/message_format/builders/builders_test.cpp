/*
 * Builds message bodies through the chained builder calls and compares them with maps written out
 * by hand. Besides keys and values, the tests pin down what a builder holds after Build, since it
 * can be used again. Timestamps go in as time points and are expected back as UTC text with
 * milliseconds.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>

#include "components/message_format/builders/addresses.h"
#include "components/message_format/builders/counter_message_builder.h"
#include "components/message_format/builders/enumeration_builder.h"
#include "components/message_format/builders/event_message_builder.h"
#include "components/message_format/builders/gnss_builder.h"
#include "components/message_format/builders/measurement_message_builder.h"
#include "components/message_format/builders/open_event_message_builder.h"

namespace builders {
namespace {

using namespace std::chrono;
using dynamic::List;
using dynamic::Map;
using dynamic::Value;

// Single-digit fields and 10 ms show the zero padding: 7h becomes "07" and 10ms becomes ".010".
const sys_time<milliseconds> kAt = sys_days{2024y / March / 5} + 7h + 8min + 9s + 10ms;
constexpr const char* kAtText = "2024-03-05T07:08:09.010Z";

TEST(AddressesTest, CarryTheRollingStockNumber) {
  EXPECT_EQ(GetMeasurementsAddress("1234"), "pubsub/zelk/toshore/1234/tovri/measurements.v1");
  EXPECT_EQ(GetCountersAddress("1234"), "pubsub/zelk/toshore/1234/tovri/counters.v1");
  EXPECT_EQ(GetEventsAddress("1234"), "pubsub/zelk/toshore/1234/tovri/events.v1");
}

TEST(EnumerationBuilderTest, BuildsTheMeasurementsBodyAndEmptiesItself) {
  EnumerationBuilder builder = NewEnumerationBuilder();
  // The second identifier must replace the first, not add another "enumeration" entry.
  builder.WithEnumeration("old").WithEnumeration("enum-1").WithCreatedTimestamp(kAt);
  // The default-constructed Value must stay in the list as an element of its own.
  builder.WithMeasurements(List{Value(uint8_t{1}), Value()});
  const Map body = builder.Build();
  const Map want{{"enumeration", "enum-1"},
                 {"created", kAtText},
                 {"measurements", List{Value(uint8_t{1}), Value()}}};
  EXPECT_EQ(body, want);
  EXPECT_TRUE(builder.Build().empty());

  MeasurementMessageBuilder message = NewMeasurementMessageBuilder();
  // The body is wrapped in a list, even when there is just one.
  EXPECT_EQ(message.AddEnumeration(body).Build(), List{Value(body)});
  EXPECT_TRUE(message.Build().empty());
}

TEST(CounterMessageBuilderTest, BuildsTheCountersBody) {
  CounterMessageBuilder builder = NewCounterMessageBuilder();
  // The chain runs on a named builder, so the second Build below looks at the same object and must
  // find it empty.
  const Map body = builder.WithEnumeration("counters-1")
                       .WithCreatedTimestamp(kAt)
                       .WithCountersList(List{Value(uint32_t{7})})
                       .Build();
  const Map want{
      {"enumeration", "counters-1"}, {"created", kAtText}, {"counters", List{Value(uint32_t{7})}}};
  EXPECT_EQ(body, want);
  EXPECT_TRUE(builder.Build().empty());
}

TEST(EventMessageBuilderTest, BuildsTheEventBodyWithPosition) {
  Map gnss =
      NewGNSSBuilder().WithLatitude(52.1f).WithLongitude(4.25f).WithMeasuredTimestamp(kAt).Build();
  EventMessageBuilder builder = NewEventMessageBuilder();
  // The three times are 1 ms apart, so a value stored under the wrong key would show. The empty
  // category must still appear in the body.
  const Map body = builder.WithEventCode("E1")
                       .WithReportedBy("VEXA")
                       .WithCategory("")
                       .WithOpenedTimestamp(kAt)
                       .WithCreatedTimestamp(kAt + 1ms)
                       .WithClosedTimestamp(kAt + 2ms)
                       .WithGNSS(gnss)
                       .Build();
  // 52.1 has no exact binary form; using a float literal on both sides keeps rounding out of the
  // comparison.
  const Map want_gnss{{"latitude", 52.1f}, {"longitude", 4.25f}, {"measured", kAtText}};
  const Map want{{"code", "E1"},
                 {"reported_by", "VEXA"},
                 {"category", ""},
                 {"opened", kAtText},
                 {"created", "2024-03-05T07:08:09.011Z"},
                 {"closed", "2024-03-05T07:08:09.012Z"},
                 {"gnss", want_gnss}};
  EXPECT_EQ(body, want);
  EXPECT_TRUE(builder.Build().empty());
}

// Five additions give three entries, and the last addition for a code decides. "A" first has a
// start and is then added without one, so its "opened" goes; "B" is first added without a start
// and then gains one.
TEST(OpenEventMessageBuilderTest, KeepsOneEntryPerCodeWithItsLastStart) {
  OpenEventMessageBuilder builder = NewOpenEventMessageBuilder();
  const Map body = builder.WithCreatedTimestamp(kAt)
                       .WithReportedBy("device-7")
                       .AddOpenEvent("A", kAt)
                       .AddOpenEventCode("B")
                       .AddOpenEventCode("A")
                       .AddOpenEvent("B", kAt + 1ms)
                       .AddOpenEventCode("C")
                       .Build();
  // Stops the test here if the size is wrong, as the lines below index the entries.
  ASSERT_EQ(body.size(), 3u);
  EXPECT_EQ(body[0], (std::pair<Value, Value>{"created", kAtText}));
  EXPECT_EQ(body[1], (std::pair<Value, Value>{"reported_by", "device-7"}));
  EXPECT_EQ(body[2].first, Value("events"));
  // The order of the codes within the list is left open.
  EXPECT_THAT(*body[2].second.Get<List>(),
              testing::UnorderedElementsAre(
                  Value(Map{{"code", "A"}}),
                  Value(Map{{"code", "B"}, {"opened", "2024-03-05T07:08:09.011Z"}}),
                  Value(Map{{"code", "C"}})));

  // Unlike the other builders here, an emptied one still yields "events", with an empty list.
  const Map empty = builder.Build();
  EXPECT_EQ(empty, (Map{{"events", List{}}}));
}

}  // namespace
}  // namespace builders
