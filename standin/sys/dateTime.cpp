/*
 * Fills an SqloDateTime with the local time, or with the current instance's fixed clock when one
 * is set. A nonzero fault value in the instance replaces the whole call. The exported entry runs
 * the work under guarded, which answers kDateTimeUnavailable if it fails.
 */
#include <ctime>

#include "common/export.h"
#include "common/guarded.h"
#include "common/instance.h"
#include "vrxsys.h"

namespace {

constexpr int32_t kDateTimeBadArgument = static_cast<int32_t>(0x870F0040);
// The instance that says which clock to show could not be looked at.
constexpr int32_t kDateTimeUnavailable = static_cast<int32_t>(0x870F0044);

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
int64_t daysFromCivil(int64_t year, unsigned month, unsigned day) {
    // March counts as the first month, so the leap day falls last in the year and January and
    // February belong to the year before; 2000-02-29 is worked as year 1999.
    year -= month <= 2;
    // Floor division: years below zero still land in the era that starts at or before them.
    int64_t era = (year >= 0 ? year : year - 399) / 400;
    auto yearOfEra = static_cast<unsigned>(year - era * 400);
    // Day of the year counted from March 1, from the 31/30 pattern of the months; April gives
    // (153*1+2)/5 = 31.
    unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    // Worked for 1970-01-01: era 4, yearOfEra 369, dayOfYear 306, dayOfEra 135080, and 4*146097 +
    // 135080 = 719468, so the result is 0.
    return era * 146097 + static_cast<int64_t>(dayOfEra) - 719468;
}

uint16_t weekdayOf(int64_t year, unsigned month, unsigned day) {
    // 1970-01-01 was a Thursday (4, counting Sunday as 0).
    int64_t weekday = (daysFromCivil(year, month, day) + 4) % 7;
    // Dates before 1970 give a negative day count, and C++ % then gives a negative remainder,
    // which is moved into 0..6 here.
    return static_cast<uint16_t>(weekday < 0 ? weekday + 7 : weekday);
}

}  // namespace

namespace {

int32_t getDateTime(SqloDateTime* dateTime) {
    if (dateTime == nullptr)
        return kDateTimeBadArgument;
    const standin::Instance& instance = standin::currentInstance();
    // A fault value of zero counts as no fault.
    if (instance.faults.getDateTime && *instance.faults.getDateTime != 0) {
        return *instance.faults.getDateTime;
    }
    SqloDateTime result{};
    if (instance.clock) {
        const standin::Clock& c = *instance.clock;
        // The fixed clock has no weekday or hundredths: the weekday is worked out from its date
        // and the hundredths are 0.
        result = SqloDateTime{c.year,   c.month, weekdayOf(c.year, c.month, c.day),
                              c.day,    c.hour,  c.minute,
                              c.second, 0};
    } else {
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        std::tm local{};
        localtime_r(&now.tv_sec, &local);
        result.year = static_cast<uint16_t>(local.tm_year + 1900);
        result.month = static_cast<uint16_t>(local.tm_mon + 1);
        result.weekday = static_cast<uint16_t>(local.tm_wday);
        result.day = static_cast<uint16_t>(local.tm_mday);
        result.hour = static_cast<uint16_t>(local.tm_hour);
        result.minute = static_cast<uint16_t>(local.tm_min);
        // A leap second of 60 is shown as 59.
        result.second = static_cast<uint16_t>(local.tm_sec > 59 ? 59 : local.tm_sec);
        // Nanoseconds divided by 10^7 give hundredths, 0 to 99.
        result.hundredths = static_cast<uint16_t>(now.tv_nsec / 10000000);
    }
    *dateTime = result;
    return 0;
}

}  // namespace

extern "C" VRX_EXPORT int32_t sqlogetdatetime(SqloDateTime* dateTime) {
    return standin::guarded("sqlogetdatetime", kDateTimeUnavailable,
                            [=] { return getDateTime(dateTime); });
}
