// Envelope: what the data services' tests check of a sent message besides its body.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <proton/message.hpp>
#include <string>
#include <utility>
#include <vector>

#include "components/amqp_connection/connection.h"
#include "components/amqp_connection/testing/fake_connection.h"
#include "components/dynamic/value.h"

namespace amqp_connection {

// Envelope is the link of a sent message and the message's header, properties and application
// properties.
struct Envelope {
  std::string link;       // link name, also the name in the sender options
  std::string address;    // target address, also the message's to and subject
  Durability durability;  // of both termini of the link
  std::chrono::milliseconds ttl;
  bool durable = false;
  int priority = 4;
  // Every application property: a missing or an extra one is a difference.
  std::vector<std::pair<std::string, dynamic::Value>> properties;
};

// HasEnvelope tells whether the recorded send carries the envelope, in the message as the peer
// decodes it (WireCopy); a failure names every difference. Use it as
// EXPECT_TRUE(HasEnvelope(sent, {...})).
testing::AssertionResult HasEnvelope(const FakeConnection::SentMessage& sent, const Envelope& want);

// SameSends tells whether two recordings hold the same sends, in order: link names, addresses,
// sender options, headers, properties and bodies as the peer decodes them, except for creation
// times (and the bodies' "created" entries). A failure names every difference.
testing::AssertionResult SameSends(const std::vector<FakeConnection::SentMessage>& got,
                                   const std::vector<FakeConnection::SentMessage>& want);

// WireCopy encodes the message as it goes on the wire and decodes it again, so that a test sees
// the types and values that the peer receives.
proton::message WireCopy(const proton::message& sent);

// CreatedText is the message's creation time as the message bodies write timestamps.
std::string CreatedText(const proton::message& message);

}  // namespace amqp_connection
