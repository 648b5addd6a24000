// CCEthernetValue: the CC-Ethernet feature switch, a text.
#pragma once

#include <string>

namespace config {

// CCEthernetValue is the text of the switch, as the file or ZELK_FEATURE_CCETHERNET gives it.
struct CCEthernetValue : std::string {
  using std::string::string;
  using std::string::operator=;

  // IsTrue tells whether the text, lower-cased, is "true" or "yes"; every other text, the
  // empty one included, is false.
  bool IsTrue() const;
};

}  // namespace config
