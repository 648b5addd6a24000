#include "internal/api/http/time.h"

#include <fmt/format.h>

#include <iterator>
#include <optional>

#include "internal/api/http/describe.h"

namespace api_http {

namespace {

using std::chrono::day;
using std::chrono::month;
using std::chrono::year;
using std::chrono::year_month_day;

// Digits reads text[pos, pos+count) as a decimal number when it is all digits.
std::optional<int> Digits(std::string_view text, size_t pos, size_t count) {
  if (pos + count > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = pos; i < pos + count; ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
  }
  return value;
}

// ZoneOffset reads "Z" or "+hh:mm"/"-hh:mm" making up the whole rest of the text.
std::optional<std::chrono::seconds> ZoneOffset(std::string_view zone) {
  if (zone == "Z") return std::chrono::seconds(0);
  if (zone.size() != 6 || (zone[0] != '+' && zone[0] != '-') || zone[3] != ':') {
    return std::nullopt;
  }
  const auto hours = Digits(zone, 1, 2);
  const auto minutes = Digits(zone, 4, 2);
  if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
  const std::chrono::seconds offset = std::chrono::hours(*hours) + std::chrono::minutes(*minutes);
  return zone[0] == '-' ? -offset : offset;
}

// Fraction reads "." and one or more digits at the front of rest, keeping nine of them;
// rest is advanced past them. Without a fraction rest stays as it is.
std::optional<int32_t> Fraction(std::string_view& rest) {
  if (rest.empty() || rest[0] != '.') return 0;
  size_t n = 1;
  int32_t nanos = 0;
  int32_t scale = 100'000'000;
  while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') {
    nanos += (rest[n] - '0') * scale;
    scale /= 10;
    ++n;
  }
  if (n == 1) return std::nullopt;  // "." without digits
  rest.remove_prefix(n);
  return nanos;
}

std::optional<Time> Parse(std::string_view text) {
  // 2006-01-02T15:04:05
  if (text.size() < 19 || text[4] != '-' || text[7] != '-' || text[10] != 'T' || text[13] != ':' ||
      text[16] != ':') {
    return std::nullopt;
  }
  const auto y = Digits(text, 0, 4), mo = Digits(text, 5, 2), d = Digits(text, 8, 2);
  const auto h = Digits(text, 11, 2), mi = Digits(text, 14, 2), s = Digits(text, 17, 2);
  if (!y || !mo || !d || !h || !mi || !s || *h > 23 || *mi > 59 || *s > 59) return std::nullopt;
  const year_month_day date{year(*y), month(static_cast<unsigned>(*mo)),
                            day(static_cast<unsigned>(*d))};
  if (!date.ok()) return std::nullopt;

  std::string_view rest = text.substr(19);
  const auto nanos = Fraction(rest);
  if (!nanos) return std::nullopt;
  const auto offset = ZoneOffset(rest);
  if (!offset) return std::nullopt;

  const std::chrono::sys_seconds local = std::chrono::sys_days(date) + std::chrono::hours(*h) +
                                         std::chrono::minutes(*mi) + std::chrono::seconds(*s);
  // A local time at the edge of year 0000 or 9999 whose zone moves the instant out of those
  // years has no UTC text of four-digit years: it is refused like any other unreadable time.
  const std::chrono::sys_seconds utc = local - *offset;
  const year utc_year = year_month_day{std::chrono::floor<std::chrono::days>(utc)}.year();
  if (utc_year < year(0) || utc_year > year(9999)) return std::nullopt;
  return Time::FromParts(utc, std::chrono::nanoseconds(*nanos));
}

}  // namespace

Time Time::FromParts(std::chrono::sys_seconds seconds, std::chrono::nanoseconds fraction) {
  const auto whole = std::chrono::floor<std::chrono::seconds>(fraction);
  Time t;
  t.seconds_ = seconds + whole;
  t.nanos_ = static_cast<int32_t>((fraction - whole).count());
  return t;
}

base::Result<Time> ParseTime(std::string_view text) {
  if (auto t = Parse(text)) return *t;
  return base::Fail(base::Error::New(fmt::format(
      "cannot parse \"{}\" as an RFC 3339 time with zone and seconds", CutValue(text))));
}

std::string FormatTime(const Time& t) {
  std::string out;
  AppendTime(out, t);
  return out;
}

void AppendTime(std::string& out, const Time& t) {
  const std::chrono::sys_days date_days = std::chrono::floor<std::chrono::days>(t.Seconds());
  const year_month_day date{date_days};
  const std::chrono::hh_mm_ss<std::chrono::seconds> clock{t.Seconds() - date_days};
  fmt::format_to(std::back_inserter(out), "{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}",
                 int(date.year()), unsigned(date.month()), unsigned(date.day()),
                 clock.hours().count(), clock.minutes().count(), clock.seconds().count());
  if (const int64_t nanos = t.Fraction().count(); nanos != 0) {
    fmt::format_to(std::back_inserter(out), ".{:09d}", nanos);
    out.erase(out.find_last_not_of('0') + 1);  // the fraction ends in a digit other than 0
  }
  out += 'Z';
}

}  // namespace api_http
