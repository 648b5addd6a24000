// DataServices: the sender to shore and the four data services that send with it.
#pragma once

#include <string>

#include "components/amqp_connection/connection.h"
#include "components/message_format/enumeration_files/loader.h"
#include "components/metrics/recorder.h"
#include "internal/counters/service_impl.h"
#include "internal/dataset/service.h"
#include "internal/events/service_impl.h"
#include "internal/measurements/service_impl.h"
#include "internal/openevents/service_impl.h"
#include "internal/shore/sender.h"

namespace tovri_vexa {

// DataServices builds the sender to shore over the AMQP connection for the rolling-stock number,
// which counts every send with amqp_recorder, and the four data services that send with it: the
// measurements service also with the dataset service and the measurement enumeration files, the
// counters service with the counter enumeration files. The connection, the dataset service and
// the recorder must outlive it. Built on the start-up thread; read-only afterwards and shared by
// every request thread.
struct DataServices {
  DataServices(amqp_connection::Connection& conn, const dataset::Service& dataset_service,
               const std::string& rolling_stock_number,
               enumeration_files::LoadedEnumerations enumerations,
               metrics::AMQPRecorder& amqp_recorder);
  DataServices(const DataServices&) = delete;
  DataServices& operator=(const DataServices&) = delete;

  const shore::Sender shore_sender;
  const measurements::ServiceImpl measurements_service;
  const counters::ServiceImpl counters_service;
  const events::ServiceImpl events_service;
  const openevents::ServiceImpl openevents_service;
};

}  // namespace tovri_vexa
