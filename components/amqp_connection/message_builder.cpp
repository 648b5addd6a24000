/*
 * Builds one message step by step: the With steps write straight into the held message and set
 * flags, and Build checks those flags before handing the message over. A value that cannot be an
 * application property is remembered rather than reported at once, so that calls can be chained
 * and the error comes from Build.
 */
#include "components/amqp_connection/message_builder.h"

#include <optional>
#include <proton/duration.hpp>
#include <proton/timestamp.hpp>
#include <utility>

#include "components/amqp_connection/amqp_value.h"

namespace amqp_connection {

MessageBuilder& MessageBuilder::WithTo(const std::string& address) {
  message_.to(address);
  has_properties_ = true;
  return *this;
}

MessageBuilder& MessageBuilder::WithSubject(const std::string& subject) {
  message_.subject(subject);
  has_properties_ = true;
  has_subject_ = true;
  return *this;
}

MessageBuilder& MessageBuilder::WithCreationTimestamp(std::chrono::system_clock::time_point at) {
  // The cast drops any part below a millisecond, the unit of AMQP timestamps.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(at.time_since_epoch());
  message_.creation_time(proton::timestamp(ms.count()));
  has_properties_ = true;
  has_creation_time_ = true;
  return *this;
}

MessageBuilder& MessageBuilder::WithTTL(base::Duration ttl) {
  // No flag is set, because ttl belongs to the header: a message with only a ttl still fails Build
  // for lack of properties.
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(ttl);
  message_.ttl(proton::duration(ms.count()));
  return *this;
}

MessageBuilder& MessageBuilder::WithPriority(uint8_t priority) {
  message_.priority(priority);
  return *this;
}

MessageBuilder& MessageBuilder::WithDurability(bool durable) {
  message_.durable(durable);
  return *this;
}

MessageBuilder& MessageBuilder::WithProperty(const std::string& key, const dynamic::Value& value) {
  std::optional<proton::scalar> scalar = ToAMQPScalar(value);
  if (!scalar) {
    // Only the first bad key is kept for the error text; an earlier good value under this key is
    // removed.
    if (bad_property_.empty()) bad_property_ = key;
    message_.properties().erase(key);
    return *this;
  }
  message_.properties().put(key, *scalar);
  return *this;
}

MessageBuilder& MessageBuilder::WithPayload(const dynamic::Value& payload) {
  if (payload.Holds<dynamic::List>()) {
    SetAMQPValue(message_.body(), payload);
  } else {
    // The text "a" is sent as the list ["a"].
    SetAMQPValue(message_.body(), dynamic::List{payload});
  }
  has_body_ = true;
  return *this;
}

MessageBuilder& MessageBuilder::WithJSONPayload(const std::string& json) {
  message_.body(json);
  message_.content_type("application/json");
  has_properties_ = true;
  has_body_ = true;
  return *this;
}

base::Result<proton::message> MessageBuilder::Build() {
  if (!has_properties_) return base::Fail(base::Error::New("no message properties set"));
  if (!has_subject_) return base::Fail(base::Error::New("missing required property Subject"));
  if (!has_creation_time_) WithCreationTimestamp(std::chrono::system_clock::now());
  if (!has_body_) return base::Fail(base::Error::New("missing payload"));
  if (!bad_property_.empty()) {
    return base::Fail(base::Errorf("application property {} holds a list or map", bad_property_));
  }
  // A failed Build returns before this point and keeps the message, so the absent step can be
  // added and Build called again. Resetting the whole builder also clears the flags, which would
  // otherwise let an empty message pass the checks next time.
  proton::message out = std::move(message_);
  *this = MessageBuilder();
  return out;
}

}  // namespace amqp_connection
