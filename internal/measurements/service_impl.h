// ServiceImpl: the measurements service (service.h) over the sender to shore.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "components/amqp_connection/connection.h"
#include "components/base/context.h"
#include "components/base/error.h"
#include "components/dynamic/value.h"
#include "components/message_format/enumeration_files/list_plan.h"
#include "components/message_format/enumeration_files/structure.h"
#include "internal/dataset/service.h"
#include "internal/measurements/decode.h"
#include "internal/measurements/decode_plan.h"
#include "internal/measurements/service.h"
#include "internal/shore/sender.h"

namespace measurements {

// ServiceImpl decodes measurement documents and sends them to shore. At construction it resolves
// every enumeration file into a ListPlan and every loaded model's datasets into a DecodePlan,
// over one set of value slots: a document's values go straight into their slots, and each file's
// list is typed from them. Read-only after construction; HandleMeasurements may run on many
// request threads at once.
class ServiceImpl final : public Service {
 public:
  // The sender and the dataset service must outlive the service.
  ServiceImpl(const shore::Sender& sender, const dataset::Service& dataset_service,
              std::vector<enumeration_files::EnumerationV1> enumerations);

  // MeasurementSetIsInDataset tells whether the model is loaded and has a dataset of the set
  // type.
  bool MeasurementSetIsInDataset(std::string_view set_type,
                                 std::string_view pelkan_model) const override;

  // HandleMeasurements decodes the sets by the model's datasets and sends one message per
  // enumeration file. A model that is not loaded or data that is not Base64 fails the whole
  // document before anything is sent; send failures of single files are joined, the
  // connection's errors (ErrSend, ErrNoConnection, ErrDestroyed) staying testable.
  base::Error HandleMeasurements(const base::Context& ctx, int64_t sequence_number,
                                 const std::string& pelkan_model,
                                 const MeasurementSets& measurement_sets) const override;
  // StartMeasurements is HandleMeasurements for a caller that must not block. When there is
  // one enumeration file and its link can send at once, it starts, gives true and calls done
  // once with what HandleMeasurements would return (on the transport's thread, or on this one
  // when nothing is sent); done must not block. Otherwise it does nothing and gives false.
  bool StartMeasurements(const base::Context& ctx, int64_t sequence_number,
                         const std::string& pelkan_model, const MeasurementSets& measurement_sets,
                         amqp_connection::SendDone done) const override;

 private:
  // Decoded is what a document's sets decoded to: one value per slot (null where no item gave
  // one), and whether any item was decoded.
  struct Decoded {
    std::vector<dynamic::Value> values;
    bool any = false;
  };

  // PrepareMeasurementsAMQPMessage gives the message of the enumeration file (the plan's index
  // in list_plans_), its duration counted from start.
  shore::Message PrepareMeasurementsAMQPMessage(size_t file, int64_t sequence_number,
                                                const Decoded& decoded,
                                                std::chrono::steady_clock::time_point start) const;
  // SendOverAMQP sends the message of the enumeration file.
  base::Error SendOverAMQP(const base::Context& ctx, size_t file, int64_t sequence_number,
                           const Decoded& decoded,
                           std::chrono::steady_clock::time_point start) const;
  // DecodeSets decodes the sets by the model's plan: an error when the model is not loaded or a
  // set's data is not Base64.
  base::Result<Decoded> DecodeSets(const std::string& pelkan_model,
                                   const MeasurementSets& sets) const;
  // Decode is DecodeSets that logs its failure, and a document of which nothing was decoded.
  base::Result<Decoded> Decode(const std::string& pelkan_model, const MeasurementSets& sets) const;

  const shore::Sender* sender_;
  const dataset::Service* dataset_service_;
  std::vector<enumeration_files::EnumerationV1> enumerations_;
  std::vector<enumeration_files::ListPlan> list_plans_;  // one per enumeration file, in order
  size_t slot_count_ = 0;                                // the slots the list plans take
  std::map<std::string, DecodePlan, std::less<>> decode_plans_;  // by pelkan model
};

// NewService gives the measurements service; it warns when there is not exactly one
// enumeration file, since every file's message carries the same sequence number.
ServiceImpl NewService(const shore::Sender& sender, const dataset::Service& dataset_service,
                       std::vector<enumeration_files::EnumerationV1> enumerations);

}  // namespace measurements
