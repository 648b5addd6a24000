// Headers: the header fields of an HTTP request or response.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace http_server {

// Headers holds header fields in the order they were added. Names are compared without regard
// to case; a name may occur several times (one "Allow" field per method, for example). Not
// thread-safe: a request's or a response's headers belong to the thread that handles it.
class Headers {
 public:
  using Field = std::pair<std::string, std::string>;  // name as given, value

  // Get gives the value of the first field with the name, or an empty text.
  std::string Get(std::string_view name) const;
  // Values gives the values of every field with the name, in order.
  std::vector<std::string> Values(std::string_view name) const;
  bool Has(std::string_view name) const;
  // Add appends a field, keeping fields of the same name.
  void Add(std::string name, std::string value);
  // Set replaces every field of the name by one field.
  void Set(std::string name, std::string value);
  // Del removes every field of the name.
  void Del(std::string_view name);

  const std::vector<Field>& Fields() const { return fields_; }
  bool Empty() const { return fields_.empty(); }

 private:
  std::vector<Field> fields_;
};

// EqualFold compares two texts without regard to ASCII case.
bool EqualFold(std::string_view a, std::string_view b);

}  // namespace http_server
