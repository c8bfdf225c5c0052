#pragma once
// The arithmetic of the clock-time timers: the times of day of a timer
// split the day into slices; the current point is the slice that holds a
// moment, the next point the first one strictly after it, and its due time
// the next moment of the wall clock that shows it.
#include <QDateTime>
#include <QTime>

#include <vector>

namespace korvel {

// `times` sorted, earliest first. -1 without times; with one time always 0.
// Otherwise the last time at or before `t`, or the last of all when `t`
// lies before the first (the last slice of the day before).
int CurrentPointIndex(const std::vector<QTime> &times, QTime t);
// The first time strictly after `t`, or the first of all when none is.
int NextPointIndex(const std::vector<QTime> &times, QTime t);

// The first moment at or after `now` whose local date is today or a later
// day and whose local time shows `timeOfDay`: today's when it is not yet
// past, else tomorrow's. The offset of that day counts, so a daylight-saving
// change in between moves nothing; a time that the day shows twice takes its
// first showing, and one that the day skips is shown by the moment the
// clock jumps past it.
QDateTime FindLocalTime(QTime timeOfDay, const QDateTime &now);

} // namespace korvel
