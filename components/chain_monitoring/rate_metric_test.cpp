/*
 * Checks the text that metrics put on a spool line: name cleaning, rate counters, the type token
 * and the value format. Rate metrics are made through NewRate and read back through their getters
 * and MarshalLines. GaugeMetric exposes its record, so that a test can set units and thresholds
 * that RateMetric leaves at their defaults.
 */
#include "components/chain_monitoring/rate_metric.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <string>

#include "components/chain_monitoring/float_formatter.h"
#include "components/chain_monitoring/generic_metric.h"
#include "components/chain_monitoring/names.h"
#include "components/chain_monitoring/value_string.h"

namespace chain_monitoring {
namespace {

TEST(NamesTest, ValidityAndReplacement) {
  struct Case {
    std::string text;
    bool valid;
    std::string replaced;
  };
  // The four bytes after "gr" in the last text are all outside the allowed set and form one run,
  // so they give one underscore. The empty text is no valid name, yet replacement leaves it empty.
  const Case cases[] = {
      {"ToZELK_AMQP", true, "ToZELK_AMQP"},
      {"a-b.c_9", true, "a-b.c_9"},
      {"", false, ""},
      {"a   b", false, "a_b"},
      {"a,b:c", false, "a_b_c"},
      {" lead\ttrail\n", false, "_lead_trail_"},
      {"gr\xc3\xbc\xc3\x9f", false, "gr_"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsValidName(c.text), c.valid) << c.text;
    EXPECT_EQ(ReplaceInvalidCharacters(c.text, "_"), c.replaced) << c.text;
  }
}

TEST(RateMetricTest, NewRateRejectsForbiddenCharacters) {
  struct Case {
    std::string title, subtitle;
    bool ok;
  };
  const Case cases[] = {
      {"ToZELK_AMQP", "counters_sent_ok", true},
      {"ToZELK_AMQP", "", true},
      {"To ZELK", "", false},
      {"ToZELK", "a,b", false},
      {"ToZELK", "a:b", false},
  };
  for (const auto& c : cases) {
    auto rate = NewRate(c.title, c.subtitle);
    EXPECT_EQ(rate.has_value(), c.ok) << c.title << "/" << c.subtitle;
    // A result has an error to read only when it holds no value.
    if (!c.ok) {
      EXPECT_EQ(rate.error().Text(),
                "invalid title, contains spaces or special characters: title '" + c.title +
                    "', subtitle '" + c.subtitle + "'");
    }
  }
}

TEST(RateMetricTest, LinesAndIdentifiers) {
  auto multi = NewRate("ToZELK_AMQP", "counters_sent_ok").value();
  EXPECT_TRUE(multi->MarshalLines().empty()) << "no line before the first increment";
  multi->IncrementBy(17);
  // The subtitle shows up twice: as the "multi," prefix of the type and after the comma in the
  // title.
  EXPECT_EQ(multi->MarshalLines(),
            std::vector<std::string>{"multi,rate ToZELK_AMQP,counters_sent_ok 17"});
  EXPECT_EQ(multi->GetIdentifier(), (std::vector<std::string>{"ToZELK_AMQP", "counters_sent_ok"}));
  EXPECT_EQ(multi->GetTitle(), "ToZELK_AMQP,counters_sent_ok");

  auto single = NewRate("Requests", "").value();
  single->Increment();
  EXPECT_EQ(single->MarshalLines(), std::vector<std::string>{"rate Requests 1"});
  EXPECT_EQ(single->GetIdentifier(), std::vector<std::string>{"Requests"});
}

TEST(RateMetricTest, NegativeAndOverflowingIncrements) {
  auto rate = NewRate("T", "").value();
  rate->IncrementBy(-5);
  EXPECT_EQ(rate->GetValue(), 0u);
  EXPECT_TRUE(rate->MarshalLines().empty()) << "a negative increment records nothing";

  // Starting one below the maximum, the first step reaches the maximum without wrapping and the
  // second starts over at 0.
  rate->SetValue(std::numeric_limits<uint64_t>::max() - 1);
  rate->IncrementBy(1);
  EXPECT_EQ(rate->GetValue(), std::numeric_limits<uint64_t>::max());
  rate->IncrementBy(1);
  EXPECT_EQ(rate->GetValue(), 0u);
  // Each step adds 2^63 - 1, so two of them from 0 give 2^64 - 2, one below the unsigned maximum.
  // Adding 2 more then goes past the range.
  rate->IncrementBy(std::numeric_limits<int64_t>::max());
  rate->IncrementBy(std::numeric_limits<int64_t>::max());
  EXPECT_EQ(rate->GetValue(), std::numeric_limits<uint64_t>::max() - 1);
  rate->IncrementBy(2);
  EXPECT_EQ(rate->GetValue(), 0u);
}

// GaugeMetric exercises the record's line rules for the kinds this service does not count.
class GaugeMetric : public Metric<double> {
 public:
  // MarshalLines reads the value through this pointer, so it must be set before a line is built.
  GaugeMetric() { record.metric = this; }
  std::vector<std::string> GetIdentifier() const override { return record.GetIdentifier(); }
  MetricType GetMetricType() const override { return record.metric_type; }
  std::string GetTitle() const override { return record.GetTitle(); }
  double GetValue() const override { return record.value; }
  void SetValue(double v) override {
    record.value = v;
    record.value_set = true;
  }
  std::vector<std::string> MarshalLines() const override { return record.MarshalLines(); }
  GenericMetric<double> record;
};

TEST(GenericMetricTest, TypeTokenUnitsAndThreshold) {
  struct Case {
    MetricType type;
    Unit unit;
    UnitRate rate;
    double threshold;
    std::string line;
  };
  // Units appear for gauges and rates only, and a time base for rates only: the second case drops
  // "/s" and the fifth drops "B". A rate with a time base but no unit keeps the colon, as in
  // "rate:/s". A threshold of 0 adds nothing, while 3 is printed as "3.0".
  const Case cases[] = {
      {MetricType::kGauge, Unit::kMillisecond, UnitRate::kNone, 0, "gauge:ms T 2.5"},
      {MetricType::kGauge, Unit::kNone, UnitRate::kPerSecond, 0, "gauge T 2.5"},
      {MetricType::kRate, Unit::kByte, UnitRate::kPerSecond, 0, "rate:B/s T 2.5"},
      {MetricType::kRate, Unit::kNone, UnitRate::kPerSecond, 0, "rate:/s T 2.5"},
      {MetricType::kString, Unit::kByte, UnitRate::kNone, 0, "string T 2.5"},
      {MetricType::kGauge, Unit::kNone, UnitRate::kNone, 3, "gauge T 2.5 3.0"},
  };
  for (const auto& c : cases) {
    GaugeMetric m;
    m.record.title = "T";
    m.record.metric_type = c.type;
    m.record.unit = c.unit;
    m.record.rate = c.rate;
    m.record.threshold = c.threshold;
    // Without a recorded value MarshalLines would give no line at all.
    m.SetValue(2.5);
    EXPECT_EQ(m.MarshalLines(), std::vector<std::string>{c.line});
  }
}

TEST(ValueStringTest, Kinds) {
  FloatFormatter three(3);
  FloatFormatter zero(0);
  // 1.25 is exact in binary and lies halfway between 1.2 and 1.3; the expected text is the tie
  // rounded to the even digit.
  EXPECT_EQ(GetValueString(1.25), "1.2");
  EXPECT_EQ(GetValueString(1.25f, &three), "1.250");
  // Precision 0 selects the plain "%f", hence six decimals rather than none.
  EXPECT_EQ(GetValueString(1.5, &zero), "1.500000");
  EXPECT_EQ(GetValueString(std::string("a b,c")), "a_b_c");
  // This is the largest unsigned 64-bit value; a detour through a signed type would print -1.
  EXPECT_EQ(GetValueString(uint64_t{18446744073709551615u}), "18446744073709551615");
  EXPECT_EQ(GetValueString(int64_t{-3}), "-3");
  // The 999 milliseconds must be cut off; rounding would give 1700000001.
  std::chrono::system_clock::time_point t{std::chrono::milliseconds(1700000000999)};
  EXPECT_EQ(GetValueString(t), "1700000000");
}

}  // namespace
}  // namespace chain_monitoring
