/*
 * Resolves the datasets of a model once and then decodes measurement sets without looking up
 * types, conversions or slots again. The constructor settles these for each item. Decode walks the
 * planned sets in order, turns a set's text into bytes, reads the items with DecodeRaw and passes
 * the results through Convert into the caller's slots. Base64 errors are collected, so a bad set
 * does not keep the others from being decoded.
 */
#include "internal/measurements/decode_plan.h"

#include <fmt/format.h>

#include <algorithm>
#include <utility>

#include "components/logger/logger.h"
#include "internal/measurements/base64.h"

namespace measurements {

DecodePlan::DecodePlan(std::string pelkan_model, const datasets::Datasets& datasets,
                       base::Result<const dataset::DatasetConversions*> conversions,
                       const enumeration_files::ValueSlots& slots)
    : pelkan_model_(std::move(pelkan_model)) {
  if (!conversions) conversions_error_ = conversions.error();
  sets_.reserve(datasets.size());
  // Bound by reference on purpose: the plan keeps a view of the name and pointers to the items,
  // which would dangle if they pointed into a copy.
  for (const auto& [name, items] : datasets) {
    Set set{.name = name, .items = {}};
    set.items.reserve(items.size());
    const dataset::MeasurementConversions* set_conversions = nullptr;
    if (conversions) {
      // A dataset without an entry leaves set_conversions null, and its items stay at kNone.
      const auto found = (*conversions)->find(name);
      if (found != (*conversions)->end()) set_conversions = &found->second;
    }
    for (const datasets::DatasetItem& item : items) {
      Item planned{.item = &item, .raw = RawKindOf(item.type)};
      if (!conversions) {
        planned.conversion = Conversion::kNoConversions;
      } else if (set_conversions != nullptr) {
        // Conversions are found by name: items of one name share the last one's conversion.
        const auto entry = set_conversions->find(item.name);
        if (entry != set_conversions->end()) {
          planned.data = &entry->second;
          // The kind is that of the conversion data, not of the item. With two items of one name
          // the two can differ, and ConvertValue then logs the mismatch and keeps the raw value.
          const RawKind incoming = RawKindOf(entry->second.incoming_type);
          planned.conversion = incoming == RawKind::kInteger8    ? Conversion::kSigned
                               : incoming == RawKind::kUnsigned8 ? Conversion::kUnsigned
                                                                 : Conversion::kUnknownType;
        }
      }
      if (const auto slot = slots.find(item.name); slot != slots.end()) planned.slot = slot->second;
      set.items.push_back(planned);
    }
    sets_.push_back(std::move(set));
  }
}

bool DecodePlan::HasDataset(std::string_view name) const {
  // Binary search relies on sets_ being sorted by name, which it is only because the constructor
  // follows the order of the datasets.
  return std::ranges::binary_search(sets_, name, {}, &Set::name);
}

base::Result<bool> DecodePlan::Decode(const MeasurementSets& sets,
                                      std::span<dynamic::Value> values) const {
  // The debug lines are formatted only when they are written.
  const bool debug_enabled = logger::Enabled(logger::Level::kDebug);
  bool decoded = false;
  std::vector<base::Error> errs;
  // The loop runs over the plan, not over the input, so sets whose name the model does not know
  // are passed over without a log line.
  for (const Set& set : sets_) {
    const auto data = sets.find(set.name);
    if (data == sets.end()) {
      if (debug_enabled) logger::Debug(fmt::format("no data found for device '{}'", set.name));
      continue;
    }
    base::Result<std::vector<uint8_t>> bytes = DecodeBase64(data->second);
    // The slots of this set's items are left untouched, while other sets still fill theirs even
    // though Decode fails in the end.
    if (!bytes) {
      errs.push_back(bytes.error());
      continue;
    }
    if (bytes->empty()) {
      if (debug_enabled) {
        logger::Debug(
            fmt::format("empty measurement data found for device '{}' - ignoring", set.name));
      }
      continue;
    }
    for (const Item& item : set.items) {
      const bool keep = item.slot != kNoSlot;
      // Items without a slot are decoded and converted too, for their log lines; only the storing
      // is skipped.
      dynamic::Value value =
          Convert(item, DecodeRaw(*bytes, *item.item, item.raw, debug_enabled), keep);
      if (keep) values[item.slot] = std::move(value);
      // Set even if the value came out null: it tells that items were processed, not that they
      // were valid.
      decoded = true;
    }
  }
  if (base::Error err = base::Join(errs)) return base::Fail(err);
  return decoded;
}

dynamic::Value DecodePlan::Convert(const Item& item, dynamic::Value value, bool keep) const {
  const std::string& measurement = item.item->name;
  switch (item.conversion) {
    case Conversion::kNone:
      return value;
    case Conversion::kSigned:
      // Only a value of the matching kind may be dropped early, since converting it writes no
      // mismatch line. Any other value has to reach ConvertValue to be logged.
      if (!keep && value.Holds<int8_t>()) return {};
      return ConvertValue<int8_t>(measurement, *item.data, value);
    case Conversion::kUnsigned:
      if (!keep && value.Holds<uint8_t>()) return {};
      return ConvertValue<uint8_t>(measurement, *item.data, value);
    case Conversion::kUnknownType:
      logger::Warning(fmt::format("unknown measurement type to apply conversion factor to: {}",
                                  item.data->incoming_type),
                      {{"measurement", measurement}, {"pelkanModel", pelkan_model_}});
      return value;
    case Conversion::kNoConversions:
      logger::Error("failed to apply conversion factor, returning nil for measurement",
                    {{"measurement", measurement},
                     {"pelkanModel", pelkan_model_},
                     {"error", conversions_error_}});
      return {};
  }
  return value;
}

}  // namespace measurements
