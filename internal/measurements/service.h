// The measurements service as its callers see it: the measurement sets of a pelkan model are
// decoded by their datasets, converted, and sent as one measurements message per measurements
// enumeration file. ServiceImpl (service_impl.h) is the service itself.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/error.h"

namespace measurements {

// MeasurementSets maps a measurement-set type (a dataset name) to the set's Base64 data text.
using MeasurementSets = std::map<std::string, std::string, std::less<>>;

// Service is called from many request threads at once: implementations are thread-safe. ctx
// ends when the request ends or its client goes away.
class Service {
 public:
  virtual ~Service() = default;

  // MeasurementSetIsInDataset tells whether the model is loaded and has a dataset of the set
  // type.
  virtual bool MeasurementSetIsInDataset(std::string_view set_type,
                                         std::string_view pelkan_model) const = 0;

  // HandleMeasurements decodes the sets by the model's datasets and sends them. An error that
  // is or wraps one of the connection's errors (ErrSend, ErrNoConnection, ErrDestroyed) says
  // that the transport failed; any other that the document could not be handled.
  virtual base::Error HandleMeasurements(const base::Context& ctx, int64_t sequence_number,
                                         const std::string& pelkan_model,
                                         const MeasurementSets& measurement_sets) const = 0;

  // StartMeasurements is HandleMeasurements for a caller on a thread that must not block: when
  // the service can go on without blocking it starts, gives true and calls done once, on any
  // thread, with what HandleMeasurements would return; done must not block. Otherwise it does
  // nothing and gives false, and the caller calls HandleMeasurements.
  virtual bool StartMeasurements(const base::Context& ctx, int64_t sequence_number,
                                 const std::string& pelkan_model,
                                 const MeasurementSets& measurement_sets,
                                 amqp_connection::SendDone done) const = 0;
};

}  // namespace measurements
