/*
 * Compares recorded sends with what a test expects and reports all the differences at once instead
 * of stopping at the first. HasEnvelope checks one send against an Envelope, and SameSends checks
 * two recordings position by position. Both pass each message through WireCopy before reading its
 * fields, then gather lines in a Differences that becomes the gtest result. Property values, and
 * in SameSends the bodies, are turned into dynamic values first, so that a failure can print them
 * with their kinds.
 */
#include "components/amqp_connection/testing/envelope.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <proton/codec/map.hpp>
#include <proton/map.hpp>
#include <proton/scalar.hpp>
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
  // One T is deduced from both operands, so callers cast where the two sides have different
  // integer types. T needs operator== and an fmt formatter.
  template <typename T>
  void Compare(std::string_view what, const T& got, const T& want) {
    if (!(got == want)) lines_.push_back(fmt::format("{}: {}, want {}", what, got, want));
  }
  // Takes a finished line, for differences that are not two values fmt can print directly.
  void Add(std::string line) { lines_.push_back(std::move(line)); }
  testing::AssertionResult Result() const {
    // No lines means success. Otherwise the lines are joined into one failure message, in the
    // order the checks ran.
    if (lines_.empty()) return testing::AssertionSuccess();
    return testing::AssertionFailure() << fmt::format("{}", fmt::join(lines_, "\n"));
  }

 private:
  std::vector<std::string> lines_;
};

// Gives durabilities to Compare as numbers, which fmt can print.
int DurabilityNumber(Durability d) { return static_cast<int>(d); }

}  // namespace

testing::AssertionResult HasEnvelope(const FakeConnection::SentMessage& sent,
                                     const Envelope& want) {
  Differences diff;
  diff.Compare("link name", sent.name, want.link);
  diff.Compare("address", sent.address, want.address);
  // The options are optional in a recording. Without them there is nothing to dereference, so
  // their absence is one difference and the remaining checks still run.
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
  // The subject must repeat the address, so want.address is checked three times: on the send, in
  // "to" and here.
  diff.Compare("subject", m.subject(), want.address);
  diff.Compare("priority", static_cast<int>(m.priority()), want.priority);
  diff.Compare("ttl in ms", static_cast<int64_t>(m.ttl().milliseconds()),
               static_cast<int64_t>(want.ttl.count()));
  diff.Compare("durable", m.durable(), want.durable);

  const auto& properties = m.properties();
  // The count exposes extra properties, and the loop below exposes missing or different ones. With
  // a and b wanted but a and c sent, the counts agree at 2 and the loop reports b as missing.
  diff.Compare("number of application properties", properties.size(), want.properties.size());
  for (const auto& [key, value] : want.properties) {
    if (!properties.exists(key)) {
      diff.Add(fmt::format("application property {} missing", key));
      // Skips the lookup of a key that is not there, so that the remaining properties are still
      // checked.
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
  // Both sides count milliseconds from the Unix epoch, so no shift is needed: 1500 stands for 1.5
  // seconds after it.
  return builders::TimestampText(std::chrono::sys_time<std::chrono::milliseconds>(
      std::chrono::milliseconds(message.creation_time().milliseconds())));
}

namespace {

// WithoutCreated gives the value with every map entry "created" set to null.
dynamic::Value WithoutCreated(const dynamic::Value& v) {
  // Recurses through lists and map values, so a "created" entry at any depth is reached. Other
  // kinds are returned as they are.
  if (const auto* list = v.Get<dynamic::List>()) {
    dynamic::List out;
    for (const auto& item : *list) out.push_back(WithoutCreated(item));
    return out;
  }
  if (const auto* map = v.Get<dynamic::Map>()) {
    dynamic::Map out;
    for (const auto& [key, value] : *map) {
      // The entry is kept with a null value rather than dropped, so a body that lacks "created"
      // still differs from one that has it.
      out.emplace_back(key,
                       key == dynamic::Value("created") ? dynamic::Value() : WithoutCreated(value));
    }
    return out;
  }
  return v;
}

}  // namespace

testing::AssertionResult SameSends(const std::vector<FakeConnection::SentMessage>& got,
                                   const std::vector<FakeConnection::SentMessage>& want) {
  Differences diff;
  diff.Compare("sends", got.size(), want.size());
  // Stops at the shorter recording to stay within both vectors. With 3 sends against 2, the line
  // above reports the counts and sends 0 and 1 are still compared.
  for (size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
    const auto& g = got[i];
    const auto& w = want[i];
    diff.Compare(fmt::format("send {} link", i), g.name, w.name);
    diff.Compare(fmt::format("send {} address", i), g.address, w.address);
    diff.Compare(fmt::format("send {} has options", i), g.options.has_value(),
                 w.options.has_value());
    // When only one side has options, the check above has already reported it.
    if (g.options && w.options) {
      diff.Compare(fmt::format("send {} option name", i), g.options->name, w.options->name);
      diff.Compare(fmt::format("send {} source durability", i),
                   DurabilityNumber(g.options->source_durability),
                   DurabilityNumber(w.options->source_durability));
      diff.Compare(fmt::format("send {} target durability", i),
                   DurabilityNumber(g.options->target_durability),
                   DurabilityNumber(w.options->target_durability));
    }
    proton::message gm = WireCopy(g.message);
    proton::message wm = WireCopy(w.message);
    diff.Compare(fmt::format("send {} to", i), gm.to(), wm.to());
    diff.Compare(fmt::format("send {} subject", i), gm.subject(), wm.subject());
    diff.Compare(fmt::format("send {} ttl", i), gm.ttl().milliseconds(), wm.ttl().milliseconds());
    diff.Compare(fmt::format("send {} priority", i), int{gm.priority()}, int{wm.priority()});
    diff.Compare(fmt::format("send {} durable", i), gm.durable(), wm.durable());
    // The loop below walks only the wanted keys, so an extra property in got shows up through this
    // count.
    diff.Compare(fmt::format("send {} properties", i), gm.properties().size(),
                 wm.properties().size());
    std::map<std::string, proton::scalar> gp;
    std::map<std::string, proton::scalar> wp;
    // proton::map offers lookup but no iteration, so the entries are copied into std::map.
    proton::get(gm.properties().value(), gp);
    proton::get(wm.properties().value(), wp);
    for (const auto& [key, value] : wp) {
      auto it = gp.find(key);
      // A missing property is compared as the text "none", which puts it in the same kind of line
      // as a wrong value.
      std::string got_text = it == gp.end() ? "none" : Described(FromAMQPScalar(it->second));
      diff.Compare(fmt::format("send {} property {}", i, key), got_text,
                   Described(FromAMQPScalar(value)));
    }
    // Creation times differ between runs, so they are blanked on both sides before the bodies are
    // compared.
    const dynamic::Value gb = WithoutCreated(FromAMQPValue(gm.body()));
    const dynamic::Value wb = WithoutCreated(FromAMQPValue(wm.body()));
    if (!(gb == wb)) {
      diff.Add(fmt::format("send {} body: {}, want {}", i, Described(gb), Described(wb)));
    }
  }
  return diff.Result();
}

}  // namespace amqp_connection
