// Strict decoding of enumeration files with yaml-cpp. yaml-cpp reports problems by throwing;
// every exception ends here and leaves as an error value.
#include "components/message_format/enumeration_files/parser.h"

#include <yaml-cpp/eventhandler.h>
#include <yaml-cpp/yaml.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <sstream>

#include "components/message_format/enumeration_files/strict_yaml.h"

namespace enumeration_files {

namespace {

EnumValue decodeEnumValue(StrictYaml& yaml, const YAML::Node& node) {
  EnumValue value;
  for (const auto& [key, item] : yaml.Entries(node, "enum value", {"name", "value"})) {
    if (key == "name")
      value.Name = yaml.Text(item, key);
    else
      value.Value = yaml.Integer(item, key);
  }
  return value;
}

Field decodeField(StrictYaml& yaml, const YAML::Node& node) {
  Field field;
  for (const auto& [key, item] :
       yaml.Entries(node, "field", {"name", "type", "description", "fields", "enum", "metadata"})) {
    if (key == "name")
      field.Name = yaml.Text(item, key);
    else if (key == "type")
      field.Type = yaml.Text(item, key);
    else if (key == "description")
      field.Description = yaml.Text(item, key);
    else if (key == "fields")
      field.Fields = yaml.List<Field>(item, key, decodeField);
    else if (key == "enum")
      field.Enum = yaml.List<EnumValue>(item, key, decodeEnumValue);
    else
      field.Metadata = yaml.Metadata(item, key);
  }
  return field;
}

Header decodeHeader(StrictYaml& yaml, const YAML::Node& node) {
  Header header;
  for (const auto& [key, item] :
       yaml.Entries(node, "header", {"identifier", "rollingstock", "version"})) {
    if (key == "identifier")
      header.Identifier = yaml.Text(item, key);
    else if (key == "rollingstock")
      header.Rollingstock = yaml.Text(item, key);
    else
      header.Version = yaml.Text(item, key);
  }
  return header;
}

EnumerationV1 decodeEnumeration(StrictYaml& yaml, const YAML::Node& node) {
  EnumerationV1 enumeration;
  for (const auto& [key, item] :
       yaml.Entries(node, "enumeration", {"version", "header", "metadata", "fields"})) {
    if (key == "version")
      enumeration.Version = yaml.Text(item, key);
    else if (key == "header")
      enumeration.Header = decodeHeader(yaml, item);
    else if (key == "metadata")
      enumeration.Metadata = yaml.Metadata(item, key);
    else
      enumeration.Fields = yaml.List<Field>(item, key, decodeField);
  }
  return enumeration;
}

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

base::Result<EnumerationV1> decode(const std::string& content) {
  try {
    std::istringstream probe_input(content);
    YAML::Parser parser(probe_input);
    documentProbe probe;
    if (!parser.HandleNextDocument(probe)) {
      return base::Fail(base::Error::New("end of input: no YAML document found"));
    }
    StrictYaml yaml;
    return decodeEnumeration(yaml, YAML::Load(content));
  } catch (const YAML::Exception& e) {
    if (e.mark.is_null()) return base::Fail(base::Error::New(e.msg));
    return base::Fail(
        base::Errorf("line {}, column {}: {}", e.mark.line + 1, e.mark.column + 1, e.msg));
  } catch (const StrictYaml::Failure& e) {
    return base::Fail(base::Error::New(e.what()));
  }
}

}  // namespace

base::Result<EnumerationV1> Parse(std::istream& input) {
  errno = 0;
  std::string content(std::istreambuf_iterator<char>(input), {});
  if (input.bad()) {
    return base::Fail(base::Errorf("read: {}", errno != 0 ? std::strerror(errno) : "stream error"));
  }
  base::Result<EnumerationV1> enumeration = decode(content);
  if (!enumeration) {
    return base::Fail(base::Errorf("unmarshalling error: {}", enumeration.error().Text()));
  }
  return enumeration;
}

base::Error Validate(const EnumerationV1& enumeration) {
  if (enumeration.Version != kSupportedVersion) {
    return base::Error::New("validation failure, only version 1.0.0 is supported");
  }
  if (enumeration.Header.Identifier.empty()) {
    return base::Error::New("validation failure, identifier missing");
  }
  if (enumeration.Header.Rollingstock.empty()) {
    return base::Error::New("validation failure, rollingstock missing");
  }
  if (enumeration.Header.Version.empty()) {
    return base::Error::New("validation failure, version metadata missing");
  }
  return {};
}

}  // namespace enumeration_files
