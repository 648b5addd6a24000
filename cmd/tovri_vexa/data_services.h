// DataServices: the sender to shore, the four data services that send with it and the adapters
// that present them to the ingest endpoints.
#pragma once

#include <string>

#include "cmd/tovri_vexa/service_adapters.h"
#include "components/amqp_connection/connection.h"
#include "components/message_format/enumeration_files/loader.h"
#include "components/metrics/recorder.h"
#include "internal/counters/service.h"
#include "internal/dataset/service.h"
#include "internal/events/service.h"
#include "internal/measurements/service.h"
#include "internal/openevents/service.h"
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
  const measurements::Service measurements_service;
  const counters::Service counters_service;
  const events::Service events_service;
  const openevents::Service openevents_service;
  const MeasurementsAdapter measurements_adapter;
  const CountersAdapter counters_adapter;
  const EventsAdapter events_adapter;
  const OpenEventsAdapter openevents_adapter;
};

}  // namespace tovri_vexa
