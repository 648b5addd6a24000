// ServiceImpl: the counters service (service.h) over the sender to shore.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/error.h"
#include "components/message_format/enumeration_files/structure.h"
#include "internal/counters/service.h"
#include "internal/shore/sender.h"

namespace counters {

// ServiceImpl sends counters messages to shore. Read-only after construction; HandleCounters may
// run on many request threads at once.
class ServiceImpl final : public Service {
 public:
  // The sender must outlive the service.
  ServiceImpl(const shore::Sender& sender,
              std::vector<enumeration_files::EnumerationV1> enumerations);

  // HandleCounters sends one message per enumeration file, each with the counters that the
  // file names, in its order and types. Failures of single files are joined, the connection's
  // errors (ErrSend, ErrNoConnection, ErrDestroyed) staying testable; no counters, no message.
  base::Error HandleCounters(const base::Context& ctx, int64_t sequence_number,
                             const Counters& counters) const override;
  // StartCounters is HandleCounters for a caller that must not block. When there is one
  // enumeration file and its link can send at once, it starts, gives true and calls done once
  // with what HandleCounters would return (on the transport's thread, or on this one when
  // nothing is sent); done must not block. Otherwise it does nothing and gives false.
  bool StartCounters(const base::Context& ctx, int64_t sequence_number, const Counters& counters,
                     amqp_connection::SendDone done) const override;

 private:
  // CountersMessage is the message of the enumeration file, its start time noted now.
  shore::Message CountersMessage(int64_t sequence_number,
                                 const enumeration_files::EnumerationV1& enumeration,
                                 const Counters& counters) const;

  const shore::Sender* sender_;
  std::vector<enumeration_files::EnumerationV1> enumerations_;
};

// NewService gives the counters service; it warns when there is not exactly one enumeration
// file, since every file's message carries the same sequence number.
ServiceImpl NewService(const shore::Sender& sender,
                       std::vector<enumeration_files::EnumerationV1> enumerations);

}  // namespace counters
