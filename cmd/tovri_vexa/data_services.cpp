#include "cmd/tovri_vexa/data_services.h"

#include <utility>

namespace tovri_vexa {

DataServices::DataServices(amqp_connection::Connection& conn,
                           const dataset::Service& dataset_service,
                           const std::string& rolling_stock_number, AMQPClient& client,
                           metrics::AMQPRecorder& amqp_recorder)
    : amqp_recorder_scope(amqp_recorder),
      measurements_service(measurements::NewService(conn, dataset_service, rolling_stock_number,
                                                    std::move(client.measurement_enumerations))),
      counters_service(
          counters::NewService(conn, rolling_stock_number, std::move(client.counter_enumerations))),
      events_service(events::NewService(conn, rolling_stock_number)),
      openevents_service(openevents::NewService(conn, rolling_stock_number)),
      measurements_adapter(measurements_service),
      counters_adapter(counters_service),
      events_adapter(events_service),
      openevents_adapter(openevents_service) {}

}  // namespace tovri_vexa
