// Store: the chain-monitoring metrics, kept per check.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "components/base/error.h"
#include "components/chain_monitoring/metric.h"
#include "components/chain_monitoring/rate_metric.h"

namespace chain_monitoring {

// Store keeps the metrics of each check, every list sorted by title, and the statistics
// objects of each check. Metrics are only added, never removed. Thread-safe: metrics_lock_
// guards the metrics, stats_lock_ the statistics; a metric's own lock is taken after the
// store's.
class Store {
 public:
  using Visitor = std::function<base::Error(const std::string& check, const Identifiable& item)>;
  using List = std::vector<std::shared_ptr<Identifiable>>;
  // Snapshot is the lists of the checks, in the order of their names.
  using Snapshot = std::vector<std::pair<std::string, List>>;

  Store() = default;
  Store(const Store&) = delete;
  Store& operator=(const Store&) = delete;

  // Reset empties both maps.
  void Reset();

  // Rate gives the rate metric of the check with the title and subtitle, creating it on first
  // use; nothing when the names are invalid (logged) or another kind of metric has that
  // identifier.
  std::shared_ptr<RateMetric> Rate(const std::string& check, const std::string& title,
                                   const std::string& subtitle);

  // ForEachMetric calls f for every check and each of its metrics in list order, holding the
  // store's lock, and joins the errors of all calls.
  base::Error ForEachMetric(const Visitor& f);
  // ForEachStat does the same over the statistics objects.
  base::Error ForEachStat(const Visitor& f);

  // SnapshotMetrics copies the lists of metrics under the store's lock, which it holds for the
  // copy alone: the caller reads the values afterwards, each under its metric's own lock, so
  // that nothing it does with them holds up Rate.
  Snapshot SnapshotMetrics();
  // SnapshotStats does the same for the statistics objects.
  Snapshot SnapshotStats();

  // Add files a metric of any kind under the check, as Rate files the rate metrics it makes.
  void Add(const std::string& check, std::shared_ptr<Identifiable> item);

 private:
  std::shared_ptr<Identifiable> FindMetric(const std::string& check, MetricType metric_type,
                                           std::string_view title, std::string_view subtitle) const;
  void AddVariable(const std::string& check, std::shared_ptr<Identifiable> variable);

  std::map<std::string, List> metrics_;  // guarded by metrics_lock_
  std::map<std::string, List> stats_;    // guarded by stats_lock_
  std::mutex metrics_lock_;
  std::mutex stats_lock_;
};

// NewStore makes an empty store.
std::unique_ptr<Store> NewStore();

}  // namespace chain_monitoring
