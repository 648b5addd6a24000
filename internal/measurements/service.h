// The measurements service: measurement sets are decoded by their datasets, converted, and sent
// as one measurements message per measurements enumeration file.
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
#include "components/message_format/enumeration_files/structure.h"
#include "internal/config/datasets/dataset_item.h"
#include "internal/dataset/conversion_data.h"
#include "internal/dataset/service.h"
#include "internal/shore/sender.h"

namespace measurements {

// MeasurementSets maps a measurement-set type (a dataset name) to the set's Base64 data text.
using MeasurementSets = std::map<std::string, std::string, std::less<>>;
// DecodedMeasurements maps a measurement name to its value: null, a truth value, a raw int8 or
// uint8, or the text of a converted number.
using DecodedMeasurements = std::map<std::string, dynamic::Value, std::less<>>;

// Service decodes measurement documents and sends them to shore. Read-only after construction;
// HandleMeasurements may run on many request threads at once.
class Service {
 public:
  // The sender and the dataset service must outlive the service.
  Service(const shore::Sender& sender, const dataset::Service& dataset_service,
          std::vector<enumeration_files::EnumerationV1> enumerations);

  // MeasurementSetIsInDataset tells whether the model is loaded and has a dataset of the set
  // type.
  bool MeasurementSetIsInDataset(std::string_view set_type, std::string_view pelkan_model) const;

  // HandleMeasurements decodes the sets by the model's datasets and sends one message per
  // enumeration file. A model that is not loaded or data that is not Base64 fails the whole
  // document before anything is sent; send failures of single files are joined, the
  // connection's errors (ErrSend, ErrNoConnection, ErrDestroyed) staying testable.
  base::Error HandleMeasurements(const base::Context& ctx, int64_t sequence_number,
                                 const std::string& pelkan_model,
                                 const MeasurementSets& measurement_sets) const;
  // StartMeasurements is HandleMeasurements for a caller that must not block. When there is
  // one enumeration file and its link can send at once, it starts, gives true and calls done
  // once with what HandleMeasurements would return (on the transport's thread, or on this one
  // when nothing is sent); done must not block. Otherwise it does nothing and gives false.
  bool StartMeasurements(const base::Context& ctx, int64_t sequence_number,
                         const std::string& pelkan_model, const MeasurementSets& measurement_sets,
                         amqp_connection::SendDone done) const;

 private:
  base::Result<DecodedMeasurements> DecodeMeasurements(const std::string& pelkan_model,
                                                       const MeasurementSets& sets) const;
  dynamic::Value ApplyConversionFactor(const std::string& measurement,
                                       const std::string& dataset_name,
                                       const std::string& pelkan_model, dynamic::Value value) const;
  // PrepareMeasurementsAMQPMessage gives the message of the enumeration file, its duration
  // counted from start.
  shore::Message PrepareMeasurementsAMQPMessage(const enumeration_files::EnumerationV1& enumeration,
                                                int64_t sequence_number,
                                                const DecodedMeasurements& measurements,
                                                std::chrono::steady_clock::time_point start) const;
  // SendOverAMQP sends the message of the enumeration file.
  base::Error SendOverAMQP(const base::Context& ctx,
                           const enumeration_files::EnumerationV1& enumeration,
                           int64_t sequence_number, const DecodedMeasurements& measurements,
                           std::chrono::steady_clock::time_point start) const;
  // Decode is DecodeMeasurements that logs its failure.
  base::Result<DecodedMeasurements> Decode(const std::string& pelkan_model,
                                           const MeasurementSets& sets) const;

  const shore::Sender* sender_;
  const dataset::Service* dataset_service_;
  std::vector<enumeration_files::EnumerationV1> enumerations_;
};

// NewService gives the measurements service; it warns when there is not exactly one
// enumeration file, since every file's message carries the same sequence number.
Service NewService(const shore::Sender& sender, const dataset::Service& dataset_service,
                   std::vector<enumeration_files::EnumerationV1> enumerations);

// DecodeItem reads one item's raw value from the bytes: null when its validity bit is clear or
// its byte lies outside the bytes. Thread-safe.
dynamic::Value DecodeItem(const std::vector<uint8_t>& bytes, const datasets::DatasetItem& item);

// MeasurementIsInvalid tells whether the item's validity bit is clear or lies outside the
// bytes. Only for items with both validity offsets. Thread-safe.
bool MeasurementIsInvalid(const std::vector<uint8_t>& bytes, const datasets::DatasetItem& item);

// ConvertValue converts a raw value of the kind Raw (int8_t or uint8_t) into its number text;
// null stays null, any other value is logged and kept. Thread-safe.
template <typename Raw>
dynamic::Value ConvertValue(const std::string& measurement, const dataset::ConversionData& data,
                            const dynamic::Value& value);

}  // namespace measurements
