#pragma once
// A desktop of its own for one test: a private X server and, on request,
// the openbox window manager with a tint2 panel at the bottom edge. Every
// program is started here and stopped by its process id when the object
// goes, also when the test fails; nothing runs on the test run's shared X
// server.
#include "input/xserver.h"
#include "tests/support/testsupport.h"
#include "tools/toolstest.h"

#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <memory>
#include <optional>
#include <vector>

namespace korvel::test {

// Properties of a window, read with plain Xlib.
inline std::vector<unsigned long> windowProperty(Display *display, Window w, const char *name, Atom type)
{
    std::vector<unsigned long> values;
    Atom actualType = None;
    int actualFormat = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char *data = nullptr;
    if (XGetWindowProperty(display, w, XInternAtom(display, name, False), 0, 4096, False, type, &actualType,
                           &actualFormat, &count, &remaining, &data) == Success
        && data && actualType == type && actualFormat == 32) {
        const auto *longs = reinterpret_cast<const unsigned long *>(data);
        values.assign(longs, longs + count);
    }
    if (data)
        XFree(data);
    return values;
}

// The names of the actions that the window manager offers for a window
// (_NET_WM_ALLOWED_ACTIONS).
inline QStringList allowedActions(Display *display, Window w)
{
    QStringList names;
    for (unsigned long atom : windowProperty(display, w, "_NET_WM_ALLOWED_ACTIONS", XA_ATOM)) {
        char *name = XGetAtomName(display, atom);
        names << QString::fromLatin1(name);
        XFree(name);
    }
    return names;
}

// The functions a window asks the window manager to offer, in the Motif
// hints that window managers read: MWM_FUNC_* bits, all of them where the
// window names none, and all but the named ones after MWM_FUNC_ALL.
inline unsigned long motifFunctions(Display *display, Window w)
{
    constexpr unsigned long kAll = 0x3E;   // resize, move, minimise, maximise, close
    constexpr unsigned long kFunctionsGiven = 1;
    constexpr unsigned long kAllBut = 1;
    const Atom hints = XInternAtom(display, "_MOTIF_WM_HINTS", False);
    const std::vector<unsigned long> values = windowProperty(display, w, "_MOTIF_WM_HINTS", hints);
    if (values.size() < 2 || !(values[0] & kFunctionsGiven))
        return kAll;
    return values[1] & kAllBut ? kAll & ~values[1] : values[1];
}
inline constexpr unsigned long kMotifMinimize = 1 << 3;
inline constexpr unsigned long kMotifMaximize = 1 << 4;

// The window of process `pid` that the window manager manages; 0 if none.
inline Window managedWindowOf(Display *display, long pid)
{
    for (unsigned long w : windowProperty(display, DefaultRootWindow(display), "_NET_CLIENT_LIST", XA_WINDOW))
        if (ProcessOfWindow(display, w) == pid)
            return w;
    return 0;
}

inline QByteArray windowClass(Display *display, Window w)
{
    XClassHint hint{};
    if (!XGetClassHint(display, w, &hint))
        return {};
    const QByteArray name = hint.res_name ? QByteArray(hint.res_name) : QByteArray();
    XFree(hint.res_name);
    XFree(hint.res_class);
    return name;
}

class PanelDesktop
{
public:
    static constexpr int kScreenHeight = 1024;   // PrivateXServer's screen

    // A bare X server, or one with openbox and tint2 once their panel holds
    // its edge. `why` tells what did not come up.
    explicit PanelDesktop(bool withWindowManager)
    {
        if (!m_server.ok()) {
            m_why = "Xvfb did not start";
            return;
        }
        m_display = XOpenDisplay(m_server.display().c_str());
        if (!m_display) {
            m_why = "no connection to the private X server";
            return;
        }
        if (withWindowManager)
            startWindowManager();
    }

    ~PanelDesktop()
    {
        // The connection goes before its server, the panel before its manager.
        if (m_display)
            XCloseDisplay(m_display);
        stop(m_panel);
        m_windowManager.reset();
    }

    PanelDesktop(const PanelDesktop &) = delete;
    PanelDesktop &operator=(const PanelDesktop &) = delete;

    bool ok() const { return m_why.isEmpty(); }
    const QString &why() const { return m_why; }
    Display *display() const { return m_display; }
    QString displayName() const { return QString::fromStdString(m_server.display()); }
    // The panel's own (client) window; 0 on a bare server.
    Window panel() const { return m_panelWindow; }

    // Height of the first desktop's work area, as the window manager tells.
    int workAreaHeight() const
    {
        const std::vector<unsigned long> area =
            windowProperty(m_display, DefaultRootWindow(m_display), "_NET_WORKAREA", XA_CARDINAL);
        return area.size() >= 4 ? int(area[3]) : 0;
    }

private:
    void startWindowManager()
    {
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        const QString tint2 = QStandardPaths::findExecutable(QStringLiteral("tint2"));
        if (openbox.isEmpty() || tint2.isEmpty()) {
            m_why = "openbox and tint2 are missing (scripts/install-deps installs them)";
            return;
        }
        // The panel's settings and caches go to the scratch folder, not the home.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), displayName());
        env.insert(QStringLiteral("HOME"), m_home.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.file(QStringLiteral("config")));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), m_home.file(QStringLiteral("cache")));
        m_windowManager.emplace(m_server);
        if (!m_windowManager->ok()) {
            m_why = "openbox did not take the screen";
            return;
        }
        QStringList panelArgs;
        if (QFile::exists(QStringLiteral("/etc/xdg/tint2/tint2rc")))
            panelArgs << QStringLiteral("-c") << QStringLiteral("/etc/xdg/tint2/tint2rc");
        m_panel = start(tint2, panelArgs, env);
        if (!pumpUntil([&] { return findPanel() && workAreaHeight() > 0 && workAreaHeight() < kScreenHeight; },
                       15000))
            m_why = "the tint2 panel did not hold its edge";
    }

    bool findPanel()
    {
        for (unsigned long w :
             windowProperty(m_display, DefaultRootWindow(m_display), "_NET_CLIENT_LIST", XA_WINDOW))
            if (windowClass(m_display, w) == "tint2")
                m_panelWindow = w;
        return m_panelWindow != 0;
    }

    static std::unique_ptr<QProcess> start(const QString &program, const QStringList &args,
                                           const QProcessEnvironment &env)
    {
        auto process = std::make_unique<QProcess>();
        process->setProcessEnvironment(env);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(program, args);
        process->waitForStarted(5000);
        return process;
    }

    static void stop(std::unique_ptr<QProcess> &process)
    {
        if (!process || process->state() == QProcess::NotRunning)
            return;
        process->terminate();
        if (!process->waitForFinished(3000)) {
            process->kill();
            process->waitForFinished(3000);
        }
    }

    PrivateXServer m_server;
    ScratchDir m_home;
    Display *m_display = nullptr;
    std::optional<WindowManager> m_windowManager;
    std::unique_ptr<QProcess> m_panel;
    Window m_panelWindow = 0;
    QString m_why;
};

} // namespace korvel::test
