// Dates: serial numbers (days since 1899-12-30, the time of day as the fraction) to and from
// the civil calendar, their text, and the date forms that literals and CDate read.

#include <chrono>
#include <cmath>
#include <cstdio>

#include "platform/script/detail/convert.h"
#include "platform/script/engine.h"

namespace script::detail {

namespace {

namespace chr = std::chrono;

constexpr long long kSerialEpochOffset = 25569;  // days from 1899-12-30 to 1970-01-01
constexpr long long kDaysPer400Years = 146097;   // the Gregorian cycle

long long floorDiv(long long a, long long b) { return a / b - (a % b < 0 ? 1 : 0); }

// Days from 1970-01-01 to y-m-d. The calendar repeats every 400 years, so any year maps to
// one of 0..399, which std::chrono's range holds, and the cycles are added back.
long long daysFromCivil(long long y, unsigned m, unsigned d) {
    const long long cycles = floorDiv(y, 400);
    const chr::year_month_day ymd{chr::year(static_cast<int>(y - cycles * 400)), chr::month(m), chr::day(d)};
    return chr::sys_days(ymd).time_since_epoch().count() + cycles * kDaysPer400Years;
}

struct CivilDate {
    long long year;
    unsigned month;
    unsigned day;
};

CivilDate civilFromDays(long long days) {
    const long long cycles = floorDiv(days, kDaysPer400Years);
    const chr::year_month_day ymd{chr::sys_days(chr::days(days - cycles * kDaysPer400Years))};
    return {static_cast<int>(ymd.year()) + cycles * 400, static_cast<unsigned>(ymd.month()),
            static_cast<unsigned>(ymd.day())};
}

}  // namespace

double serialFromCivil(long long year, unsigned month, unsigned day) {
    return static_cast<double>(daysFromCivil(year, month, day) + kSerialEpochOffset);
}

CivilTime civilFromSerial(double serial) {
    double day = std::floor(serial);
    double frac = serial - day;
    if (serial < 0) {  // negative serials count the time part away from zero
        day = std::ceil(serial);
        frac = day - serial;
    }
    long long seconds = std::llround(frac * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        day += serial < 0 ? -1 : 1;
    }
    const CivilDate date = civilFromDays(static_cast<long long>(day) - kSerialEpochOffset);
    return {.year = date.year,
            .month = date.month,
            .day = date.day,
            .hour = static_cast<int>(seconds / 3600),
            .minute = static_cast<int>(seconds / 60 % 60),
            .second = static_cast<int>(seconds % 60)};
}

std::string formatDate(double serial) {
    if (!std::isfinite(serial) || std::fabs(serial) > 3e6) raise(RuntimeError::Overflow);
    const CivilTime t = civilFromSerial(serial);
    char buf[64];
    std::string out;
    bool hasDate = std::trunc(serial) != 0;
    bool hasTime = t.hour != 0 || t.minute != 0 || t.second != 0;
    if (hasDate || !hasTime) {
        std::snprintf(buf, sizeof buf, "%u/%u/%lld", t.month, t.day, t.year);
        out = buf;
    }
    if (hasTime) {
        int h12 = t.hour % 12 == 0 ? 12 : t.hour % 12;
        std::snprintf(buf, sizeof buf, "%d:%02d:%02d %s", h12, t.minute, t.second, t.hour < 12 ? "AM" : "PM");
        if (!out.empty()) out += ' ';
        out += buf;
    }
    return out;
}

bool parseDate(std::string_view text, double& serial) {
    std::string s(text);
    std::size_t i = 0;
    auto skip = [&] {
        while (i < s.size() && s[i] == ' ') ++i;
    };
    auto number = [&](long long& v) {
        std::size_t b = i;
        v = 0;
        while (i < s.size() && s[i] >= '0' && s[i] <= '9' && i - b < 9) v = v * 10 + (s[i++] - '0');
        return i > b;
    };
    skip();
    long long a, b, c;
    bool haveDate = false;
    double result = 0;
    std::size_t save = i;
    if (number(a) && i < s.size() && (s[i] == '-' || s[i] == '/')) {
        char sep = s[i++];
        if (!number(b) || i >= s.size() || s[i] != sep) return false;
        ++i;
        if (!number(c)) return false;
        long long y, m, d;
        if (sep == '-' && a > 31) {
            y = a;
            m = b;
            d = c;
        } else {
            m = a;
            d = b;
            y = c;
        }
        if (y < 100) y += y < 30 ? 2000 : 1900;
        if (y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return false;
        if (!chr::year_month_day{chr::year(static_cast<int>(y)), chr::month(static_cast<unsigned>(m)),
                                 chr::day(static_cast<unsigned>(d))}
                 .ok())
            return false;
        result = serialFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
        haveDate = true;
        skip();
    } else {
        i = save;
    }
    if (i < s.size()) {
        long long h, mi, sec = 0;
        if (!number(h) || i >= s.size() || s[i] != ':') return false;
        ++i;
        if (!number(mi)) return false;
        if (i < s.size() && s[i] == ':') {
            ++i;
            if (!number(sec)) return false;
        }
        skip();
        if (i < s.size()) {
            std::string ampm = toLowerAscii(s.substr(i));
            if (ampm == "am" || ampm == "a") {
                if (h == 12) h = 0;
            } else if (ampm == "pm" || ampm == "p") {
                if (h < 12) h += 12;
            } else return false;
            if (h > 23) return false;
            i = s.size();
        }
        if (h > 23 || mi > 59 || sec > 59) return false;
        double t = (h * 3600 + mi * 60 + sec) / 86400.0;
        result = result < 0 ? result - t : result + t;
    } else if (!haveDate) {
        return false;
    }
    serial = result;
    return true;
}

}  // namespace script::detail
