#pragma once
// A private X server for one test program (Xvfb on a display number it
// picks itself), DISPLAY pointing at it, and XTest input into it.
#include <string>

typedef struct _XDisplay Display;

namespace korvel::test {

class PrivateXServer
{
public:
    // Starts Xvfb and sets DISPLAY; ok() is false when that failed.
    PrivateXServer();
    ~PrivateXServer();
    bool ok() const { return m_pid > 0; }
    const std::string &display() const { return m_display; }

private:
    int m_pid = -1;
    std::string m_display;
    std::string m_oldDisplay;
};

// A window manager (openbox) on the private X server, for as long as the
// object lives; ok() once it has taken the screen. Never run it on a
// display that other tests share.
class WindowManager
{
public:
    explicit WindowManager(const PrivateXServer &server);
    ~WindowManager();
    WindowManager(const WindowManager &) = delete;
    WindowManager &operator=(const WindowManager &) = delete;
    bool ok() const { return m_running; }

private:
    int m_pid = -1;
    bool m_running = false;
};

// The window that has the input focus, as the X server says.
unsigned long FocusedWindow(Display *display);
// The process (_NET_WM_PID) of a window or of its nearest ancestor that
// names one; 0 when none does.
long ProcessOfWindow(Display *display, unsigned long window);

// Process `pid` has a viewable top-level window of that size.
bool ProcessShowsWindow(Display *display, long pid, int width, int height);

// The root position of the viewable top-level window of that size of
// process `pid`; false when it has none.
bool WindowOrigin(Display *display, long pid, int width, int height, int &x, int &y);

// Input through XTest on its own connection, each call flushed at once.
class FakeInput
{
public:
    FakeInput();
    ~FakeInput();
    Display *display() const { return m_display; }

    void key(unsigned long keysym, bool down);
    // The physical key `keycode`, whatever it means at the moment.
    void keyCode(unsigned int keycode, bool down);
    void button(int button, bool down);
    void moveTo(int x, int y);
    void setNumLock(bool on);

    // A window of another client (or, with `ownPid`, one marked as this
    // process's), mapped and given the input focus, which goes where
    // `revertTo` (an X RevertTo value) says when the window goes.
    unsigned long focusNewWindow(bool ownPid, int revertTo = 1 /* RevertToPointerRoot */);
    // Destroys a window of focusNewWindow.
    void closeWindow(unsigned long window);
    // Gives the input focus to the mapped top-level window of process
    // `pid`; false when it has none within `timeoutMs`.
    bool focusWindowOf(long pid, int timeoutMs = 10000);

private:
    Display *m_display = nullptr;
};

} // namespace korvel::test
