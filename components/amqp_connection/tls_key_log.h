// TLS key log: writes the TLS session secrets of the process in the NSS key-log format.
#pragma once

#include <string>

#include "components/base/error.h"

namespace amqp_connection {

// kTLSKeyLogFile is where the "debug_tls" option writes the TLS secrets.
inline constexpr char kTLSKeyLogFile[] = "/tmp/tls-secrets.txt";

// TLSKeyLogFile is the file that the "debug_tls" option uses: kTLSKeyLogFile unless a test
// chose another with SetTLSKeyLogFile. Thread-safe.
std::string TLSKeyLogFile();
void SetTLSKeyLogFile(std::string path);

// EnableTLSKeyLog creates or truncates the file with mode 0600 and from then on appends the
// secrets of every TLS context created in the process to it. The file stays open for the
// life of the process; a later call switches to the new file. A symbolic link at the path, or
// a file that is not a regular one, is an error. Thread-safe.
base::Error EnableTLSKeyLog(const std::string& path);

}  // namespace amqp_connection
