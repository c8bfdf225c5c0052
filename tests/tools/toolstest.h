#pragma once
// Small helpers of the companion programs' tests.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QListWidget>

#include <functional>

namespace korvel::test {

// The texts of a list's lines, in order.
inline QStringList listLines(const QListWidget *list)
{
    QStringList out;
    for (int i = 0; i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

// Pumps events until `done` or `ms` milliseconds have passed.
inline bool pumpUntil(const std::function<bool()> &done, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    return done();
}

} // namespace korvel::test
