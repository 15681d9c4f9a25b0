/*
 * Breaks second counts down into calendar fields and prints them with the time_put facet of the
 * stream's locale. ToString runs ToStream on a string stream, so both share one formatting path.
 * The template bodies live here, so a character type can be used elsewhere only if it is
 * instantiated at the end.
 */
#include "base/time/put_time.h"

#include <iomanip>
#include <locale>
#include <ostream>
#include <sstream>

#include "base/time/date_time.h"

namespace DateTime {

std::chrono::system_clock::time_point Now() { return std::chrono::system_clock::now(); }

std::chrono::nanoseconds TimeZoneOffset(std::time_t t) {
  return std::chrono::seconds(TimeZoneOffsetTimeT(t));
}
std::chrono::nanoseconds TimeZoneOffsetNow() { return TimeZoneOffset(std::time(nullptr)); }

namespace detail {

void BreakDownSeconds(std::int64_t seconds, bool utc, std::tm& tm) {
  tm = std::tm{};
  tm.tm_isdst = -1;
  const auto t = static_cast<std::time_t>(seconds);
  if (utc)
    gmtime_r(&t, &tm);
  else
    localtime_r(&t, &tm);
}

}  // namespace detail

template <class C>
std::basic_ostream<C>& PutTmTime<C>::ToStream(std::basic_ostream<C>& out) const {
  // Without a format the fraction is left out as well.
  if (!format) return out;
  const std::basic_string<C> fmt(format);
  using Facet = std::time_put<C>;
  std::use_facet<Facet>(out.getloc())
      .put(std::ostreambuf_iterator<C>(out), out, out.fill(), &tm, fmt.data(),
           fmt.data() + fmt.size());
  if (fraction) {
    // The caller's fill character is restored: later output on the same
    // stream must not be zero-padded by surprise.
    const C oldFill = out.fill(static_cast<C>('0'));
    // setw holds for the next output only, so it has to stand directly before the number; 7 prints
    // as ".007".
    out << static_cast<C>('.') << std::setw(3) << static_cast<std::uint64_t>(*fraction);
    out.fill(oldFill);
  }
  return out;
}

template <class C>
std::basic_string<C> PutTmTime<C>::ToString() const {
  std::basic_ostringstream<C> s;
  ToStream(s);
  return s.str();
}

template struct PutTmTime<char>;
template struct PutTmTime<wchar_t>;

}  // namespace DateTime
