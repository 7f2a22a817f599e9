#pragma once
// The time stamp values stored in session records and session reports: the day number (1 January
// of year 1 is day 1) times 86,400,000 plus the milliseconds of the day, both in local time.
#include <QDateTime>
#include <QtGlobal>

inline constexpr qint64 kMSecsPerDay = 86400000;

// The value of a local moment; 0 for an invalid one or one before year 1.
qint64 DateTimeToTimeStampValue(const QDateTime &moment);
// The local moment of a value; invalid for a value below the first day (below 86,400,000).
QDateTime TimeStampValueToDateTime(qint64 value);
