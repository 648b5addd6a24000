// The plain text form of the request documents, for log lines that show a whole document.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>

#include "internal/api/http/documents.h"

namespace api_http {

// kDescribeLimit bounds a document's form and an error text in a log line.
inline constexpr size_t kDescribeLimit = 64 * 1024;

// Describe writes every field of the document with its name, nested parts in braces and lists
// in brackets, e.g. {Header:{RollingStockNumber:"4711" ...} ...}. Texts are quoted with their
// control characters escaped, times are RFC 3339 in UTC, absent optional fields are <nil>.
// A form longer than kDescribeLimit is cut there and ends in " ... [N more bytes cut]", N
// counting what was left out (the bytes of long texts themselves, unquoted). Thread-safe.
std::string Describe(const measurementsRequest& doc);
std::string Describe(const countersRequest& doc);
std::string Describe(const eventsRequest& doc);
std::string Describe(const openEventRequest& doc);

// CutText cuts text to at most limit bytes (whole UTF-8 sequences) with the same note. Pure.
std::string CutText(std::string text, size_t limit = kDescribeLimit);

}  // namespace api_http

namespace api_http {

// DocumentFormatter prints a document in its describe form.
template <typename T>
struct DocumentFormatter : fmt::formatter<std::string> {
  auto format(const T& doc, fmt::format_context& ctx) const {
    return fmt::formatter<std::string>::format(Describe(doc), ctx);
  }
};

}  // namespace api_http

// The documents print with fmt in their describe form: fmt::format("{}", doc).
template <>
struct fmt::formatter<api_http::measurementsRequest>
    : api_http::DocumentFormatter<api_http::measurementsRequest> {};
template <>
struct fmt::formatter<api_http::countersRequest>
    : api_http::DocumentFormatter<api_http::countersRequest> {};
template <>
struct fmt::formatter<api_http::eventsRequest>
    : api_http::DocumentFormatter<api_http::eventsRequest> {};
template <>
struct fmt::formatter<api_http::openEventRequest>
    : api_http::DocumentFormatter<api_http::openEventRequest> {};
