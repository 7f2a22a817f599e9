#include "TimeStamp.h"

#include <QDate>
#include <QTime>

namespace {

// Julian day of 31 December of year 0 (proleptic Gregorian), so that 1 January of year 1 is day 1.
constexpr qint64 kJulianDayBeforeDayOne = 1721425;

} // namespace

qint64 DateTimeToTimeStampValue(const QDateTime &moment)
{
    if (!moment.isValid())
        return 0;
    const QDateTime local = moment.toLocalTime();
    const qint64 day = local.date().toJulianDay() - kJulianDayBeforeDayOne;
    if (day < 1)
        return 0;
    return day * kMSecsPerDay + local.time().msecsSinceStartOfDay();
}

QDateTime TimeStampValueToDateTime(qint64 value)
{
    if (value < kMSecsPerDay)
        return {};
    const QDate date = QDate::fromJulianDay(value / kMSecsPerDay + kJulianDayBeforeDayOne);
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(int(value % kMSecsPerDay)));
}
