/*
 * Puts an event payload into an AMQP message and sends it durably to the train's events address.
 * The rolling-stock number is parsed first, then the envelope is built and sent; the first step to
 * fail returns its error and the later ones do not run.
 */
#include "internal/events/event_sender.h"

#include <utility>

#include "components/amqp_connection/message_builder.h"
#include "components/dynamic/parse.h"
#include "components/message_format/builders/addresses.h"

namespace events {

base::Error SendEventMessage(amqp_connection::Connection& conn, const base::Context& ctx,
                             const std::string& rolling_stock_number, int64_t sequence_number,
                             EventMessage message) {
  // The number serves twice: as text in the address, and as a uint16_t, at most 65535, in the
  // designation property.
  base::Result<uint16_t> designation = dynamic::ParseInteger<uint16_t>(rolling_stock_number);
  if (!designation) return designation.error();

  const std::string address = builders::GetEventsAddress(rolling_stock_number);
  amqp_connection::MessageBuilder envelope = amqp_connection::NewMessageBuilder();
  envelope.WithTo(address)
      .WithSubject(address)
      .WithCreationTimestamp(message.created)
      .WithTTL(message.ttl)
      .WithPriority(amqp_connection::kNormalMessagePriority)
      .WithDurability(true)
      .WithProperty("x-generated-by", "tovri_vexa")
      .WithProperty("sequence", sequence_number)
      .WithProperty("designation", *designation)
      .WithProperty("tovri-message-type", std::string(message.message_type))
      .WithPayload(std::move(message.payload));
  base::Result<proton::message> built = envelope.Build();
  if (!built) return built.error();

  amqp_connection::SenderOptions options{
      .name = std::string(builders::kEventsLinkName),
      .capabilities = {},
      .source_durability = amqp_connection::Durability::kUnsettledState,
      .target_durability = amqp_connection::Durability::kUnsettledState};
  // The link name passed is the one in options, so the two cannot differ.
  return conn.SendWithOpts(ctx, options.name, address, *built, &options);
}

}  // namespace events
