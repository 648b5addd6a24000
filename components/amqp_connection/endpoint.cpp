#include "components/amqp_connection/endpoint.h"

#include <fmt/format.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <optional>

namespace amqp_connection {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::optional<std::string> PercentDecode(std::string_view in) {
  std::string out;
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '%') {
      out += in[i];
      continue;
    }
    if (i + 2 >= in.size()) return std::nullopt;
    int hi = HexDigit(in[i + 1]);
    int lo = HexDigit(in[i + 2]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return out;
}

std::string PercentEncodeUserInfo(std::string_view in) {
  std::string out;
  for (unsigned char c : in) {
    if (std::isalnum(c) ||
        std::string_view("-._~!$&'()*+,;=").find(static_cast<char>(c)) != std::string_view::npos) {
      out += static_cast<char>(c);
    } else {
      out += fmt::format("%{:02X}", c);
    }
  }
  return out;
}

// HostText is the host as a URL writes it: an IPv6 address within brackets.
std::string HostText(const Endpoint& e) {
  return e.host.find(':') != std::string::npos ? "[" + e.host + "]" : e.host;
}

std::string HostPort(const Endpoint& e) {
  return e.port != 0 ? fmt::format("{}:{}", HostText(e), e.port) : HostText(e);
}

base::Error ParseUserInfo(std::string_view info, Endpoint& e) {
  size_t colon = info.find(':');
  auto user = PercentDecode(info.substr(0, colon));
  if (!user) return base::Error::New("invalid escape in user information");
  e.user = *user;
  if (colon == std::string_view::npos) return {};
  auto password = PercentDecode(info.substr(colon + 1));
  if (!password) return base::Error::New("invalid escape in user information");
  e.password = *password;
  e.has_password = true;
  return {};
}

base::Error ParseHostPort(std::string_view authority, Endpoint& e) {
  std::string_view port;
  bool has_port = false;
  if (authority.starts_with('[')) {
    // An IPv6 address: the brackets delimit it and are not part of the host.
    size_t close = authority.find(']');
    if (close == std::string_view::npos) return base::Error::New("unclosed bracket in host");
    e.host = std::string(authority.substr(1, close - 1));
    // A second "[" would make a host that no URL can write back.
    if (e.host.find('[') != std::string::npos) return base::Error::New("invalid host");
    std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return base::Error::New("invalid host");
      port = after.substr(1);
      has_port = true;
    }
  } else {
    size_t colon = authority.rfind(':');
    e.host = std::string(authority.substr(0, colon));
    if (e.host.find_first_of("[]") != std::string::npos) return base::Error::New("invalid host");
    if (colon != std::string_view::npos) {
      port = authority.substr(colon + 1);
      has_port = true;
    }
  }
  if (e.host.empty()) return base::Error::New("missing host");
  if (!has_port) return {};
  unsigned value = 0;
  auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
  if (port.empty() || ec != std::errc() || end != port.data() + port.size() || value == 0 ||
      value > 65535) {
    return base::Error::New("invalid port");
  }
  e.port = static_cast<uint16_t>(value);
  return {};
}

}  // namespace

base::Result<Endpoint> ParseEndpoint(const std::string& url) {
  if (std::any_of(url.begin(), url.end(), [](unsigned char c) { return c < 0x21 || c == 0x7f; })) {
    return base::Fail(base::Error::New("invalid character in url"));
  }
  size_t sep = url.find("://");
  if (sep == std::string::npos || sep == 0) return base::Fail(base::Error::New("missing scheme"));
  Endpoint e;
  e.scheme = url.substr(0, sep);
  std::transform(e.scheme.begin(), e.scheme.end(), e.scheme.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string_view after = std::string_view(url).substr(sep + 3);
  size_t end = after.find_first_of("/?#");
  std::string_view authority = after.substr(0, end);
  e.rest = end == std::string_view::npos ? "" : std::string(after.substr(end));
  size_t at = authority.rfind('@');
  if (at != std::string_view::npos) {
    if (auto err = ParseUserInfo(authority.substr(0, at), e)) return base::Fail(err);
    authority = authority.substr(at + 1);
  }
  if (auto err = ParseHostPort(authority, e)) return base::Fail(err);
  return e;
}

base::Result<std::string> WithUserInfo(const std::string& url, const std::string& user,
                                       const std::string& password) {
  auto e = ParseEndpoint(url);
  if (!e) return base::Fail(e.error());
  return fmt::format("{}://{}:{}@{}{}", e->scheme, PercentEncodeUserInfo(user),
                     PercentEncodeUserInfo(password), HostPort(*e), e->rest);
}

std::string DisplayEndpoint(const std::string& url) {
  auto e = ParseEndpoint(url);
  if (!e) {
    // Still never show what precedes an "@": it may be user information.
    size_t at = url.rfind('@');
    if (at == std::string::npos) return url;
    size_t sep = url.find("://");
    return (sep != std::string::npos && sep < at ? url.substr(0, sep + 3) : std::string()) +
           url.substr(at + 1);
  }
  return fmt::format("{}://{}{}", e->scheme, HostPort(*e), e->rest);
}

}  // namespace amqp_connection
