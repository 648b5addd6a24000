/*
 * Runs the measurements service against real dataset files and a fake link to shore, then checks
 * the recorded messages, returned errors and log lines. Two sets of dataset files feed the tests:
 * M1 has one item per byte of kData, and M2 has names that several items share. Tests build a
 * service from enumeration files, pass it Base64 sets and read the body back as a list holding one
 * map, whose entries are the enumeration, the creation time and the measurements, in that order.
 * The non-blocking entry is tested by comparing it with the blocking one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "components/amqp_connection/testing/envelope.h"
#include "components/amqp_connection/testing/fake_connection.h"
#include "components/amqp_connection/testing/from_amqp_value.h"
#include "components/logger/testing/captured_log.h"
#include "components/message_format/enumeration_files/testing/enumeration.h"
#include "internal/config/datasets/testing/item_builder.h"
#include "internal/measurements/service_impl.h"
#include "internal/shore/testing/fake_shore.h"

namespace measurements {
namespace {

using amqp_connection::CreatedText;
using amqp_connection::FromAMQPScalar;
using amqp_connection::FromAMQPValue;
using amqp_connection::HasEnvelope;
using amqp_connection::WireCopy;
using datasets::ItemBuilder;
using dynamic::List;
using dynamic::Map;
using dynamic::Value;

// Bytes of kData: 0x80 0x01 0x80 0xFF 0x00, with a line break inside.
constexpr const char* kData = "gAGA\r\n/wA=";

// Model M1. DS1 reads the five bytes of kData, one item each: scaled at 0, flag at 1, percent at
// 2, raw at 3 and small at 4. DS2 has a single item that depends on a validity bit.
datasets::DatasetFiles ModelFiles() {
  datasets::DatasetItem scaled = ItemBuilder("scaled", "INTEGER8").At(0);
  scaled.conversion_factor = "(x - y) / z";  // max_value takes the place of the expression
  // Byte 0 is 0x80, which is -128 as a signed number. The span from offset to maximum is 100 -
  // (-40) = 140, and -128 * 140 / 127 - 40 = -181.10, expected as "-181.1" with one decimal place.
  scaled.max_value = 100;
  scaled.offset = -40;
  scaled.decimal_places = 1;
  datasets::DatasetItem percent = ItemBuilder("percent", "UNSIGNED8").At(2);
  // Byte 2 is 0x80 again, here unsigned: 128 * 500 / 255 = 250.98 with two decimal places.
  percent.conversion_factor = "(500 - 0) / 255";
  percent.decimal_places = 2;
  datasets::DatasetItem small = ItemBuilder("small", "INTEGER8").At(4);
  small.conversion_factor = "(100 - 0) / 127";
  // Byte 4 is 0, so only the offset remains: 0 * 100 / 127 - 0.3 = -0.3. Without decimal places
  // this is expected as "-0", the sign kept.
  small.offset = -0.3f;
  datasets::DatasetItem flag = ItemBuilder("flag", "BOOLEAN").At(1);
  datasets::DatasetItem valid = ItemBuilder("valid", "UNSIGNED8").At(0);
  valid.valid_byte_offset = 0;  // clear in the test data of DS2
  valid.valid_bit_offset = 0;

  datasets::DatasetFile file;
  file.datasets["DS1"] = {scaled, flag, percent, ItemBuilder("raw", "INTEGER8").At(3), small};
  file.datasets["DS2"] = {valid};
  return {{"M1", file}};
}

using enumeration_files::Enumeration;
using enumeration_files::Field;

// GoogleTest makes a new fixture for each test, so sends recorded by one test are not seen by
// another. The services point to the sender and to datasets_, which must therefore live longer
// than they do.
class MeasurementsServiceTest : public testing::Test {
 protected:
  dataset::Service datasets_ = dataset::NewService(ModelFiles());
  shore::FakeShore shore_{"1"};
  // Refers into shore_, so it has to stay declared after it: members are initialised in the order
  // of declaration.
  amqp_connection::FakeConnection& conn_ = shore_.connection;
  base::Context ctx_ = base::Context::Background();
};

// The fields are listed in another order than the items lie in the data, since the order of the
// list comes from the enumeration. "valid" has its validity bit clear and "absent" names no item;
// both must still hold their place as null, or the fields after them would shift.
TEST_F(MeasurementsServiceTest, SendsTheDecodedValuesTypedByTheEnumeration) {
  shore::FakeShore shore("1234");
  ServiceImpl service = NewService(shore.sender, datasets_,
                                   {Enumeration("measurements-1", {{"flag", "boolean"},
                                                                   {"scaled", "string"},
                                                                   {"percent", "float"},
                                                                   {"raw", "byte"},
                                                                   {"small", "string"},
                                                                   {"valid", "ubyte"},
                                                                   {"absent", "uint"}})});
  ASSERT_TRUE(service.HandleMeasurements(ctx_, 42, "M1", {{"DS1", kData}, {"DS2", "AAAA"}}).Ok());

  const auto sent = shore.connection.Sent();
  ASSERT_EQ(sent.size(), 1u);
  // The designation is the rolling stock number "1234" turned into a 16-bit number; the same text
  // is also part of the address.
  EXPECT_TRUE(HasEnvelope(sent[0], {.link = "quba-tovri-vexa-measurements",
                                    .address = "pubsub/zelk/toshore/1234/tovri/measurements.v1",
                                    .durability = amqp_connection::Durability::kUnsettledState,
                                    .ttl = std::chrono::hours(72),
                                    .durable = false,
                                    .properties = {{"x-generated-by", "tovri_vexa"},
                                                   {"sequence", int64_t{42}},
                                                   {"designation", uint16_t{1234}}}}));

  const proton::message m = WireCopy(sent[0].message);
  // The creation time is taken from the clock during the call, so the expected body reads it from
  // the message itself. Byte 3, 0xFF, gives -1 for the signed "raw".
  const Map body{
      {"enumeration", "measurements-1"},
      {"created", CreatedText(m)},
      {"measurements", List{true, "-181.1", 250.98f, int8_t{-1}, "-0", Value(), Value()}}};
  EXPECT_EQ(FromAMQPValue(m.body()), Value(List{body}));
}

TEST_F(MeasurementsServiceTest, SendsOneMessagePerEnumerationAndKeepsConnectionErrorsRecognisable) {
  shore::FakeShore shore("7");
  // Has to exist before NewService, which logs the warning about two files while the service is
  // being built.
  logger::CapturedLog logs(logger::Level::kTrace);
  ServiceImpl service = NewService(
      shore.sender, datasets_,
      {Enumeration("first", {{"raw", "byte"}}), Enumeration("second", {{"flag", "boolean"}})});
  base::Error send_err =
      base::Errorf("{}: {}", amqp_connection::ErrSend, base::Error::New("link detached"));
  // Only the first send takes the queued error. The second goes through, which shows that a failed
  // file does not hold back the next.
  shore.connection.QueueSendError(send_err);

  base::Error err = service.HandleMeasurements(ctx_, 9, "M1", {{"DS1", kData}});
  EXPECT_TRUE(base::Is(err, amqp_connection::ErrSend));
  // Joining a single error leaves its text unchanged, and ErrSend can still be found in it.
  EXPECT_EQ(err.Text(), send_err.Text());
  const auto sent = shore.connection.Sent();
  // The fake records the failed send as well, hence two. Both messages carry sequence number 9,
  // the situation the warning is about.
  ASSERT_EQ(sent.size(), 2u);
  for (const auto& s : sent) {
    EXPECT_EQ(FromAMQPScalar(s.message.properties().get("sequence")), Value(int64_t{9}));
  }
  EXPECT_THAT(logs.Lines(),
              testing::IsSupersetOf(
                  {"warning: measurements service was built expecting only one enumeration file, "
                   "please implement changes to fix sequence number now that you're using 2",
                   "error: failed to send amqp message for enumeration: first"}));
}

TEST_F(MeasurementsServiceTest, SendsNothingWhenTheDocumentCannotBeDecodedOrHasNoData) {
  struct Case {
    std::string name;
    std::string model;
    MeasurementSets sets;
    bool fails;
  };
  // "AA*A" fails the whole document although DS1 alone would decode. Line breaks alone give no
  // bytes and a set name unknown to the model is passed over, so the last two cases end without an
  // error and without a message.
  const std::vector<Case> cases = {
      {"model not loaded", "M9", {{"DS1", kData}}, true},
      {"one set not Base64", "M1", {{"DS1", kData}, {"DS2", "AA*A"}}, true},
      {"line breaks only", "M1", {{"DS1", "\r\n"}}, false},
      {"no set of the model", "M1", {{"OTHER", kData}}, false},
  };
  for (const Case& c : cases) {
    shore::FakeShore shore("1");
    ServiceImpl service =
        NewService(shore.sender, datasets_, {Enumeration("e", {{"raw", "byte"}})});
    base::Error err = service.HandleMeasurements(ctx_, 1, c.model, c.sets);
    EXPECT_EQ(static_cast<bool>(err), c.fails) << c.name << ": " << err.Text();
    // Callers tell a failed transport from a document that cannot be handled by this error, so a
    // decoding failure must not look like ErrSend.
    EXPECT_FALSE(base::Is(err, amqp_connection::ErrSend)) << c.name;
    EXPECT_TRUE(shore.connection.Sent().empty()) << c.name;
  }
  // No sets are given here: the model is looked up first, so the unknown model is reported even
  // when there is nothing to decode.
  ServiceImpl service = NewService(shore_.sender, datasets_, {Enumeration("e", {})});
  EXPECT_TRUE(
      base::Is(service.HandleMeasurements(ctx_, 1, "M9", {}), dataset::ErrUnsupportedPelkanModel));
}

// "AAAA" is three zero bytes, so the validity bit of "valid" is clear and its value is null. The
// item still counts as decoded, which keeps the document from being ignored. "raw" is null because
// DS1 is not delivered. Nulls cause no typing error, so the message goes out although it has no
// value to show.
TEST_F(MeasurementsServiceTest, SendsADocumentWhoseItemsAreAllInvalid) {
  ServiceImpl service = NewService(shore_.sender, datasets_,
                                   {Enumeration("e", {{"valid", "ubyte"}, {"raw", "byte"}})});
  ASSERT_TRUE(service.HandleMeasurements(ctx_, 1, "M1", {{"DS2", "AAAA"}}).Ok());
  const auto sent = conn_.Sent();
  ASSERT_EQ(sent.size(), 1u);
  const Value body = FromAMQPValue(WireCopy(sent[0].message).body());
  EXPECT_EQ((*body.Get<List>())[0].Get<Map>()->at(2).second, Value(List{Value(), Value()}));
}

// "raw" is the signed value -1, which cannot be typed as uint. File "bad" has no other field and
// fails as a whole; "partly" still has its flag and is sent with a warning only.
TEST_F(MeasurementsServiceTest, FailsAFileWhoseFieldsAllFailToBeTyped) {
  ServiceImpl service = NewService(shore_.sender, datasets_,
                                   {Enumeration("bad", {{"raw", "uint"}}),
                                    Enumeration("partly", {{"raw", "uint"}, {"flag", "boolean"}})});
  base::Error err = service.HandleMeasurements(ctx_, 1, "M1", {{"DS1", kData}});
  EXPECT_THAT(err.Text(),
              testing::StartsWith("failed to convert all measurements to AMQP payload: "));
  const auto sent = conn_.Sent();
  // The failed payload of "bad" never reaches the connection, unlike a failed send, which the fake
  // would record.
  ASSERT_EQ(sent.size(), 1u);
  const Value body = FromAMQPValue(WireCopy(sent[0].message).body());
  EXPECT_EQ((*body.Get<List>())[0].Get<Map>()->at(0).second, Value("partly"));
}

// 65536 is one above the largest uint16_t, 65535, so it does not fit the designation property. The
// service can still be built with it; the error comes when a document is handled.
TEST_F(MeasurementsServiceTest, SendsNothingWithARollingStockNumberBeyondSixteenBits) {
  shore::FakeShore shore("65536");
  ServiceImpl service = NewService(shore.sender, datasets_, {Enumeration("e", {{"raw", "byte"}})});
  base::Error err = service.HandleMeasurements(ctx_, 1, "M1", {{"DS1", kData}});
  EXPECT_TRUE(err);
  EXPECT_TRUE(shore.connection.Sent().empty());
}

// Starting a document without blocking ends as handling it does: same outcome, same sends.
TEST_F(MeasurementsServiceTest, StartingEndsAsHandling) {
  struct Case {
    std::string name;
    std::string rsu;
    std::vector<Field> fields;
    std::string model;
    MeasurementSets sets;
    base::Error send_err;
  };
  const base::Error send_err =
      base::Errorf("{}: {}", amqp_connection::ErrSend, base::Error::New("link detached"));
  // The cases take the different ways a document can end: sent, refused by the link, not decoded,
  // nothing to decode, nothing typed, and refused by the sender before the link is reached.
  const std::vector<Case> cases = {
      {"sent", "1", {{"raw", "byte"}, {"flag", "boolean"}}, "M1", {{"DS1", kData}}, {}},
      {"send fails", "1", {{"raw", "byte"}}, "M1", {{"DS1", kData}}, send_err},
      {"model not loaded", "1", {{"raw", "byte"}}, "M9", {{"DS1", kData}}, {}},
      {"no data", "1", {{"raw", "byte"}}, "M1", {{"DS1", "\r\n"}}, {}},
      {"no field typed", "1", {{"raw", "uint"}}, "M1", {{"DS1", kData}}, {}},
      {"designation too large", "65536", {{"raw", "byte"}}, "M1", {{"DS1", kData}}, {}},
  };
  // Each way of sending gets its own shore with the same settings, so that the recorded sends can
  // be compared and do not mix.
  for (const Case& c : cases) {
    shore::FakeShore handled_shore(c.rsu);
    shore::FakeShore started_shore(c.rsu);
    handled_shore.connection.SetSendError(c.send_err);
    started_shore.connection.SetSendError(c.send_err);
    ServiceImpl handled = NewService(handled_shore.sender, datasets_, {Enumeration("e", c.fields)});
    ServiceImpl started = NewService(started_shore.sender, datasets_, {Enumeration("e", c.fields)});
    base::Error want = handled.HandleMeasurements(ctx_, 5, c.model, c.sets);
    std::vector<base::Error> got;
    // The callback refers to got, a local of this loop pass, so it has to run before the pass
    // ends. The size check right after the call relies on the fake finishing the send at once.
    ASSERT_TRUE(started.StartMeasurements(ctx_, 5, c.model, c.sets, [&](const base::Error& err) {
      got.push_back(err);
    })) << c.name;
    // Exactly one call is required in every case, also where the document fails or is empty before
    // anything is handed to the sender.
    ASSERT_EQ(got.size(), 1u) << c.name;
    EXPECT_EQ(got[0].Text(), want.Text()) << c.name;
    EXPECT_EQ(base::Is(got[0], amqp_connection::ErrSend), base::Is(want, amqp_connection::ErrSend))
        << c.name;
    EXPECT_TRUE(amqp_connection::SameSends(started_shore.connection.Sent(),
                                           handled_shore.connection.Sent()))
        << c.name;
    EXPECT_EQ(started_shore.recorder.Sends().size(), handled_shore.recorder.Sends().size())
        << c.name;
  }
  // Several enumeration files are sent the blocking way: nothing starts.
  ServiceImpl two = NewService(shore_.sender, datasets_,
                               {Enumeration("a", {{"raw", "byte"}}), Enumeration("b", {})});
  // With two files the answer is false before the document is decoded, and done must stay
  // uncalled, because the caller is to handle the document itself.
  EXPECT_FALSE(two.StartMeasurements(ctx_, 1, "M1", {{"DS1", kData}},
                                     [](const base::Error&) { ADD_FAILURE() << "called"; }));
  EXPECT_TRUE(conn_.Sent().empty());
}

// Model M2: the name "shared" in the datasets A (converted) and B (raw, with a validity bit),
// "twice" twice in A, items that no field takes and a dataset C that documents leave out.
datasets::DatasetFiles SharedNameFiles() {
  datasets::DatasetItem first = ItemBuilder("shared", "UNSIGNED8").At(0);
  // The same conversion as "percent" in M1: a byte of 0x80 gives 250.98.
  first.conversion_factor = "(500 - 0) / 255";
  first.decimal_places = 2;
  datasets::DatasetItem second = ItemBuilder("shared", "INTEGER8").At(0);
  second.valid_byte_offset = 1;
  second.valid_bit_offset = 0;
  datasets::DatasetItem invalid = ItemBuilder("unused_invalid", "UNSIGNED8").At(0);
  invalid.valid_byte_offset = 1;
  invalid.valid_bit_offset = 1;
  datasets::DatasetFile file;
  // Both "twice" items read byte 1. For 0xFF the first gives 255 and the second -1, so the result
  // shows which came last. Offset 9 lies beyond the two bytes used by the tests and leads to a log
  // line, not to a failed document.
  file.datasets["A"] = {first, ItemBuilder("twice", "UNSIGNED8").At(1),
                        ItemBuilder("twice", "INTEGER8").At(1),
                        ItemBuilder("unused_outside", "UNSIGNED8").At(9)};
  // WORD is a type the conversion does not know, so "odd" never gets a value.
  file.datasets["B"] = {second, invalid, ItemBuilder("odd", "WORD").At(0)};
  file.datasets["C"] = {ItemBuilder("unused_c", "UNSIGNED8").At(0)};
  return {{"M2", file}};
}

// An item decoded later overwrites the value of the same name, in the datasets' order, when
// its set carries data; "decimal32" carries each value as it is.
TEST_F(MeasurementsServiceTest, TheLastDecodedItemOfANameGivesItsValue) {
  const dataset::Service datasets = dataset::NewService(SharedNameFiles());
  struct Case {
    std::string name;
    MeasurementSets sets;
    List want;
  };
  // A: 0x80 0xFF; B: 0x05 and its validity bits set or clear.
  const std::vector<Case> cases = {
      {"A only", {{"A", "gP8="}}, {"250.98", int8_t{-1}}},
      {"B after A", {{"A", "gP8="}, {"B", "BQE="}}, {int8_t{5}, int8_t{-1}}},
      {"invalid in B after A", {{"A", "gP8="}, {"B", "BQA="}}, {Value(), int8_t{-1}}},
      {"B without bytes", {{"A", "gP8="}, {"B", "\r\n"}}, {"250.98", int8_t{-1}}},
      {"B only", {{"B", "BQE="}}, {int8_t{5}, Value()}},
  };
  for (const Case& c : cases) {
    shore::FakeShore shore("1");
    ServiceImpl service = NewService(
        shore.sender, datasets, {Enumeration("e", {{"shared", "decimal32"}, {"twice", "byte"}})});
    // No case fails, not even the one with an invalid item, so each must give exactly one message.
    ASSERT_TRUE(service.HandleMeasurements(ctx_, 1, "M2", c.sets).Ok()) << c.name;
    const auto sent = shore.connection.Sent();
    ASSERT_EQ(sent.size(), 1u) << c.name;
    const Value body = FromAMQPValue(WireCopy(sent[0].message).body());
    EXPECT_EQ((*body.Get<List>())[0].Get<Map>()->at(2).second, Value(c.want)) << c.name;
  }
}

// Every item is decoded with its log lines, also those that no field takes, set by set in the
// datasets' order; the fields are typed after, in the file's order.
TEST_F(MeasurementsServiceTest, LogsEveryItemThenEveryField) {
  const dataset::Service datasets = dataset::NewService(SharedNameFiles());
  shore::FakeShore shore("1");
  ServiceImpl service = NewService(
      shore.sender, datasets,
      {Enumeration("e", {{"shared", "decimal32"}, {"twice", "ushort"}, {"odd", "timestamp"}})});
  // Starts after NewService, so lines from building the service cannot disturb the exact list
  // expected below.
  logger::CapturedLog logs(logger::Level::kDebug);
  ASSERT_TRUE(service.HandleMeasurements(ctx_, 1, "M2", {{"A", "gP8="}, {"B", "BQE="}}).Ok());
  // ElementsAre fixes both the lines and their order. In A only the item at offset 9 logs; in B,
  // 0x01 has bit 1 clear, which makes "unused_invalid" invalid, and C was not delivered. Then come
  // the fields: "shared" passes its 5 on uncast, "twice" holds -1 and fails as ushort, and "odd"
  // is null and logs nothing.
  EXPECT_THAT(
      logs.Lines(),
      testing::ElementsAre(
          "error: measurement byte offset outside of byte string bounds: unused_outside[9]",
          "debug: measurement 'unused_invalid' is invalid",
          "error: measurement type unknown for conversion: odd=WORD",
          "debug: no data found for device 'C'",
          "error: AMQP type 'decimal32' in field 'shared' is currently unsupported, returning "
          "value 5 without casting",
          testing::StartsWith("debug: failed to assert type for field {name:twice type:ushort"),
          "warning: failed to convert some measurements to AMQP payload, sending the rest"));
  // The warning's error names "twice" alone: the unsupported decimal32 logs a line of its own but
  // does not count as a failed field.
  const std::vector<logger::Entry> warnings = logs.Entries(logger::Level::kWarning);
  ASSERT_EQ(warnings.size(), 1u);
  EXPECT_EQ(std::get<std::string>(warnings[0].fields.at(0).value),
            "error handling primitive type: error parsing type for 'twice': there currently "
            "exists no function to parse this type");
}

// Names must match as a whole: "DS" is only the start of a dataset name, and "DS11" merely begins
// with one. M2 is not among the models loaded here, so it gives false without an error.
TEST_F(MeasurementsServiceTest, KnowsWhichSetsTheModelDecodes) {
  // Built without enumeration files, since the answer depends on the loaded datasets alone.
  ServiceImpl service = NewService(shore_.sender, datasets_, {});
  EXPECT_TRUE(service.MeasurementSetIsInDataset("DS1", "M1"));
  EXPECT_FALSE(service.MeasurementSetIsInDataset("DS3", "M1"));
  EXPECT_FALSE(service.MeasurementSetIsInDataset("DS1", "M2"));
  EXPECT_FALSE(service.MeasurementSetIsInDataset("DS", "M1"));
  EXPECT_FALSE(service.MeasurementSetIsInDataset("DS11", "M1"));
  EXPECT_TRUE(service.MeasurementSetIsInDataset("DS2", "M1"));
}

}  // namespace
}  // namespace measurements
