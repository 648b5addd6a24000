/*
 * Answers HTTP requests with the text exposition of a Prometheus registry. The handler collects,
 * filters, sorts and serializes the families anew for each request, and then picks the plain or
 * the gzip body from the Accept-Encoding values. Between requests it keeps nothing but its share
 * in the registry.
 */
#include "components/metrics/exposition_handler.h"

#include <prometheus/text_serializer.h>
#include <zlib.h>

#include <algorithm>
#include <sstream>
#include <utility>
#include <vector>

#include "components/logger/logger.h"

namespace metrics {

namespace {

constexpr std::string_view kTextContentType = "text/plain; version=0.0.4; charset=utf-8";

std::string_view Trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

std::string Exposition(const prometheus::Registry& registry) {
  std::vector<prometheus::MetricFamily> families = registry.Collect();
  // A family without series shows nothing, not even its help and type lines.
  std::erase_if(families, [](const auto& f) { return f.metric.empty(); });
  // Sorting by name gives a fixed family order that does not depend on the order of collection.
  std::sort(families.begin(), families.end(),
            [](const auto& a, const auto& b) { return a.name < b.name; });
  std::ostringstream out;
  prometheus::TextSerializer().Serialize(out, families);
  return std::move(out).str();
}

}  // namespace

// Takes the list apart at its commas: "deflate, gzip;q=1.0" gives "deflate", then "gzip;q=1.0",
// which matches by its beginning. "gzipped" and "x-gzip" match neither form.
bool GzipAccepted(std::string_view accept_encoding) {
  while (!accept_encoding.empty()) {
    auto comma = accept_encoding.find(',');
    std::string_view part = Trim(accept_encoding.substr(0, comma));
    if (part == "gzip" || part.starts_with("gzip;")) return true;
    if (comma == std::string_view::npos) break;
    accept_encoding.remove_prefix(comma + 1);
  }
  return false;
}

std::optional<std::string> GzipCompress(std::string_view data) {
  z_stream zs{};
  // 15 window bits plus 16 asks for the gzip wrapper instead of the zlib one.
  if (deflateInit2(&zs, Z_DEFAULT_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) !=
      Z_OK) {
    return std::nullopt;
  }
  // deflateBound is an upper limit for the compressed size, so one deflate call with Z_FINISH has
  // room for the whole stream; the string is cut to the real length afterwards.
  std::string out(deflateBound(&zs, static_cast<uLong>(data.size())), '\0');
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  zs.next_out = reinterpret_cast<Bytef*>(out.data());
  zs.avail_out = static_cast<uInt>(out.size());
  int rc = deflate(&zs, Z_FINISH);
  out.resize(zs.total_out);
  // The stream's memory is released before the result is judged, so both returns below leave
  // nothing behind.
  deflateEnd(&zs);
  if (rc != Z_STREAM_END) return std::nullopt;
  return out;
}

http_server::Handler ExpositionHandler(std::shared_ptr<prometheus::Registry> registry) {
  return [registry = std::move(registry)](http_server::ResponseWriter& w, http_server::Request& r) {
    std::string body = Exposition(*registry);
    w.Header().Set("Content-Type", std::string(kTextContentType));
    bool gzip = false;
    // The header may occur several times in a request; one value that lists gzip is enough.
    for (const auto& value : r.header.Values("Accept-Encoding")) gzip = gzip || GzipAccepted(value);
    if (gzip) {
      // Content-Encoding is set only once the compressed data exists, so after a failure the plain
      // body goes out without a wrong header.
      if (auto compressed = GzipCompress(body)) {
        w.Header().Set("Content-Encoding", "gzip");
        body = std::move(*compressed);
      } else {
        logger::Warning("failed to compress the metrics exposition, answering uncompressed");
      }
    }
    w.WriteHeader(200);
    w.Write(body);
  };
}

}  // namespace metrics
