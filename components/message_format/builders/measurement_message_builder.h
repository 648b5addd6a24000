// MeasurementMessageBuilder: the body list of one measurements message.
#pragma once

#include "components/dynamic/value.h"

namespace builders {

// MeasurementMessageBuilder collects body maps into the list that becomes the payload. Build
// hands the list over and leaves the builder empty. Belongs to one thread.
class MeasurementMessageBuilder {
 public:
  MeasurementMessageBuilder& AddEnumeration(dynamic::Map enumeration);
  dynamic::List Build();

 private:
  dynamic::List amqp_value_;
};

// NewMeasurementMessageBuilder gives a builder with an empty list.
inline MeasurementMessageBuilder NewMeasurementMessageBuilder() {
  return MeasurementMessageBuilder();
}

}  // namespace builders
