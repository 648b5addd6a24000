#include "components/amqp_connection/testing/envelope.h"

#include <fmt/format.h>

#include <string_view>

#include "components/amqp_connection/testing/from_amqp_value.h"
#include "components/dynamic/format.h"
#include "components/message_format/builders/timestamp.h"

namespace amqp_connection {

namespace {

// Described gives the value with its kind, so that a difference of AMQP types shows.
std::string Described(const dynamic::Value& value) {
  return fmt::format("{} {}", dynamic::TypeName(value), dynamic::Format(value));
}

// Differences collects the lines of a failed comparison.
class Differences {
 public:
  template <typename T>
  void Compare(std::string_view what, const T& got, const T& want) {
    if (!(got == want)) lines_.push_back(fmt::format("{}: {}, want {}", what, got, want));
  }
  void Add(std::string line) { lines_.push_back(std::move(line)); }
  testing::AssertionResult Result() const {
    if (lines_.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << fmt::format("{}", fmt::join(lines_, "\n"));
  }

 private:
  std::vector<std::string> lines_;
};

int DurabilityNumber(Durability d) { return static_cast<int>(d); }

}  // namespace

testing::AssertionResult HasEnvelope(const FakeConnection::SentMessage& sent,
                                     const Envelope& want) {
  Differences diff;
  diff.Compare("link name", sent.name, want.link);
  diff.Compare("address", sent.address, want.address);
  if (!sent.options) {
    diff.Add("sent without sender options");
  } else {
    diff.Compare("options name", sent.options->name, want.link);
    diff.Compare("source durability", DurabilityNumber(sent.options->source_durability),
                 DurabilityNumber(want.durability));
    diff.Compare("target durability", DurabilityNumber(sent.options->target_durability),
                 DurabilityNumber(want.durability));
  }

  const proton::message m = WireCopy(sent.message);
  diff.Compare("to", m.to(), want.address);
  diff.Compare("subject", m.subject(), want.address);
  diff.Compare("priority", static_cast<int>(m.priority()), want.priority);
  diff.Compare("ttl in ms", static_cast<int64_t>(m.ttl().milliseconds()),
               static_cast<int64_t>(want.ttl.count()));
  diff.Compare("durable", m.durable(), want.durable);

  const auto& properties = m.properties();
  diff.Compare("number of application properties", properties.size(), want.properties.size());
  for (const auto& [key, value] : want.properties) {
    if (!properties.exists(key)) {
      diff.Add(fmt::format("application property {} missing", key));
      continue;
    }
    const dynamic::Value got = FromAMQPScalar(properties.get(key));
    if (!(got == value)) {
      diff.Add(fmt::format("application property {}: {}, want {}", key, Described(got),
                           Described(value)));
    }
  }
  return diff.Result();
}

proton::message WireCopy(const proton::message& sent) {
  proton::message m = sent;
  std::vector<char> bytes;
  m.encode(bytes);
  proton::message out;
  out.decode(bytes);
  return out;
}

std::string CreatedText(const proton::message& message) {
  return builders::TimestampText(std::chrono::sys_time<std::chrono::milliseconds>(
      std::chrono::milliseconds(message.creation_time().milliseconds())));
}

}  // namespace amqp_connection
