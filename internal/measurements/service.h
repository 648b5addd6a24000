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

namespace measurements {

// MeasurementSets maps a measurement-set type (a dataset name) to the set's Base64 data text.
using MeasurementSets = std::map<std::string, std::string, std::less<>>;
// DecodedMeasurements maps a measurement name to its value: null, a truth value, a raw int8 or
// uint8, or the text of a converted number.
using DecodedMeasurements = std::map<std::string, dynamic::Value, std::less<>>;

// Service decodes measurement documents and sends them. Read-only after construction;
// HandleMeasurements may run on many request threads at once.
class Service {
 public:
  // The connection and the dataset service must outlive the service.
  Service(amqp_connection::Connection& amqp_conn, const dataset::Service& dataset_service,
          std::string rolling_stock_number,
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
  base::Result<proton::message> PrepareMeasurementsAMQPMessage(
      const enumeration_files::EnumerationV1& enumeration, int64_t sequence_number,
      const DecodedMeasurements& measurements) const;
  base::Error SendOverAMQP(const base::Context& ctx,
                           const enumeration_files::EnumerationV1& enumeration,
                           int64_t sequence_number, const DecodedMeasurements& measurements) const;
  // Decode is DecodeMeasurements that logs its failure.
  base::Result<DecodedMeasurements> Decode(const std::string& pelkan_model,
                                           const MeasurementSets& sets) const;
  // RecordSend logs a failed send of the enumeration's message and counts the send.
  void RecordSend(const enumeration_files::EnumerationV1& enumeration, const base::Error& err,
                  std::chrono::steady_clock::time_point start) const;

  amqp_connection::Connection* amqp_conn_;
  const dataset::Service* dataset_service_;
  std::string rolling_stock_number_;
  std::vector<enumeration_files::EnumerationV1> enumerations_;
};

// NewService gives the measurements service; it warns when there is not exactly one
// enumeration file, since every file's message carries the same sequence number.
Service NewService(amqp_connection::Connection& amqp_conn, const dataset::Service& dataset_service,
                   std::string rolling_stock_number,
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
