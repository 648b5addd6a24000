// Decoding of a datasets file's YAML with yaml-cpp. yaml-cpp reports problems by throwing; every
// exception ends here and leaves as an error value.
#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <map>
#include <sstream>
#include <stdexcept>

#include "components/dynamic/parse.h"
#include "internal/config/datasets/load_datasets_files.h"

namespace datasets {

namespace {

// decodeFailure carries a decoding problem to the one catch in decodeDatasetFile.
class decodeFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// Aliases let a small document name the same list many times; the number of decoded items is
// bounded so that such a document cannot exhaust memory.
constexpr size_t kMaxItems = 100000;

// documentProbe ignores every event; it only tells whether the text holds a document at all.
class documentProbe : public YAML::EventHandler {
 public:
  void OnDocumentStart(const YAML::Mark&) override {}
  void OnDocumentEnd() override {}
  void OnNull(const YAML::Mark&, YAML::anchor_t) override {}
  void OnAlias(const YAML::Mark&, YAML::anchor_t) override {}
  void OnScalar(const YAML::Mark&, const std::string&, YAML::anchor_t,
                const std::string&) override {}
  void OnSequenceStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                       YAML::EmitterStyle::value) override {}
  void OnSequenceEnd() override {}
  void OnMapStart(const YAML::Mark&, const std::string&, YAML::anchor_t,
                  YAML::EmitterStyle::value) override {}
  void OnMapEnd() override {}
};

std::string where(const YAML::Node& node) {
  const YAML::Mark mark = node.Mark();
  if (mark.is_null()) return "";
  return fmt::format("line {}, column {}: ", mark.line + 1, mark.column + 1);
}

std::string_view kindName(const YAML::Node& node) {
  switch (node.Type()) {
    case YAML::NodeType::Null:
      return "null";
    case YAML::NodeType::Scalar:
      return "scalar";
    case YAML::NodeType::Sequence:
      return "sequence";
    case YAML::NodeType::Map:
      return "mapping";
    default:
      return "undefined value";
  }
}

// entries gives the key texts and values of a mapping, rejecting non-scalar and repeated keys.
std::vector<std::pair<std::string, YAML::Node>> entries(const YAML::Node& map) {
  std::vector<std::pair<std::string, YAML::Node>> out;
  std::map<std::string, int> seen;  // key -> line
  for (const auto& pair : map) {
    const YAML::Node key = pair.first;
    if (!key.IsScalar() && !key.IsNull()) {
      throw decodeFailure(fmt::format("{}a {} cannot be a mapping key", where(key), kindName(key)));
    }
    std::string text = key.IsScalar() ? key.Scalar() : "";
    const int line = key.Mark().line + 1;
    if (auto [it, added] = seen.emplace(text, line); !added) {
      throw decodeFailure(fmt::format("line {}: mapping key \"{}\" already defined at line {}",
                                      line, text, it->second));
    }
    out.emplace_back(std::move(text), pair.second);
  }
  return out;
}

std::string readText(const YAML::Node& node, std::string_view key) {
  if (node.IsNull()) return "";
  if (!node.IsScalar()) {
    throw decodeFailure(
        fmt::format("{}cannot read a {} as text for key \"{}\"", where(node), kindName(node), key));
  }
  return node.Scalar();
}

// numberText gives the text of a plain (unquoted, untagged or numerically tagged) scalar; a
// quoted text where a number is expected is an error.
std::string numberText(const YAML::Node& node, std::string_view key, std::string_view kind) {
  const std::string& tag = node.Tag();
  if (!node.IsScalar() ||
      !(tag == "?" || tag == "tag:yaml.org,2002:int" || tag == "tag:yaml.org,2002:float")) {
    throw decodeFailure(fmt::format("{}cannot read a {} as {} for key \"{}\"", where(node),
                                    node.IsScalar() ? "text" : kindName(node), kind, key));
  }
  return node.Scalar();
}

std::optional<int64_t> readInt(const YAML::Node& node, std::string_view key) {
  if (node.IsNull()) return std::nullopt;
  const std::string text = numberText(node, key, "a signed 64-bit integer");
  base::Result<int64_t> value = dynamic::ParseInteger<int64_t>(text);
  if (!value) {
    throw decodeFailure(fmt::format("{}cannot read a signed 64-bit integer for key \"{}\": {}",
                                    where(node), key, value.error().Text()));
  }
  return *value;
}

std::optional<float> readFloat(const YAML::Node& node, std::string_view key) {
  if (node.IsNull()) return std::nullopt;
  std::string text = numberText(node, key, "a 32-bit float");
  // The YAML spellings of infinity and not-a-number.
  for (std::string_view special : {".inf", ".Inf", ".INF", ".nan", ".NaN", ".NAN"}) {
    if (text.ends_with(special) && text.size() <= special.size() + 1) {
      text.erase(text.size() - special.size(), 1);
    }
  }
  base::Result<float> value = dynamic::ParseFloat32(text);
  if (!value) {
    throw decodeFailure(fmt::format("{}cannot read a 32-bit float for key \"{}\": {}", where(node),
                                    key, value.error().Text()));
  }
  return *value;
}

DatasetItem decodeItem(const YAML::Node& node) {
  DatasetItem item;
  if (node.IsNull()) return item;
  if (!node.IsMap()) {
    throw decodeFailure(
        fmt::format("{}cannot read a {} as a dataset item", where(node), kindName(node)));
  }
  for (const auto& [key, value] : entries(node)) {
    if (key == "name")
      item.Name = readText(value, key);
    else if (key == "type")
      item.Type = readText(value, key);
    else if (key == "byte_offset")
      item.ByteOffset = readInt(value, key).value_or(0);
    else if (key == "bit_offset")
      item.BitOffset = readInt(value, key).value_or(0);
    else if (key == "valid_byte_offset")
      item.ValidByteOffset = readInt(value, key);
    else if (key == "valid_bit_offset")
      item.ValidBitOffset = readInt(value, key);
    else if (key == "conversion_factor")
      item.ConversionFactor = readText(value, key);
    else if (key == "min_value")
      item.MinValue = readFloat(value, key);
    else if (key == "max_value")
      item.MaxValue = readFloat(value, key);
    else if (key == "decimal_places")
      item.DecimalPlaces = readInt(value, key).value_or(0);
    else if (key == "offset")
      item.Offset = readFloat(value, key);
  }
  return item;
}

Datasets decodeDatasets(const YAML::Node& node) {
  Datasets out;
  if (node.IsNull()) return out;
  if (!node.IsMap()) {
    throw decodeFailure(fmt::format("{}cannot read a {} as datasets", where(node), kindName(node)));
  }
  size_t decoded = 0;
  for (const auto& [name, list] : entries(node)) {
    std::vector<DatasetItem>& items = out[name];
    if (list.IsNull()) continue;
    if (!list.IsSequence()) {
      throw decodeFailure(fmt::format("{}cannot read a {} as the items of dataset \"{}\"",
                                      where(list), kindName(list), name));
    }
    for (const YAML::Node& element : list) {
      if (++decoded > kMaxItems) {
        throw decodeFailure(
            fmt::format("more than {} dataset items (excessive aliasing?)", kMaxItems));
      }
      items.push_back(decodeItem(element));
    }
  }
  return out;
}

DatasetFile decodeDocument(const YAML::Node& root) {
  DatasetFile file;
  if (root.IsNull()) return file;
  if (!root.IsMap()) {
    throw decodeFailure(
        fmt::format("{}cannot read a {} as a datasets file", where(root), kindName(root)));
  }
  for (const auto& [key, value] : entries(root)) {
    if (key == "version")
      file.Version = readText(value, key);
    else if (key == "datasets")
      file.Datasets = decodeDatasets(value);
  }
  return file;
}

}  // namespace

base::Result<DatasetFile> decodeDatasetFile(std::string_view content) {
  try {
    std::istringstream probe_input{std::string(content)};
    YAML::Parser parser(probe_input);
    documentProbe probe;
    if (!parser.HandleNextDocument(probe)) {
      return base::Fail(base::Error::New("end of input: no YAML document found"));
    }
    return decodeDocument(YAML::Load(std::string(content)));
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return base::Fail(base::Error::New(e.msg));
    return base::Fail(
        base::Errorf("line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg));
  } catch (const decodeFailure& e) {
    return base::Fail(base::Error::New(e.what()));
  }
}

}  // namespace datasets
