// Fields of the transport's log lines.
#pragma once

#include <utility>

#include "components/logger/logger.h"

namespace amqp_connection {

// TransportFields gives the fields with the "package" field that every transport line carries.
inline logger::Fields TransportFields(logger::Fields fields = {}) {
  fields.emplace_back("package", "murelamqp");
  return fields;
}

}  // namespace amqp_connection
