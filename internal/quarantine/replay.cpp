/*
 * Sends the entries of a quarantine directory to an HTTP service one after another and removes
 * those answered 200. Replay checks the URL, resolves the host once and lists the directory before
 * it posts anything; ReplayEntry then reads, checks, posts and removes one entry and returns an
 * Outcome that feeds the counts or ends the loop. Post wraps Beast's asynchronous calls in an
 * io_context of its own, so that a blocking call can still have a deadline and be cancelled.
 * Removal comes after the 200 has been read, so an interruption in between leaves the entry to be
 * posted again.
 */
#include "internal/quarantine/replay.h"

#include <fmt/format.h>

#include <algorithm>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <optional>
#include <stop_token>
#include <system_error>
#include <utility>
#include <vector>

#include "internal/quarantine/directory.h"

namespace quarantine {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using Endpoints = asio::ip::tcp::resolver::results_type;

// ErrNoConnection is the identity of a request that could not connect: the service is not
// there, so the replay stops instead of waiting for every entry in turn.
inline constexpr base::Sentinel ErrNoConnection{"cannot connect"};

constexpr std::string_view kScheme = "http://";
// Other success codes do not count: an entry answered 204 stays in the directory.
constexpr int kStatusOK = 200;

// Visible tells whether the text holds only visible ASCII, as a request line and the Host
// field need: no spaces, no control characters, nothing that could end a line.
bool Visible(std::string_view text) {
  // Bytes above 0x7f are refused whether char is signed (they are negative) or unsigned (they are
  // too large). An empty text passes, so callers check for that separately.
  return std::ranges::all_of(text, [](char c) { return c > ' ' && c < '\x7f'; });
}

base::Result<Endpoints> Resolve(const ReplayURL& url) {
  std::string_view host = url.host;
  // The brackets belong to the URL syntax and not to the address: "[::1]" is looked up as "::1".
  if (host.starts_with('[')) host = host.substr(1, host.size() - 2);
  asio::io_context ioc;
  asio::ip::tcp::resolver resolver(ioc);
  beast::error_code ec;
  // numeric_service says that the port is a number, so no service name is looked up.
  auto endpoints = resolver.resolve(host, std::to_string(url.port),
                                    asio::ip::tcp::resolver::numeric_service, ec);
  if (ec) return base::Fail(base::Errorf("cannot resolve {}: {}", url.host, ec.message()));
  return endpoints;
}

// Document is the request that posts the body to the target, on a connection that ends with
// the answer.
http::request<http::string_body> Document(const std::string& host, const std::string& target,
                                          std::string_view name, std::string body) {
  http::request<http::string_body> request{http::verb::post, target, 11};
  request.set(http::field::host, host);
  request.set(boost::string_view(kReplayField.data(), kReplayField.size()),
              boost::string_view(name.data(), name.size()));
  request.set(http::field::content_type, "application/json");
  request.keep_alive(false);
  request.body() = std::move(body);
  // This must come after the body is set, since it derives Content-Length from it.
  request.prepare_payload();
  return request;
}

// Post sends the body to the target on a connection of its own and gives the answer's status,
// read from its header alone; the whole exchange is bounded by the timeout and ends with ctx.
base::Result<int> Post(const base::Context& ctx, const Endpoints& endpoints,
                       const std::string& host, const std::string& target, std::string_view name,
                       std::string body, std::chrono::steady_clock::duration timeout) {
  auto request = Document(host, target, name, std::move(body));
  // A new context for each request means that one stopped through ctx never has to be restarted.
  // The handlers below refer to these locals, which is sound because run() is called within this
  // function.
  asio::io_context ioc;
  beast::tcp_stream stream(ioc);
  beast::flat_buffer buffer;
  http::response_parser<http::empty_body> parser;
  base::Error failure;
  std::optional<int> status;
  // The stream's deadline covers every operation from here on.
  stream.expires_after(timeout);
  stream.async_connect(endpoints, [&](beast::error_code ec, const auto&) {
    if (ec) {
      // The addresses are tried in turn, and this is reached when none of them connects. A timeout
      // while connecting carries ErrNoConnection too and so ends the replay, whereas a timeout
      // while waiting for the answer costs that one entry.
      failure = base::Errorf("{} to {}: {}", ErrNoConnection, host, ec.message());
      return;
    }
    http::async_write(stream, request, [&](beast::error_code write_ec, size_t) {
      if (write_ec) {
        failure = base::Errorf("cannot send the document: {}", write_ec.message());
        return;
      }
      http::async_read_header(stream, buffer, parser, [&](beast::error_code read_ec, size_t) {
        if (read_ec) {
          failure = base::Errorf("no answer: {}", read_ec.message());
          return;
        }
        status = parser.get().result_int();
      });
    });
  });
  {
    // The callback may run on another thread, which io_context::stop allows, or at once if ctx has
    // already ended, in which case run() returns immediately. The block ends the registration
    // before ioc goes away.
    std::stop_callback stop(ctx.Token(), [&ioc] { ioc.stop(); });
    ioc.run();
  }
  // The status comes first: an answer that arrived counts even if ctx ended just afterwards, so a
  // 200 still leads to removal. After a stop neither status nor failure need be set, and ctx
  // supplies the error.
  if (status) return *status;
  if (failure) return base::Fail(failure);
  if (auto err = ctx.Err()) return base::Fail(err);
  return base::Fail(base::Error::New("the request was stopped"));
}

// Outcome is what became of one entry.
enum class Outcome : uint8_t { kRemoved, kKept, kSkipped, kStop };

// Target is where the replay posts.
struct Target {
  ReplayURL url;
  std::string host;  // the Host field: host and port
  Endpoints endpoints;
};

Outcome ReplayEntry(const base::Context& ctx, const std::string& directory, const std::string& name,
                    const Target& to, const ReplayOptions& options, std::ostream& output) {
  auto entry = ReadEntry(directory, name);
  // The service's writer may evict an entry between the listing and this read, so a missing entry
  // is no error.
  if (!entry && base::Is(entry.error(), ErrNoEntry)) {
    output << name << ": gone before it was read, skipped\n";
    return Outcome::kSkipped;
  }
  if (!entry) {
    output << fmt::format("{}: cannot read it: {}, kept\n", name, entry.error());
    return Outcome::kKept;
  }
  // The endpoint comes from the stored metadata and goes into the request line, where a space or
  // line break would change the request. The leading slash lets it follow the prefix: "/api" and
  // "/v1.0/x" give "/api/v1.0/x".
  if (!entry->endpoint.starts_with('/') || !Visible(entry->endpoint)) {
    output << fmt::format("{}: its endpoint {:?} is not valid, kept\n", name, entry->endpoint);
    return Outcome::kKept;
  }
  // The reference stays valid after the call below, which moves the body alone out of the entry.
  const std::string& endpoint = entry->endpoint;
  auto status = Post(ctx, to.endpoints, to.host, to.url.prefix + endpoint, name,
                     std::move(entry->body), options.timeout);
  if (!status) {
    output << fmt::format("{} {}: {}, kept\n", name, endpoint, status.error());
    const bool stop = base::Is(status.error(), ErrNoConnection) || ctx.Done();
    return stop ? Outcome::kStop : Outcome::kKept;
  }
  if (*status != kStatusOK) {
    output << fmt::format("{} {}: {}, kept\n", name, endpoint, *status);
    return Outcome::kKept;
  }
  // The service has taken the document, but the file is still there, so the entry counts as kept
  // and a later replay posts it again.
  if (auto err = RemoveEntry(directory, name)) {
    output << fmt::format("{} {}: {}, kept: {}\n", name, endpoint, *status, err);
    return Outcome::kKept;
  }
  output << fmt::format("{} {}: {}, removed\n", name, endpoint, *status);
  return Outcome::kRemoved;
}

}  // namespace

base::Result<ReplayURL> ParseReplayURL(std::string_view url) {
  auto invalid = [url](std::string_view why) {
    return base::Fail(base::Errorf("replay URL {:?}: {}", url, why));
  };
  if (!url.starts_with(kScheme)) return invalid("only http:// is supported");
  if (!Visible(url)) return invalid("it holds spaces or control characters");
  std::string_view rest = url.substr(kScheme.size());
  const size_t path_start = rest.find_first_of("/?#");
  std::string_view authority = rest.substr(0, path_start);
  std::string_view path = path_start == std::string_view::npos ? "" : rest.substr(path_start);
  if (path.find_first_of("?#") != std::string_view::npos) {
    return invalid("a query or fragment is not supported");
  }
  if (authority.find('@') != std::string_view::npos)
    return invalid("user information is not supported");
  // The port follows the last colon after an IPv6 address's closing bracket.
  const size_t bracket = authority.starts_with('[') ? authority.find(']') : 0;
  if (bracket == std::string_view::npos) return invalid("the IPv6 address has no closing bracket");
  const size_t colon = authority.find(':', bracket);
  ReplayURL out;
  out.host = authority.substr(0, colon);
  if (out.host.empty() || out.host == "[]") return invalid("it names no host");
  if (colon != std::string_view::npos) {
    std::string_view port = authority.substr(colon + 1);
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // The end check refuses "80x", which from_chars would read as 80, and an empty port gives an
    // error code. 70000 fits in unsigned and is caught by the range.
    if (ec != std::errc() || end != port.data() + port.size() || value == 0 || value > 65535) {
      return invalid("the port is not one of 1 to 65535");
    }
    out.port = static_cast<uint16_t>(value);
  } else if (bracket != 0 && bracket + 1 != authority.size()) {
    return invalid("the IPv6 address is followed by more than a port");
  }
  while (path.ends_with('/')) path.remove_suffix(1);
  // Endpoints bring their own leading slash, so "/api/" becomes "/api" and "/" becomes empty.
  out.prefix = path;
  return out;
}

base::Result<ReplaySummary> Replay(const base::Context& ctx, const std::string& directory,
                                   std::string_view base_url, std::ostream& output,
                                   const ReplayOptions& options) {
  auto url = ParseReplayURL(base_url);
  if (!url) return base::Fail(url.error());
  auto endpoints = Resolve(*url);
  if (!endpoints) return base::Fail(endpoints.error());
  auto listed = ListEntries(directory);
  if (!listed) return base::Fail(listed.error());
  // The port is part of the Host field even when it is 80, and an IPv6 host keeps its brackets
  // there.
  const Target to{.url = *url,
                  .host = fmt::format("{}:{}", url->host, url->port),
                  .endpoints = std::move(*endpoints)};

  // The listing is a snapshot: entries written while the replay runs are not posted or counted.
  ReplaySummary summary{.entries = listed->size()};
  for (size_t i = 0; i < listed->size(); ++i) {
    if (auto err = ctx.Err()) {
      output << fmt::format("replay stopped: {}; {} more entries kept\n", err, listed->size() - i);
      // Entry i has not been tried yet and is included: of 5 entries, a stop at i = 2 adds 3.
      summary.kept += listed->size() - i;
      break;
    }
    Outcome outcome = ReplayEntry(ctx, directory, (*listed)[i].name, to, options, output);
    // Flushed per entry, so progress can be seen while the next request blocks.
    output.flush();
    if (outcome == Outcome::kRemoved) ++summary.removed;
    if (outcome == Outcome::kSkipped) ++summary.skipped;
    if (outcome == Outcome::kKept || outcome == Outcome::kStop) ++summary.kept;
    if (outcome == Outcome::kStop) {
      // The entry that caused the stop was counted as kept just above, hence the - 1: of 5
      // entries, a stop at i = 1 leaves 3.
      const size_t left = listed->size() - i - 1;
      output << fmt::format("replay stopped; {} more entries kept\n", left);
      summary.kept += left;
      break;
    }
  }
  output << fmt::format("replayed {} entries: removed {}, kept {}, skipped {}\n", summary.entries,
                        summary.removed, summary.kept, summary.skipped);
  output.flush();
  return summary;
}

}  // namespace quarantine
