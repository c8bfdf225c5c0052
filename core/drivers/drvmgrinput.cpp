// Input from the plug-ins: input events and their gates, the input lock,
// the focus and always-active states, the 50 ms tick and the window hook.
#include "core/drivers/drvmgr.h"

#include "core/common/tick.h"
#include "core/drivers/cmddispatch.h"

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include <array>
#include <cstring>

namespace korvel {

namespace {

constexpr std::array<const char *, DRV_INPUT_COUNT> kInputNames = {
    "fire", "left", "right", "up", "down", "next", "touch", "movepos"};

int positionX(uint32_t pos) { return int(pos & 0xFFFF); }
int positionY(uint32_t pos) { return int(pos >> 16); }

} // namespace

const char *TDriverList::InputName(int32_t input)
{
    return input >= 1 && input <= DRV_INPUT_COUNT ? kInputNames[size_t(input - 1)] : "";
}

void TDriverList::Dispatch(xml::OwnedNode node) const
{
    if (node && m_site.queue)
        DispatchCommandNode(*m_site.queue, std::move(node));
}

// Input plug-ins report from their DM_TIMER handling on the GUI thread. An
// event from any other thread is handed over to the GUI thread, where the
// press owner, the held event and the lock counter live; the hand-over is
// dropped with the host.
void TDriverList::ReceiveInputEvent(int32_t driverId, const TDrvInputEvent &event)
{
    if (OnGuiThread()) {
        PostInputEvent(driverId, event);
        return;
    }
    QMetaObject::invokeMethod(
        this,
        [this, driverId, event] {
            if (DriverByID(driverId))
                PostInputEvent(driverId, event);
        },
        Qt::QueuedConnection);
}

void TDriverList::PostInputEvent(int32_t driverId, TDrvInputEvent event)
{
    const bool blocked = m_inputLock < 1 || m_ignoreInput;
    const int32_t input = event.nInput;
    if (input < DRV_INPUT_FIRE || input > DRV_INPUT_MOVEPOS)
        return;
    if (event.nFlags & DRV_EVENT_USE_TIME2)
        event.dwTime = event.dwTime2;
    const bool pressed = event.nFlags & DRV_EVENT_PRESSED;

    // One press at a time, none while blocked; a release only from the
    // plug-in that owns the press. Pointer moves pass.
    if (input != DRV_INPUT_MOVEPOS) {
        if (pressed && (m_inputDownId != 0 || blocked))
            return;
        if (!pressed && m_inputDownId != driverId)
            return;
    }

    const int32_t fromId = FromIdOfDriver(driverId);
    const int x = positionX(event.dwPos);
    const int y = positionY(event.dwPos);
    xml::OwnedNode node;
    switch (input) {
    case DRV_INPUT_MOVEPOS:
        node = m_nodes.AddPositionEvent(QStringLiteral("movepos"), fromId, x, y);
        break;
    case DRV_INPUT_FIRE:
        if (pressed) {
            Dispatch(m_nodes.AddInputEvent(QStringLiteral("executedown"), fromId));
            node = m_nodes.AddInputEvent(QStringLiteral("execute"), fromId);
            m_inputDownId = driverId;
        } else {
            node = m_nodes.AddInputEvent(QStringLiteral("executeup"), fromId);
            m_inputDownId = 0;
        }
        break;
    case DRV_INPUT_TOUCH:
        if (!pressed) {
            node = m_nodes.AddPositionEvent(QStringLiteral("touchup"), fromId, x, y);
            m_inputDownId = 0;
        } else {
            if (IsOutsideMainForm(event.dwPos))
                return;
            xml::OwnedNode down = m_nodes.AddPositionEvent(QStringLiteral("touchdown"), fromId, x, y);
            MapTouchToExecute(down.node());
            Dispatch(std::move(down));
            node = m_nodes.AddPositionEvent(QStringLiteral("touch"), fromId, x, y);
            m_inputDownId = driverId;
        }
        break;
    default:  // the moves
        if (!pressed) {
            m_inputDownId = 0;
            return;
        }
        node = m_nodes.AddInputEvent(QStringLiteral("moverel"), fromId, QString::fromLatin1(InputName(input)));
        m_inputDownId = driverId;
        break;
    }
    if (!node)
        return;
    MapTouchToExecute(node.node());
    if (!blocked)
        Dispatch(std::move(node));
    else if (!pressed)
        m_heldEvent = std::move(node);  // a newer held event replaces the older
}

void TDriverList::MapTouchToExecute(xml::Node node) const
{
    if (!m_modTouch || !node)
        return;
    const xml::Node action = xml::Child(node, "action");
    const QString text = xml::Text(action);
    static constexpr std::array<std::pair<const char *, const char *>, 3> kMap = {
        {{"touchdown", "executedown"}, {"touch", "execute"}, {"touchup", "executeup"}}};
    for (const auto &[from, to] : kMap) {
        if (xml::SameText(text, QString::fromLatin1(from))) {
            xml::SetText(action, QString::fromLatin1(to));
            return;
        }
    }
}

// The right and bottom edges count as inside.
bool TDriverList::IsOutsideMainForm(uint32_t pos) const
{
    if (!m_site.mainClientRect)
        return false;
    const QRect client = m_site.mainClientRect();
    const int x = positionX(pos);
    const int y = positionY(pos);
    const int right = client.left() + client.width();
    const int bottom = client.top() + client.height();
    return x < client.left() || x > right || y < client.top() || y > bottom;
}

void TDriverList::FlushPendingEvent()
{
    if (!m_heldEvent || m_inputLock <= 0 || m_ignoreInput)
        return;
    xml::OwnedNode held = std::move(m_heldEvent);
    m_heldEvent = xml::OwnedNode();
    Dispatch(std::move(held));
}

void TDriverList::SetIgnoreInput(bool ignore)
{
    if (ignore == m_ignoreInput)
        return;
    m_ignoreInput = ignore;
    FlushPendingEvent();
}

void TDriverList::BroadcastInputState(const char *message) const
{
    // Every blocking command passes here twice.
    if (m_drivers.empty())
        return;
    TDrvBroadcast record{};
    record.cbSize = DRV_BROADCAST_SIZE;
    std::strncpy(record.szMessage, message, sizeof record.szMessage - 1);
    SendToAllDrivers(DM_BROADCAST, reinterpret_cast<intptr_t>(&record), true);
}

// The lock counter: 1 unlocked, 0 or below locked, above 1 unlocked with
// extra levels. The broadcasts mark the crossings only.
int32_t TDriverList::LockInput()
{
    const TGuardScope guard(m_guard, "Lock", TCollisionGuard::kWaitForever);
    if (--m_inputLock == 0)
        BroadcastInputState("disableinput");
    return m_inputLock;
}

int32_t TDriverList::UnlockInput(bool complete)
{
    const TGuardScope guard(m_guard, "Unlock", TCollisionGuard::kWaitForever);
    m_inputLock = complete ? 1 : m_inputLock + 1;
    FlushPendingEvent();
    if (m_inputLock == 1)
        BroadcastInputState("enableinput");
    return m_inputLock;
}

void TDriverList::LockInputMem(int32_t saved)
{
    const TGuardScope guard(m_guard, "Lock", TCollisionGuard::kWaitForever);
    if (saved <= 0 && m_inputLock > 0)
        BroadcastInputState("disableinput");
    else if (saved > 0 && m_inputLock <= 0)
        BroadcastInputState("enableinput");
    m_inputLock = saved;
}

int32_t TDriverList::UnlockInputMem()
{
    const TGuardScope guard(m_guard, "Unlock", TCollisionGuard::kWaitForever);
    const int32_t saved = m_inputLock;
    if (saved <= 0) {
        m_inputLock = 1;
        FlushPendingEvent();
        BroadcastInputState("enableinput");
    }
    return saved;
}

void TDriverList::SetFocused(bool focused)
{
    m_focused = focused;
    SendToAllDrivers(DM_FOCUS, focused ? 1 : 0, true);
}

void TDriverList::SetAlwaysActive(bool on)
{
    m_alwaysOn = on;
    SendToAllDrivers(DM_ALWAYS_ACTIVE, on ? 1 : 0, true);
}

void TDriverList::DriverTimerProc()
{
    const intptr_t tick = intptr_t(TickCount());
    for (const auto &driver : m_drivers)
        if ((driver->ManagerFlags() & MF_TIMER) && driver->IsOpen())
            driver->Proc(DM_TIMER, tick);
    const bool foreground = IsOwnProcessForeground();
    if (foreground != m_focused)
        SetFocused(foreground);
}

// Popup menus stand for the menu loop; every activation change of the
// application sends the focus state again, changed or not. Moving and
// sizing the window is the window manager's and is not seen here.
bool TDriverList::eventFilter(QObject *watched, QEvent *event)
{
    try {
        switch (event->type()) {
        case QEvent::ApplicationStateChange:
            if (watched == QCoreApplication::instance())
                SetFocused(IsOwnProcessForeground());
            break;
        case QEvent::Show:
        case QEvent::Hide: {
            const auto *widget = qobject_cast<const QWidget *>(watched);
            if (!widget || !widget->isWindow() || widget->windowType() != Qt::Popup)
                break;
            m_openPopups = event->type() == QEvent::Show ? m_openPopups + 1 : qMax(0, m_openPopups - 1);
            SetIgnoreInput(m_openPopups > 0);
            break;
        }
        default:
            break;
        }
    } catch (...) {
    }
    return QObject::eventFilter(watched, event);
}

} // namespace korvel
