/*
 * Checks what trace injection writes into a message, and when it must write nothing. The tests
 * install either the W3C propagator, which reads the active span, or a fixed one that writes given
 * entries whatever the context. They then inspect the correlation-id and the message annotations.
 * The propagator is shared by the whole process, so the fixture resets it after each test.
 */
#include "components/amqp_connection/inject.h"

#include <gtest/gtest.h>

#include <memory>
#include <proton/annotation_key.hpp>
#include <proton/message_id.hpp>
#include <string>

#include "components/amqp_connection/tracing/trace_context.h"

namespace amqp_connection {
namespace {

class InjectTest : public ::testing::Test {
 protected:
  // Without this reset, a propagator set by one test would still be in place for the next.
  void TearDown() override { tracing::SetTextMapPropagator(nullptr); }
  base::Context ctx_ = base::Context::Background();
};

// FixedPropagator writes the given entries whatever the context.
class FixedPropagator : public tracing::TextMapPropagator {
 public:
  explicit FixedPropagator(tracing::TextMap entries) : entries_(std::move(entries)) {}
  void Inject(const base::Context&, tracing::TextMap& carrier) const override {
    carrier.insert(entries_.begin(), entries_.end());
  }

 private:
  tracing::TextMap entries_;
};

TEST_F(InjectTest, NoPropagatorLeavesMessageAlone) {
  proton::message m;
  Inject(ctx_, m);
  EXPECT_TRUE(m.correlation_id().empty());
  EXPECT_TRUE(m.message_annotations().empty());

  tracing::SetTextMapPropagator(std::make_shared<tracing::W3CTraceContextPropagator>());
  Inject(ctx_, m);  // a propagator but no active span
  EXPECT_TRUE(m.correlation_id().empty());
  EXPECT_TRUE(m.message_annotations().empty());
}

TEST_F(InjectTest, W3CSpanBecomesCorrelationIdAndAnnotations) {
  tracing::SetTextMapPropagator(std::make_shared<tracing::W3CTraceContextPropagator>());
  tracing::SpanContext span;
  // The bytes 1 to 16 print as 0102...0f10 and the span id as a0 to a7, so a swapped or dropped
  // byte shows in the expected text.
  for (int i = 0; i < 16; ++i) span.trace_id[i] = static_cast<uint8_t>(i + 1);
  for (int i = 0; i < 8; ++i) span.span_id[i] = static_cast<uint8_t>(0xa0 + i);
  span.flags = 1;
  span.trace_state = "vendor=abc";
  proton::message m;
  // The subject gives the message a properties section; without one Inject returns before asking
  // the propagator.
  m.subject("s");
  {
    tracing::ScopedSpan scope(span);
    Inject(ctx_, m);
  }
  EXPECT_EQ(m.correlation_id().type(), proton::STRING);
  EXPECT_EQ(proton::get<std::string>(m.correlation_id()),
            "00-0102030405060708090a0b0c0d0e0f10-a0a1a2a3a4a5a6a7-01");
  // Only tracestate is left for the annotations, since traceparent went into the correlation-id.
  ASSERT_EQ(m.message_annotations().size(), 1u);
  proton::value state = m.message_annotations().get(proton::annotation_key("_trace_tracestate"));
  EXPECT_EQ(state.type(), proton::STRING);
  EXPECT_EQ(proton::get<std::string>(state), "vendor=abc");
  EXPECT_FALSE(tracing::ActiveSpan().has_value());  // the scope ended
}

TEST_F(InjectTest, EntriesWithoutTraceparentGiveEmptyCorrelationId) {
  tracing::SetTextMapPropagator(
      std::make_shared<FixedPropagator>(tracing::TextMap{{"baggage", "k=v"}}));
  proton::message m;
  m.to("a");
  Inject(ctx_, m);
  // The type check tells an id holding an empty string from one that was never set.
  EXPECT_EQ(m.correlation_id().type(), proton::STRING);
  EXPECT_EQ(proton::get<std::string>(m.correlation_id()), "");
  EXPECT_EQ(proton::get<std::string>(
                m.message_annotations().get(proton::annotation_key("_trace_baggage"))),
            "k=v");
}

TEST_F(InjectTest, MessageWithoutPropertiesSectionIsLeftAlone) {
  tracing::SetTextMapPropagator(
      std::make_shared<FixedPropagator>(tracing::TextMap{{"traceparent", "00-x"}, {"b", "v"}}));
  proton::message m;
  // A body is not a properties field, so even a propagator with entries to write changes nothing.
  m.body(proton::value("payload"));
  Inject(ctx_, m);
  EXPECT_TRUE(m.correlation_id().empty());
  EXPECT_TRUE(m.message_annotations().empty());
}

}  // namespace
}  // namespace amqp_connection
