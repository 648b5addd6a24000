// The counters service as its callers see it: performance counters become one counters message
// per counters enumeration file. ServiceImpl (service_impl.h) is the service itself.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/error.h"

namespace counters {

// Counters maps a counter name to its value.
using Counters = std::map<std::string, uint32_t>;

// Service is called from many request threads at once: implementations are thread-safe. ctx
// ends when the request ends or its client goes away.
class Service {
 public:
  virtual ~Service() = default;

  // HandleCounters sends the counters. Its errors mean what HandleMeasurements' do
  // (measurements/service.h).
  virtual base::Error HandleCounters(const base::Context& ctx, int64_t sequence_number,
                                     const Counters& counters) const = 0;

  // StartCounters is HandleCounters for a caller that must not block, as StartMeasurements is
  // HandleMeasurements.
  virtual bool StartCounters(const base::Context& ctx, int64_t sequence_number,
                             const Counters& counters, amqp_connection::SendDone done) const = 0;
};

}  // namespace counters
