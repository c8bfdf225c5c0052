// The host callback: what plug-ins ask of the host, from any of their
// threads. Every failure becomes the answer; nothing is thrown back into a
// plug-in.
#include "core/drivers/drvmgr.h"

#include "core/drivers/cmddispatch.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <random>

namespace korvel {

namespace {

// The text of a fixed field a plug-in wrote: up to its first zero, at most
// `room` bytes, even when the plug-in left out the zero.
std::string fieldText(const char *field, size_t room)
{
    return std::string(field, strnlen(field, room));
}

// Copies a text and its terminating zero into a field of `room` bytes; the
// caller has checked that it fits.
void putText(char *field, const std::string &text)
{
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
}

// Longest texts a plug-in's value field takes: a setting must stay below
// this, data and attribute values may reach it.
constexpr size_t kValueRoom = 260;

// Adds to `command` one child per root element of the XML `text`, with the
// element's content but not its attributes. False for text that is no XML.
bool appendChildrenFrom(xml::Node command, const char *text)
{
    if (!text)
        return false;
    xml::Document doc;
    if (!xml::ParseFragment(doc, text))
        return false;
    for (xml::Node top = doc.first_child(); top; top = top.next_sibling()) {
        if (top.type() != pugi::node_element)
            continue;
        xml::Node child = command.append_child(top.name());
        for (xml::Node content = top.first_child(); content; content = content.next_sibling())
            child.append_copy(content);
    }
    return true;
}

// A configuration Boolean (T/Y true, F/N false); false in `ok` for any
// other text.
bool readBoolean(const QString &text, bool &ok)
{
    const bool asTrue = xml::LenientBool(text, true);
    ok = asTrue == xml::LenientBool(text, false);
    return asTrue;
}

} // namespace

int32_t TDriverList::HandleDriverMessage(int32_t driverId, int32_t msg, intptr_t data)
{
    const TCallbackGate::Pass pass(m_callbackGate);
    if (!pass)
        return 0;
    const bool dataRead = msg == MGR_GET_BROADCAST_DATA || msg == MGR_GET_COMMAND_DATA
                          || msg == MGR_GET_BROADCAST_ATTR || msg == MGR_GET_COMMAND_ATTR;
    try {
        switch (msg) {
        case MGR_NEW_HANDLE:
            return NewHandle();
        case MGR_COMMAND_DONE:
            if (data)
                PostCommandResult(driverId, *reinterpret_cast<const TDrvCommandDone *>(data));
            return 0;
        case MGR_GET_SETTING:
            return ReadDriverSetting(reinterpret_cast<TDrvSettingRequest *>(data));
        case MGR_INPUT_EVENT:
            if (data)
                ReceiveInputEvent(driverId, *reinterpret_cast<const TDrvInputEvent *>(data));
            return 0;
        case MGR_LOCK:
            return LockKey(reinterpret_cast<TDrvLockKey *>(data));
        case MGR_UNLOCK:
            return UnlockKey(reinterpret_cast<TDrvLockKey *>(data));
        case MGR_SEND_COMMAND:
            return PostDriverCommand(driverId, reinterpret_cast<const TDrvSendCommand *>(data));
        case MGR_SEND_TYPED_COMMAND:
            return PostTypedCommand(driverId, reinterpret_cast<const TDrvTypedCommand *>(data));
        // The data of the running command or broadcast belongs to the GUI
        // thread's call into the plug-in: other threads get nothing.
        case MGR_GET_BROADCAST_DATA:
            return OnGuiThread() ? ReadDataValue(m_bcData, reinterpret_cast<TDrvDataRequest *>(data)) : -1;
        case MGR_GET_COMMAND_DATA:
            return OnGuiThread() ? ReadDataValue(m_cmdData, reinterpret_cast<TDrvDataRequest *>(data)) : -1;
        case MGR_GET_BROADCAST_ATTR:
            return OnGuiThread() ? ReadDataAttribute(m_bcData, reinterpret_cast<TDrvAttrRequest *>(data)) : -1;
        case MGR_GET_COMMAND_ATTR:
            return OnGuiThread() ? ReadDataAttribute(m_cmdData, reinterpret_cast<TDrvAttrRequest *>(data)) : -1;
        case DM_CLAIM_DEVICE:
        case DM_PORT_USERS:
        case DM_PORT_HANDLE:
        case DM_PORT_SETTINGS:
            return RelayDriverMessage(msg, data);
        default:
            return 0;
        }
    } catch (...) {
        return dataRead ? -1 : 0;
    }
}

int32_t TDriverList::NewHandle()
{
    const std::lock_guard lock(m_lockSection);
    m_handleSeed = (m_handleSeed + 1) & 0xFFFF;
    return DrvMakeHandle(m_managerNumber, m_handleSeed);
}

// On the thread that reports the end: the error text is asked there, and
// the queue takes the node under its own lock.
void TDriverList::PostCommandResult(int32_t driverId, const TDrvCommandDone &done)
{
    if (!m_site.queue)
        return;
    const QString text = done.nResult < 0 ? GetDriverErrorText(done.nResult) : QString();
    DeliverCommandResult(*m_site.queue, m_nodes, done.hCommand, FromIdOfDriver(driverId), done.nResult, text);
}

int32_t TDriverList::ReadDriverSetting(TDrvSettingRequest *request)
{
    if (!request)
        return 0;
    // The default goes into the answer first, so a refused request leaves it.
    switch (request->nType) {
    case DV_BOOL:
    case DV_INT:
        request->nValue = request->nDefault;
        break;
    case DV_STRING:
        putText(request->szValue, fieldText(request->szDefault, kValueRoom));
        break;
    case DV_XML:
        if (request->lpBuffer && request->cbBuffer > 0) {
            request->lpBuffer[0] = '\0';
            if (request->lpDefaultXML) {
                const size_t room = size_t(request->cbBuffer) - 1;
                putText(request->lpBuffer, fieldText(request->lpDefaultXML, room));
            }
        }
        break;
    default:
        break;
    }

    const std::shared_lock lock(m_settingsLock);
    const TZRDriver *driver = DriverByID(request->nDriverID);
    const xml::Node settings = driver ? driver->Settings() : xml::Node();
    if (!settings)
        return 0;
    const std::string name = fieldText(request->szName, sizeof request->szName);
    switch (request->nType) {
    case DV_BOOL:
        request->nValue = xml::ReadBool(settings, name, request->nDefault != 0) ? DRV_TRUE : DRV_FALSE;
        return 1;
    case DV_INT:
        request->nValue = xml::ReadInteger(settings, name, request->nDefault);
        return 1;
    case DV_STRING: {
        const QString def = QString::fromUtf8(fieldText(request->szDefault, kValueRoom));
        const std::string value = xml::ReadString(settings, name, def).toUtf8().toStdString();
        if (value.size() >= kValueRoom)
            return 0;
        putText(request->szValue, value);
        return 1;
    }
    case DV_XML: {
        const xml::Node element = name.empty() ? settings : xml::Child(settings, name);
        if (!element)
            return 0;
        const std::string text = xml::ToXml(element);
        if (!request->lpBuffer)
            return int32_t(text.size() + 1);
        if (request->cbBuffer <= 0 || text.size() >= size_t(request->cbBuffer))
            return 0;
        putText(request->lpBuffer, text);
        return 1;
    }
    default:
        return 0;
    }
}

int32_t TDriverList::ReadDataValue(xml::Node data, TDrvDataRequest *request) const
{
    if (!request || !data)
        return -1;
    const std::string name = fieldText(request->szName, sizeof request->szName);
    const xml::Node element = name.empty() ? data : xml::Child(data, name);
    if (!element)
        return 0;
    bool ok = false;
    switch (request->nType) {
    case DV_BOOL: {
        const bool value = readBoolean(xml::Text(element), ok);
        if (!ok)
            return -1;
        request->nValue = value ? DRV_TRUE : DRV_FALSE;
        return 1;
    }
    case DV_INT: {
        const int value = xml::ToInteger(xml::Text(element), &ok);
        if (!ok)
            return -1;
        request->nValue = value;
        return 1;
    }
    case DV_STRING: {
        const std::string value = xml::Text(element).toUtf8().toStdString();
        if (value.size() > kValueRoom)
            return -1;
        putText(request->szValue, value);
        return 1;
    }
    case DV_XML: {
        const std::string text = xml::ToXml(element);
        if (!request->lpBuffer)
            return int32_t(text.size() + 1);
        if (request->cbBuffer <= 0 || text.size() >= size_t(request->cbBuffer))
            return -1;
        putText(request->lpBuffer, text);
        return int32_t(text.size());
    }
    default:
        return -1;
    }
}

// Attributes of a child of the data element only; the data element's own
// cannot be asked.
int32_t TDriverList::ReadDataAttribute(xml::Node data, TDrvAttrRequest *request) const
{
    if (!request || !data)
        return -1;
    const std::string elementName = fieldText(request->szElement, sizeof request->szElement);
    const xml::Node element = elementName.empty() ? xml::Node() : xml::Child(data, elementName);
    if (!element)
        return 0;
    const std::string attributeName = fieldText(request->szAttribute, sizeof request->szAttribute);
    if (attributeName.empty() || !xml::HasAttribute(element, attributeName))
        return 0;
    const QString text = xml::AttributeText(element, attributeName);
    switch (request->nType) {
    case DV_BOOL:
        request->nValue = xml::LenientBool(text, false) ? DRV_TRUE : DRV_FALSE;
        return 1;
    case DV_INT:
        request->nValue = xml::ToIntegerDef(text, 0);
        return 1;
    case DV_STRING: {
        const std::string value = text.toUtf8().toStdString();
        if (value.size() > kValueRoom)
            return -1;
        putText(request->szValue, value);
        return 1;
    }
    default:
        return -1;
    }
}

namespace {

std::string lockKeyText(const TDrvLockKey &key)
{
    char text[17];
    std::snprintf(text, sizeof text, "%08x%08x", uint32_t(key.nKey1), uint32_t(key.nKey2));
    return text;
}

} // namespace

// A key another plug-in holds is tried four times with short random pauses,
// so that two pollers do not keep meeting in step.
int32_t TDriverList::LockKey(TDrvLockKey *key)
{
    if (!key)
        return 0;
    static std::minstd_rand pauses{std::random_device{}()};
    const std::string text = lockKeyText(*key);
    constexpr int kAttempts = 4;
    for (int attempt = 1;; ++attempt) {
        int pauseMs = 0;
        {
            const std::lock_guard lock(m_lockSection);
            const auto [position, added] = m_lockList.insert(text);
            if (added) {
                key->nIndex = int32_t(std::distance(m_lockList.begin(), position));
                return 1;
            }
            if (attempt == kAttempts)
                return 0;
            pauseMs = 2 + int(pauses() % 4);
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
    }
}

int32_t TDriverList::UnlockKey(TDrvLockKey *key)
{
    if (!key)
        return 0;
    const std::lock_guard lock(m_lockSection);
    return m_lockList.erase(lockKeyText(*key)) > 0 ? 1 : 0;
}

int32_t TDriverList::PostDriverCommand(int32_t driverId, const TDrvSendCommand *request)
{
    if (!request || request->nKind < -1 || !m_site.queue)
        return 0;
    xml::OwnedNode node = m_nodes.AddNode(QStringLiteral("command"));
    if (!node)
        return 0;
    const xml::Node command = node.node();
    xml::SetAttribute(command, "fromid", QString::number(FromIdOfDriver(driverId)));
    if (request->nKind > 0) {
        xml::SetAttribute(command, "type", QStringLiteral("reference"));
        xml::WriteString(command, "ref", QString::number(request->nKind));
    } else if (request->nKind == -1) {
        xml::SetAttribute(command, "type", QStringLiteral("reference"));
        xml::WriteString(command, "ref", request->lpText ? QString::fromUtf8(request->lpText) : QString());
    } else {
        xml::SetAttribute(command, "type", QStringLiteral("internal"));
        if (!appendChildrenFrom(command, request->lpText))
            return 0;
    }
    return DispatchCommandNode(*m_site.queue, std::move(node)) ? 1 : 0;
}

int32_t TDriverList::PostTypedCommand(int32_t driverId, const TDrvTypedCommand *request)
{
    if (!request || !request->lpType || !request->lpXML || !m_site.queue)
        return 0;
    xml::OwnedNode node = m_nodes.AddNode(QStringLiteral("command"));
    if (!node)
        return 0;
    const xml::Node command = node.node();
    xml::SetAttribute(command, "type", QString::fromUtf8(request->lpType));
    xml::SetAttribute(command, "fromid", QString::number(FromIdOfDriver(driverId)));
    if (request->lpSendID && *request->lpSendID)
        xml::SetAttribute(command, "sendid", QString::fromUtf8(request->lpSendID));
    if (!appendChildrenFrom(command, request->lpXML))
        return 0;
    return DispatchCommandNode(*m_site.queue, std::move(node)) ? 1 : 0;
}

// Device claims and serial-port sharing, passed on to every loaded plug-in,
// the asker included, on the asker's thread.
int32_t TDriverList::RelayDriverMessage(int32_t msg, intptr_t data)
{
    if (!data)
        return 0;
    if (msg == DM_PORT_USERS) {
        auto *users = reinterpret_cast<TDrvPortUsers *>(data);
        if (users->cbSize < DRV_PORT_USERS_SIZE)
            return 0;
        users->nAllowed = 1;
    }
    return SendToAllDrivers(msg, data, false);
}

} // namespace korvel
