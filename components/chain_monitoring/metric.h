// The interfaces of chain-monitoring metrics: identity, spool lines, counting and formatting.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "components/chain_monitoring/metric_type.h"

namespace chain_monitoring {

// Identifiable is anything the store keeps: it has an identifier, a type and a title.
class Identifiable {
 public:
  virtual ~Identifiable() = default;
  // GetIdentifier is the title followed by the subtitle when there is one.
  virtual std::vector<std::string> GetIdentifier() const = 0;
  // HasIdentifier tells whether GetIdentifier is the title, followed by the subtitle when it is
  // not empty.
  virtual bool HasIdentifier(std::string_view title, std::string_view subtitle) const {
    const std::vector<std::string> id = GetIdentifier();
    return subtitle.empty() ? id.size() == 1 && id[0] == title
                            : id.size() == 2 && id[0] == title && id[1] == subtitle;
  }
  virtual MetricType GetMetricType() const = 0;
  // GetTitle is the title, or the title, "," and the subtitle.
  virtual std::string GetTitle() const = 0;
};

// Marshaler gives the spool lines of an object, without line ends.
class Marshaler {
 public:
  virtual ~Marshaler() = default;
  virtual std::vector<std::string> MarshalLines() const = 0;
};

// Counter counts events.
class Counter {
 public:
  virtual ~Counter() = default;
  virtual void Increment() = 0;
  virtual void IncrementBy(int64_t n) = 0;
};

// Formatter gives the printf-style format of a value.
class Formatter {
 public:
  virtual ~Formatter() = default;
  virtual std::string GetFormatString() const = 0;
};

// Metric is a metric with a value of type T.
template <typename T>
class Metric : public virtual Identifiable, public virtual Marshaler {
 public:
  virtual T GetValue() const = 0;
  virtual void SetValue(T value) = 0;
};

}  // namespace chain_monitoring
