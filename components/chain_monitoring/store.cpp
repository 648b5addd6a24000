/*
 * Keeps metrics and stats in two maps from check name to a list of shared items, each map under
 * its own lock. Rate finds a metric or creates it, and the snapshots copy the pointers so that a
 * caller can read values after the lock is released. The ForEach methods instead run the visitor
 * with the lock held, so it must not call back into a method that takes the same lock.
 */
#include "components/chain_monitoring/store.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "components/logger/logger.h"

namespace chain_monitoring {

namespace {

base::Error VisitAll(const std::map<std::string, std::vector<std::shared_ptr<Identifiable>>>& map,
                     const Store::Visitor& f) {
  std::vector<base::Error> errs;
  for (const auto& [check, list] : map) {
    for (const auto& item : list) {
      // An error does not stop the visit; the remaining items are still visited and the errors
      // joined.
      if (auto err = f(check, *item)) errs.push_back(std::move(err));
    }
  }
  return base::Join(errs);
}

}  // namespace

void Store::Reset() {
  // Both locks are held so that no one sees one map cleared and the other not. Items that callers
  // still share stay alive.
  std::lock_guard metrics_guard(metrics_lock_);
  std::lock_guard stats_guard(stats_lock_);
  metrics_.clear();
  stats_.clear();
}

std::shared_ptr<RateMetric> Store::Rate(const std::string& check, const std::string& title,
                                        const std::string& subtitle) {
  base::Result<std::shared_ptr<RateMetric>> created;
  {
    std::lock_guard guard(metrics_lock_);
    // Search and insertion share one locked section, so two threads asking for the same new names
    // get the same metric.
    if (auto found = FindMetric(check, MetricType::kRate, title, subtitle)) {
      return std::dynamic_pointer_cast<RateMetric>(found);
    }
    created = NewRate(title, subtitle);
    if (created) AddVariable(check, *created);
  }
  // Logged without the lock: a log line may wait for its file, and a request must not wait
  // for another's log line to look up its metric.
  if (!created) {
    logger::Error("Cannot add Chain Monitoring rate metric", {{"error", created.error()}});
    return nullptr;
  }
  logger::Debug(fmt::format("Added Chain Monitoring rate metric {}", (*created)->GetTitle()));
  return *created;
}

base::Error Store::ForEachMetric(const Visitor& f) {
  std::lock_guard guard(metrics_lock_);
  return VisitAll(metrics_, f);
}

base::Error Store::ForEachStat(const Visitor& f) {
  std::lock_guard guard(stats_lock_);
  return VisitAll(stats_, f);
}

Store::Snapshot Store::SnapshotMetrics() {
  std::lock_guard guard(metrics_lock_);
  // Copies the lists but not the items, whose values can still change afterwards.
  return Snapshot(metrics_.begin(), metrics_.end());
}

Store::Snapshot Store::SnapshotStats() {
  std::lock_guard guard(stats_lock_);
  return Snapshot(stats_.begin(), stats_.end());
}

void Store::Add(const std::string& check, std::shared_ptr<Identifiable> item) {
  std::lock_guard guard(metrics_lock_);
  AddVariable(check, std::move(item));
}

// The caller holds metrics_lock_.
std::shared_ptr<Identifiable> Store::FindMetric(const std::string& check, MetricType metric_type,
                                                std::string_view title,
                                                std::string_view subtitle) const {
  auto it = metrics_.find(check);
  if (it == metrics_.end()) return nullptr;
  for (const auto& metric : it->second) {
    if (metric->GetMetricType() == metric_type && metric->HasIdentifier(title, subtitle)) {
      return metric;
    }
  }
  return nullptr;
}

void Store::AddVariable(const std::string& check, std::shared_ptr<Identifiable> variable) {
  List& list = metrics_[check];
  list.push_back(std::move(variable));
  // Stable, so items with equal titles keep the order in which they were added. The caller holds
  // metrics_lock_.
  std::stable_sort(list.begin(), list.end(),
                   [](const auto& a, const auto& b) { return a->GetTitle() < b->GetTitle(); });
}

std::unique_ptr<Store> NewStore() {
  auto store = std::make_unique<Store>();
  store->Reset();
  return store;
}

}  // namespace chain_monitoring
