/*
 * Inflates a gzip stream held in memory, chunk by chunk, and accepts it only when the stream ends
 * exactly where the input does.
 */
#include "components/metrics/testing/gunzip.h"

#include <zlib.h>

namespace metrics::testing {

std::optional<std::string> Gunzip(std::string_view data) {
  z_stream zs{};
  if (inflateInit2(&zs, 15 + 16) != Z_OK) return std::nullopt;  // 16: a gzip wrapper
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  int rc = Z_OK;
  char chunk[16384];
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(chunk);
    zs.avail_out = sizeof chunk;
    rc = inflate(&zs, Z_NO_FLUSH);
    // avail_out is the unused rest of the chunk: at 16284, 100 bytes were written and are
    // appended.
    out.append(chunk, sizeof chunk - zs.avail_out);
  }
  inflateEnd(&zs);
  // Z_BUF_ERROR: the input ended before the stream did.
  if (rc != Z_STREAM_END || zs.avail_in != 0) return std::nullopt;
  return out;
}

}  // namespace metrics::testing
