#include "components/message_format/builders/timestamp.h"

#include <fmt/format.h>

namespace builders {

std::string TimestampText(std::chrono::sys_time<std::chrono::milliseconds> at) {
  using namespace std::chrono;
  // floor, not a cast: before 1970 a cast would round the day towards the epoch.
  const sys_days day = floor<days>(at);
  const year_month_day date{day};
  const hh_mm_ss<milliseconds> clock{at - day};
  return fmt::format("{:04d}-{:02d}-{:02d}T{:02d}:{:02d}:{:02d}.{:03d}Z", int(date.year()),
                     unsigned(date.month()), unsigned(date.day()), clock.hours().count(),
                     clock.minutes().count(), clock.seconds().count(), clock.subseconds().count());
}

}  // namespace builders
