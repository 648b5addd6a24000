// Decoding of a datasets file's YAML document into DatasetFile.
#include <stdexcept>

#include "components/strict_yaml/parse.h"
#include "components/strict_yaml/scalar.h"
#include "internal/config/datasets/load_datasets_files.h"

namespace datasets {

namespace {

using strict_yaml::Node;
using strict_yaml::Where;

// DecodeFailure carries a decoding problem to the one catch in DecodeDatasetFile.
class DecodeFailure : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A datasets file describes a few hundred measurements; the bound counts every node that
// aliases reach, so that decoding stays linear in the text.
constexpr strict_yaml::Limits kLimits{.max_nodes = 1'000'000, .max_depth = 100};

// Null gives an empty text, so a key written without a value ends up like an absent one. Any
// scalar is returned exactly as spelled, quoted or not: name: 12 gives "12". The key appears only
// in the error message.
std::string ReadText(const Node& node, std::string_view key) {
  if (node.IsNull()) return "";
  if (!node.IsScalar()) {
    throw DecodeFailure(fmt::format("{}cannot read a {} as text for key \"{}\"", Where(node),
                                    strict_yaml::KindName(node), key));
  }
  return node.text;
}

// NumberText gives the text of a scalar that the core schema may read as a number (plain, or
// tagged as a number); a quoted text where a number is expected is an error.
const std::string& NumberText(const Node& node, std::string_view key, std::string_view kind) {
  using strict_yaml::Tag;
  // The tag decides here, not the characters: byte_offset: "5" is quoted and fails at this point,
  // while a plain abc passes and is refused later by the number parser.
  if (!node.IsScalar() ||
      !(node.tag == Tag::kPlain || node.tag == Tag::kInt || node.tag == Tag::kFloat)) {
    // A refused scalar is called "text" because KindName would only say "scalar", which the
    // accepted ones are too.
    throw DecodeFailure(fmt::format("{}cannot read a {} as {} for key \"{}\"", Where(node),
                                    node.IsScalar() ? "text" : strict_yaml::KindName(node), kind,
                                    key));
  }
  // The reference points into the node, so it must not outlive the parsed document.
  return node.text;
}

// Null is no error but an empty result, and the caller decides what that means: value_or(0) turns
// it into 0 for the plain members, while the optional members stay empty.
std::optional<int64_t> ReadInt(const Node& node, std::string_view key) {
  if (node.IsNull()) return std::nullopt;
  const std::string& text = NumberText(node, key, "a signed 64-bit integer");
  // A value outside the 64-bit range is an error and is not clamped: 99999999999999999999 fails.
  base::Result<int64_t> value = strict_yaml::ParseInt64(text);
  if (!value) {
    throw DecodeFailure(fmt::format("{}cannot read a signed 64-bit integer for key \"{}\": {}",
                                    Where(node), key, value.error().Text()));
  }
  return *value;
}

// Follows the same path as ReadInt. A finite number too large for a float, such as 1e39, is an
// error, whereas the explicit spelling .inf is accepted and gives infinity.
std::optional<float> ReadFloat(const Node& node, std::string_view key) {
  if (node.IsNull()) return std::nullopt;
  const std::string& text = NumberText(node, key, "a 32-bit float");
  base::Result<float> value = strict_yaml::ParseFloat32(text);
  if (!value) {
    throw DecodeFailure(fmt::format("{}cannot read a 32-bit float for key \"{}\": {}", Where(node),
                                    key, value.error().Text()));
  }
  return *value;
}

// Checks kinds but no ranges: bit_offset: 8 decodes, and only DatasetItem::Validate reports it. A
// null list element becomes a default item, which then fails validation for its missing name and
// type.
DatasetItem DecodeItem(const Node& node) {
  DatasetItem item;
  if (node.IsNull()) return item;
  if (!node.IsMapping()) {
    throw DecodeFailure(fmt::format("{}cannot read a {} as a dataset item", Where(node),
                                    strict_yaml::KindName(node)));
  }
  // There is no case for "<<", so merged members have to be among the entries already. A key that
  // matches no branch is skipped without an error.
  for (size_t i = 0; i < node.Entries(); ++i) {
    const std::string_view key = node.KeyText(i);
    const Node& value = node.Value(i);
    if (key == "name")
      item.name = ReadText(value, key);
    else if (key == "type")
      item.type = ReadText(value, key);
    else if (key == "byte_offset")
      item.byte_offset = ReadInt(value, key).value_or(0);
    else if (key == "bit_offset")
      item.bit_offset = ReadInt(value, key).value_or(0);
    else if (key == "valid_byte_offset")
      item.valid_byte_offset = ReadInt(value, key);
    else if (key == "valid_bit_offset")
      item.valid_bit_offset = ReadInt(value, key);
    else if (key == "conversion_factor")
      item.conversion_factor = ReadText(value, key);
    else if (key == "min_value")
      item.min_value = ReadFloat(value, key);
    else if (key == "max_value")
      item.max_value = ReadFloat(value, key);
    else if (key == "decimal_places")
      item.decimal_places = ReadInt(value, key).value_or(0);
    else if (key == "offset")
      item.offset = ReadFloat(value, key);
  }
  return item;
}

Datasets DecodeDatasets(const Node& node) {
  Datasets out;
  if (node.IsNull()) return out;
  if (!node.IsMapping()) {
    throw DecodeFailure(
        fmt::format("{}cannot read a {} as datasets", Where(node), strict_yaml::KindName(node)));
  }
  for (size_t i = 0; i < node.Entries(); ++i) {
    // The map is keyed by std::string and its operator[] takes no string_view, hence the copy.
    const std::string name(node.KeyText(i));
    const Node& list = node.Value(i);
    // The entry is created before the null check, so "A:" without a value still yields a dataset A
    // with no items.
    std::vector<DatasetItem>& items = out[name];
    if (list.IsNull()) continue;
    if (!list.IsSequence()) {
      throw DecodeFailure(fmt::format("{}cannot read a {} as the items of dataset \"{}\"",
                                      Where(list), strict_yaml::KindName(list), name));
    }
    items.reserve(list.children.size());
    // An aliased list is decoded again for each dataset that names it: 10 aliases of 100 items
    // give 1000 separate items. The node limit in kLimits bounds this growth.
    for (const Node* element : list.children) items.push_back(DecodeItem(*element));
  }
  return out;
}

// A null root, as in "---" or "~", is a document with nothing in it and gives a default
// DatasetFile.
DatasetFile DecodeDocument(const Node& root) {
  DatasetFile file;
  if (root.IsNull()) return file;
  if (!root.IsMapping()) {
    throw DecodeFailure(fmt::format("{}cannot read a {} as a datasets file", Where(root),
                                    strict_yaml::KindName(root)));
  }
  // Other top-level keys are skipped, so a file can keep shared anchors there, such as a "common"
  // mapping that items merge.
  for (size_t i = 0; i < root.Entries(); ++i) {
    const std::string_view key = root.KeyText(i);
    if (key == "version")
      file.version = ReadText(root.Value(i), key);
    else if (key == "datasets")
      file.datasets = DecodeDatasets(root.Value(i));
  }
  return file;
}

}  // namespace

// The parser reports failures as a Result, while the nested readers throw DecodeFailure. Both
// leave here as a Result; other exceptions, such as a failed allocation, pass through.
base::Result<DatasetFile> DecodeDatasetFile(std::string_view content) {
  base::Result<strict_yaml::Document> doc = strict_yaml::Parse(content, kLimits);
  if (!doc) return base::Fail(doc.error());
  // A text that is empty or holds only comments has no root at all, unlike a null root, which
  // decodes.
  if (doc->Root() == nullptr) {
    return base::Fail(base::Error::New("end of input: no YAML document found"));
  }
  try {
    // The nodes belong to doc, which ends with this call; the returned DatasetFile holds its own
    // strings and stays valid.
    return DecodeDocument(*doc->Root());
  } catch (const DecodeFailure& e) {
    return base::Fail(base::Error::New(e.what()));
  }
}

}  // namespace datasets
