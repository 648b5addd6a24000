// Strict decoding of enumeration files. Decoding problems are thrown as NodeDecoder::Failure;
// every one ends here and leaves as an error value.
#include "components/message_format/enumeration_files/parser.h"

#include <cerrno>
#include <cstring>

#include "components/message_format/enumeration_files/node_decoder.h"
#include "components/strict_yaml/parse.h"
#include "components/strict_yaml/read_file.h"

namespace enumeration_files {

namespace {

// Entries has already refused other keys, so the last branch can only be "value". A key added to
// the allowed list needs its own branch, or it would be read as the integer. The same holds for
// the other decode functions here. {name: y, value: 0o17} gives the name "y" and the value 15.
EnumValue DecodeEnumValue(const NodeDecoder::Node& node) {
  EnumValue value;
  for (const auto& [key, item] : NodeDecoder::Entries(node, "enum value", {"name", "value"})) {
    if (key == "name")
      value.name = NodeDecoder::Text(*item, key);
    else
      value.value = NodeDecoder::Integer(*item, key);
  }
  return value;
}

// Nested fields come back to this function through List, so the same keys are allowed at every
// level. The recursion ends because the document's depth is limited when it is parsed. The type
// text is not compared with the presence of "fields" or "enum".
Field DecodeField(const NodeDecoder::Node& node) {
  Field field;
  for (const auto& [key, item] : NodeDecoder::Entries(
           node, "field", {"name", "type", "description", "fields", "enum", "metadata"})) {
    if (key == "name")
      field.name = NodeDecoder::Text(*item, key);
    else if (key == "type")
      field.type = NodeDecoder::Text(*item, key);
    else if (key == "description")
      field.description = NodeDecoder::Text(*item, key);
    else if (key == "fields")
      field.fields = NodeDecoder::List<Field>(*item, key, DecodeField);
    else if (key == "enum")
      field.enum_values = NodeDecoder::List<EnumValue>(*item, key, DecodeEnumValue);
    else
      field.metadata = NodeDecoder::Metadata(*item, key);
  }
  return field;
}

// All three values are read as text, so an unquoted version 2 is accepted and kept as "2".
Header DecodeHeader(const NodeDecoder::Node& node) {
  Header header;
  for (const auto& [key, item] :
       NodeDecoder::Entries(node, "header", {"identifier", "rollingstock", "version"})) {
    if (key == "identifier")
      header.identifier = NodeDecoder::Text(*item, key);
    else if (key == "rollingstock")
      header.rollingstock = NodeDecoder::Text(*item, key);
    else
      header.version = NodeDecoder::Text(*item, key);
  }
  return header;
}

// An absent key is no error at this stage; Validate later finds an empty version or header value.
// The header is handed on without its key, so a wrong kind there is reported as "cannot read a
// sequence as header".
EnumerationV1 DecodeEnumeration(const NodeDecoder::Node& node) {
  EnumerationV1 enumeration;
  for (const auto& [key, item] :
       NodeDecoder::Entries(node, "enumeration", {"version", "header", "metadata", "fields"})) {
    if (key == "version")
      enumeration.version = NodeDecoder::Text(*item, key);
    else if (key == "header")
      enumeration.header = DecodeHeader(*item);
    else if (key == "metadata")
      enumeration.metadata = NodeDecoder::Metadata(*item, key);
    else
      enumeration.fields = NodeDecoder::List<Field>(*item, key, DecodeField);
  }
  return enumeration;
}

// An enumeration file lays out one message body: a few hundred nodes. The bound counts every
// node that aliases reach.
constexpr strict_yaml::Limits kLimits{.max_nodes = 100'000, .max_depth = 100};

base::Result<EnumerationV1> Decode(const std::string& content) {
  base::Result<strict_yaml::Document> doc = strict_yaml::Parse(content, kLimits);
  if (!doc) return base::Fail(doc.error());
  // Empty input and input with nothing but comments parse without error but have no root node.
  if (doc->Root() == nullptr) {
    return base::Fail(base::Error::New("end of input: no YAML document found"));
  }
  // The decoded structure owns its text, so it can leave this function while the document it came
  // from is destroyed. Only Failure is turned into an error value; other exceptions pass through.
  try {
    return DecodeEnumeration(*doc->Root());
  } catch (const NodeDecoder::Failure& e) {
    return base::Fail(base::Error::New(e.what()));
  }
}

}  // namespace

base::Result<EnumerationV1> Parse(std::istream& input) {
  // errno may still hold the code of an earlier, unrelated call. Clearing it keeps that code out
  // of the message below when the stream fails without setting errno.
  errno = 0;
  // Read at most one byte beyond the limit: enough to know that the stream is too long.
  std::string content;
  char buffer[65536];
  while (input && content.size() <= strict_yaml::kMaxFileSize) {
    input.read(buffer, sizeof buffer);
    // The last block is usually short: read then sets the fail and end flags, but gcount still
    // tells how many bytes arrived. They must be appended before the loop condition looks at the
    // stream.
    content.append(buffer, static_cast<size_t>(input.gcount()));
  }
  // bad() is tested and not fail(), because reaching the end of the input in read also sets the
  // fail flag.
  if (input.bad()) {
    return base::Fail(base::Errorf("read: {}", errno != 0 ? std::strerror(errno) : "stream error"));
  }
  // Checked before decoding, so that input cut off by the loop is not taken for a complete file.
  // Exactly kMaxFileSize bytes are still accepted.
  if (content.size() > strict_yaml::kMaxFileSize) {
    return base::Fail(base::Errorf("read: more than {} bytes", strict_yaml::kMaxFileSize));
  }
  base::Result<EnumerationV1> enumeration = Decode(content);
  if (!enumeration) {
    return base::Fail(base::Errorf("unmarshalling error: {}", enumeration.error().Text()));
  }
  return enumeration;
}

// The version is compared as exact text, so "1.0" is refused. A header key without a value was
// read as empty text and therefore counts as missing, just like an absent key.
base::Error Validate(const EnumerationV1& enumeration) {
  if (enumeration.version != kSupportedVersion) {
    return base::Error::New("validation failure, only version 1.0.0 is supported");
  }
  if (enumeration.header.identifier.empty()) {
    return base::Error::New("validation failure, identifier missing");
  }
  if (enumeration.header.rollingstock.empty()) {
    return base::Error::New("validation failure, rollingstock missing");
  }
  if (enumeration.header.version.empty()) {
    return base::Error::New("validation failure, version metadata missing");
  }
  return {};
}

}  // namespace enumeration_files
