/*
 * Exercises the counters service against a fake shore whose connection keeps what was sent and
 * whose recorder keeps the outcomes. The tests look at the wire form of a message, at sending
 * nothing for empty or unusable input, and at carrying on after a failed file. The last one runs
 * HandleCounters and StartCounters side by side on equal inputs and compares errors, sends and
 * recorded labels, so a change to one path that the other lacks shows up there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "components/amqp_connection/testing/envelope.h"
#include "components/amqp_connection/testing/fake_connection.h"
#include "components/amqp_connection/testing/from_amqp_value.h"
#include "components/message_format/enumeration_files/testing/enumeration.h"
#include "internal/counters/service_impl.h"
#include "internal/shore/testing/fake_shore.h"

namespace counters {
namespace {

using amqp_connection::CreatedText;
using amqp_connection::FromAMQPScalar;
using amqp_connection::FromAMQPValue;
using amqp_connection::HasEnvelope;
using amqp_connection::WireCopy;
using dynamic::List;
using dynamic::Map;
using dynamic::Value;

using enumeration_files::Enumeration;
using enumeration_files::Field;

// conn_ refers into shore_ and so must be declared after it. The test framework builds a new
// fixture for each test, so sends recorded by one are not seen by another.
class CountersServiceTest : public testing::Test {
 protected:
  shore::FakeShore shore_;
  amqp_connection::FakeConnection& conn_ = shore_.connection;
  base::Context ctx_ = base::Context::Background();
};

// Labels are the outcomes that the shore's recorder counted, in order.
std::vector<std::string> Labels(const shore::FakeShore& shore) {
  std::vector<std::string> labels;
  for (const auto& send : shore.recorder.Sends()) labels.push_back(send.label);
  return labels;
}

TEST_F(CountersServiceTest, SendsTheNamedCountersInFileOrder) {
  // Uses its own shore because the number appears in both the address and the designation checked
  // below.
  shore::FakeShore shore("815");
  ServiceImpl service =
      NewService(shore.sender,
                 {Enumeration("counters-1", {{"b", "uint"}, {"missing", "uint"}, {"a", "ulong"}})});
  // The map sorts "a" before "b", so finding b's value first in the body shows that the file sets
  // the order. 4294967295 is the largest uint32_t, and the negative sequence number shows that the
  // sign is kept. "unnamed" is in no field and must not appear.
  ASSERT_TRUE(
      service.HandleCounters(ctx_, -7, {{"a", 1}, {"b", 4294967295u}, {"unnamed", 3}}).Ok());

  const auto sent = shore.connection.Sent();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_TRUE(HasEnvelope(sent[0], {.link = "quba-tovri-vexa-counters",
                                    .address = "pubsub/zelk/toshore/815/tovri/counters.v1",
                                    .durability = amqp_connection::Durability::kUnsettledState,
                                    .ttl = std::chrono::hours(3),
                                    .durable = false,
                                    .properties = {{"x-generated-by", "tovri_vexa"},
                                                   {"sequence", int64_t{-7}},
                                                   {"designation", uint16_t{815}}}}));

  // The creation time comes from the clock, so the expected body takes it from the message itself;
  // the rest can then be compared exactly. The expected list follows the fields b, missing, a.
  const proton::message m = WireCopy(sent[0].message);
  // A uint32 counter does not widen into a "ulong" field: null, and the rest is sent.
  const Map body{{"enumeration", "counters-1"},
                 {"created", CreatedText(m)},
                 {"counters", List{uint32_t{4294967295u}, Value(), Value()}}};
  EXPECT_EQ(FromAMQPValue(m.body()), Value(List{body}));
}

TEST_F(CountersServiceTest, SendsNothingWithoutCounters) {
  ServiceImpl service = NewService(shore_.sender, {Enumeration("e", {{"a", "uint"}})});
  EXPECT_TRUE(service.HandleCounters(ctx_, 1, {}).Ok());
  EXPECT_TRUE(conn_.Sent().empty());
}

// Three files with three outcomes: the first is refused by the connection, the second has no
// convertible field, the third goes through.
TEST_F(CountersServiceTest, GoesOnAfterAFailedFileAndJoinsTheErrors) {
  ServiceImpl service = NewService(shore_.sender, {Enumeration("first", {{"a", "uint"}}),
                                                   Enumeration("untypable", {{"a", "byte"}}),
                                                   Enumeration("third", {{"a", "uint"}})});
  // Queued once, so it meets the first send and leaves the third alone.
  conn_.QueueSendError(amqp_connection::ErrDestroyed);
  base::Error err = service.HandleCounters(ctx_, 12, {{"a", 5}});

  EXPECT_TRUE(base::Is(err, amqp_connection::ErrDestroyed));
  // The leading newline shows that the conversion error follows another error in the joined text.
  EXPECT_THAT(err.Text(), testing::HasSubstr("\nfailed to convert all counters to AMQP payload: "));
  const auto sent = conn_.Sent();
  // Two, not three: the refused first send is among them, while the second file never got as far
  // as the connection.
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& s : sent) {
    EXPECT_EQ(FromAMQPScalar(s.message.properties().get("sequence")), Value(int64_t{12}));
  }
  // Index 1 is therefore the third file, and the first entry of its body map names the
  // enumeration.
  const Value third = FromAMQPValue(WireCopy(sent[1].message).body());
  EXPECT_EQ((*third.Get<List>())[0].Get<Map>()->at(0).second, Value("third"));
  // Each file's send is counted, the one that was never sent too.
  EXPECT_EQ(Labels(shore_), (std::vector<std::string>{"sent_nok", "sent_nok", "sent_ok"}));
}

TEST_F(CountersServiceTest, SendsNothingWithARollingStockNumberThatIsNoUnsignedShort) {
  // 65535 is the largest value accepted, so "65536" is one too many; "+1" has a sign and "x" is no
  // number.
  for (const char* number : {"65536", "+1", "x"}) {
    shore::FakeShore shore(number);
    ServiceImpl service = NewService(shore.sender, {Enumeration("e", {{"a", "uint"}})});
    // An error converts to true, so this expects a failure.
    EXPECT_TRUE(service.HandleCounters(ctx_, 1, {{"a", 1}})) << number;
    EXPECT_TRUE(shore.connection.Sent().empty()) << number;
  }
}

// Starting counters without blocking ends as handling them does: same outcome, same sends.
TEST_F(CountersServiceTest, StartingEndsAsHandling) {
  struct Case {
    std::string name;
    std::string rsu;
    std::vector<Field> fields;
    Counters counters;
    base::Error send_err;
  };
  // Wraps ErrSend in a longer text, so the comparison below also covers finding it inside a
  // wrapped and joined error.
  const base::Error send_err =
      base::Errorf("{}: {}", amqp_connection::ErrSend, base::Error::New("link detached"));
  // "sent" also covers a partial conversion, because its "ulong" field does not take a uint32_t
  // counter. The last two cases fail without any error from the connection, which is why their
  // send_err is empty.
  const std::vector<Case> cases = {
      {"sent", "1", {{"a", "uint"}, {"b", "ulong"}}, {{"a", 1}, {"b", 2}}, {}},
      {"send fails", "1", {{"a", "uint"}}, {{"a", 1}}, send_err},
      {"no counters", "1", {{"a", "uint"}}, {}, {}},
      {"no field typed", "1", {{"a", "byte"}}, {{"a", 1}}, {}},
      {"designation too large", "65536", {{"a", "uint"}}, {{"a", 1}}, {}},
  };
  for (const Case& c : cases) {
    // Each path gets its own shore with the same number and the same send error, so that the
    // records can be compared without mixing.
    shore::FakeShore handled_shore(c.rsu);
    shore::FakeShore started_shore(c.rsu);
    handled_shore.connection.SetSendError(c.send_err);
    started_shore.connection.SetSendError(c.send_err);
    ServiceImpl handled = NewService(handled_shore.sender, {Enumeration("e", c.fields)});
    ServiceImpl started = NewService(started_shore.sender, {Enumeration("e", c.fields)});
    base::Error want = handled.HandleCounters(ctx_, 5, c.counters);
    // Collected in a vector so that a missing or repeated callback shows as a wrong size. The
    // check follows directly on StartCounters, so it relies on the fake calling back before that
    // returns.
    std::vector<base::Error> got;
    ASSERT_TRUE(started.StartCounters(ctx_, 5, c.counters, [&](const base::Error& err) {
      got.push_back(err);
    })) << c.name;
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].Text(), want.Text()) << c.name;
    // Equal texts alone would not prove that the error can still be tested for ErrSend.
    EXPECT_EQ(base::Is(got[0], amqp_connection::ErrSend), base::Is(want, amqp_connection::ErrSend))
        << c.name;
    EXPECT_TRUE(amqp_connection::SameSends(started_shore.connection.Sent(),
                                           handled_shore.connection.Sent()))
        << c.name;
    EXPECT_EQ(Labels(started_shore), Labels(handled_shore)) << c.name;
  }
  // Several enumeration files are sent the blocking way: nothing starts.
  ServiceImpl two =
      NewService(shore_.sender, {Enumeration("a", {{"a", "uint"}}), Enumeration("b", {})});
  // The callback itself fails the test, because a false result must leave it uncalled.
  EXPECT_FALSE(two.StartCounters(ctx_, 1, {{"a", 1}},
                                 [](const base::Error&) { ADD_FAILURE() << "called"; }));
  EXPECT_TRUE(conn_.Sent().empty());
}

}  // namespace
}  // namespace counters
