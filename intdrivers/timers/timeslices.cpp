#include "intdrivers/timers/timeslices.h"

namespace korvel {

int CurrentPointIndex(const std::vector<QTime> &times, QTime t)
{
    if (times.empty())
        return -1;
    if (times.size() == 1)
        return 0;
    int current = int(times.size()) - 1;
    for (size_t i = 0; i < times.size() && times[i] <= t; ++i)
        current = int(i);
    return current;
}

int NextPointIndex(const std::vector<QTime> &times, QTime t)
{
    if (times.empty())
        return -1;
    if (times.size() == 1)
        return 0;
    for (size_t i = 0; i < times.size(); ++i)
        if (times[i] > t)
            return int(i);
    return 0;
}

namespace {

// The first moment of `date` whose local time is `timeOfDay`.
QDateTime FirstShowing(QDate date, QTime timeOfDay)
{
    QDateTime moment(date, timeOfDay, Qt::LocalTime);
    if (!moment.isValid() || moment.time() != timeOfDay) {
        // Skipped by a clock jump: the moment of the jump shows it first.
        for (int minutes = 1; minutes <= 180; ++minutes) {
            const QTime shown = timeOfDay.addSecs(minutes * 60);
            const QDateTime later(date, shown, Qt::LocalTime);
            if (later.isValid() && later.time() == shown)
                return later;
        }
        return moment;
    }
    // Shown twice when the clock went back: take the earlier showing.
    for (int shift : {3 * 3600, 2 * 3600, 3600, 1800}) {
        const QDateTime earlier = moment.addSecs(-shift);
        if (earlier.date() == date && earlier.time() == timeOfDay)
            return earlier;
    }
    return moment;
}

} // namespace

QDateTime FindLocalTime(QTime timeOfDay, const QDateTime &now)
{
    const QDate today = now.toLocalTime().date();
    QDateTime due = FirstShowing(today, timeOfDay);
    if (due < now)
        due = FirstShowing(today.addDays(1), timeOfDay);
    return due;
}

} // namespace korvel
