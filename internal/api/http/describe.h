// The plain text form of the request documents, for log lines that show a whole document.
#pragma once

#include <fmt/format.h>

#include <cstddef>
#include <string>
#include <string_view>

#include "internal/api/http/documents.h"

namespace api_http {

// The bounds of what a log line shows of a request, each counted as the line writes it, escapes
// included (logger::WrittenSize): a "<" takes six bytes. Together they stay well below the
// logger's bound of a line (logger::kMaxLineBytes), so that no warning loses its error to a cut.
// kDescribeLimit bounds a document's form, kErrorLimit an error text and kValueLimit a value
// from the document that an error text quotes.
inline constexpr size_t kDescribeLimit = 64 * 1024;
inline constexpr size_t kErrorLimit = 32 * 1024;
inline constexpr size_t kValueLimit = 4 * 1024;

// Describe writes every field of the document with its name, nested parts in braces and lists
// in brackets, e.g. {Header:{RollingStockNumber:"4711" ...} ...}. Texts are quoted with their
// control characters escaped (logger::AppendQuoted), times are RFC 3339 in UTC, absent optional
// fields are <nil>. A form longer than kDescribeLimit is cut there and ends in " ... [N more
// bytes cut]", N counting what was left out (the bytes of long texts themselves, unquoted).
// Thread-safe.
std::string Describe(const MeasurementsRequest& doc);
std::string Describe(const CountersRequest& doc);
std::string Describe(const EventsRequest& doc);
std::string Describe(const OpenEventRequest& doc);

// AppendDescribe appends the Describe form of the document to out, cut at limit: nothing else is
// allocated. Thread-safe for distinct buffers.
void AppendDescribe(std::string& out, const MeasurementsRequest& doc,
                    size_t limit = kDescribeLimit);
void AppendDescribe(std::string& out, const CountersRequest& doc, size_t limit = kDescribeLimit);
void AppendDescribe(std::string& out, const EventsRequest& doc, size_t limit = kDescribeLimit);
void AppendDescribe(std::string& out, const OpenEventRequest& doc, size_t limit = kDescribeLimit);

// CutText cuts text to at most limit bytes as a log line writes it (whole UTF-8 sequences),
// ending it in the same note (logger::CutWritten). Pure.
std::string CutText(std::string_view text, size_t limit = kErrorLimit);
// AppendCutText appends the CutText of text to out. Pure.
void AppendCutText(std::string& out, std::string_view text, size_t limit = kErrorLimit);

// CutValue cuts a value of the document to kValueLimit, for an error text that quotes it. Pure.
inline std::string CutValue(std::string_view value) { return CutText(value, kValueLimit); }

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
struct fmt::formatter<api_http::MeasurementsRequest>
    : api_http::DocumentFormatter<api_http::MeasurementsRequest> {};
template <>
struct fmt::formatter<api_http::CountersRequest>
    : api_http::DocumentFormatter<api_http::CountersRequest> {};
template <>
struct fmt::formatter<api_http::EventsRequest>
    : api_http::DocumentFormatter<api_http::EventsRequest> {};
template <>
struct fmt::formatter<api_http::OpenEventRequest>
    : api_http::DocumentFormatter<api_http::OpenEventRequest> {};
