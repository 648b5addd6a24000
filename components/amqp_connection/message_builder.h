// MessageBuilder: assembles one outgoing AMQP message with With steps and Build.
#pragma once

#include <chrono>
#include <cstdint>
#include <proton/message.hpp>
#include <string>

#include "components/base/duration.h"
#include "components/base/error.h"
#include "components/dynamic/value.h"

namespace amqp_connection {

// kNormalMessagePriority is the priority of every message of this service.
inline constexpr uint8_t kNormalMessagePriority = 4;

// MessageBuilder holds one message under construction. Each With step replaces an earlier
// value of the same field or key and returns the builder. Build hands the message over and
// leaves the builder empty. Belongs to one thread.
class MessageBuilder {
 public:
  MessageBuilder& WithTo(const std::string& address);
  MessageBuilder& WithSubject(const std::string& subject);
  MessageBuilder& WithCreationTimestamp(std::chrono::system_clock::time_point at);
  MessageBuilder& WithTTL(base::Duration ttl);
  MessageBuilder& WithPriority(uint8_t priority);
  MessageBuilder& WithDurability(bool durable);
  // WithProperty sets an application property. AMQP allows only simple values there: a list
  // or map makes Build fail.
  MessageBuilder& WithProperty(const std::string& key, const dynamic::Value& value);
  // WithPayload sets the body: a list as it is, any other value as a list of that one value.
  MessageBuilder& WithPayload(const dynamic::Value& payload);
  // WithJSONPayload sets the body to the JSON text of a record, as an AMQP string, and the
  // content-type "application/json".
  MessageBuilder& WithJSONPayload(const std::string& json);

  // Build returns the finished message, or an error when it is incomplete ("no message
  // properties set", "missing required property Subject", "missing payload"). A message
  // without creation-time gets the current time.
  base::Result<proton::message> Build();

 private:
  proton::message message_;
  bool has_properties_ = false;
  bool has_subject_ = false;
  bool has_creation_time_ = false;
  bool has_body_ = false;
  std::string bad_property_;  // first application property that AMQP cannot carry
};

// NewMessageBuilder returns a builder holding an empty message.
inline MessageBuilder NewMessageBuilder() { return MessageBuilder(); }

}  // namespace amqp_connection
