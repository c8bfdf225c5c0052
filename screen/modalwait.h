#pragma once
// Shows one of the program's own windows modally and returns when it has
// closed. Its `closing` signal (or its end) ends the wait; when the program
// ends every event loop, the window is closed here instead.
#include <QEventLoop>
#include <QPointer>
#include <QWidget>

namespace korvel {

template <typename Window>
void ExecUntilClosed(Window *window)
{
    QPointer<Window> guard(window);
    bool closed = false;
    QEventLoop loop;
    QObject::connect(window, &Window::closing, &loop, [&] {
        closed = true;
        loop.quit();
    });
    QObject::connect(window, &QObject::destroyed, &loop, [&] {
        closed = true;
        loop.quit();
    });
    window->setWindowModality(Qt::ApplicationModal);
    window->show();
    if (!closed)
        loop.exec();
    if (guard && !closed)
        guard->close();
}

} // namespace korvel
