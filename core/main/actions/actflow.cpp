// Internal actions on the flow of command lists: waiting, emptying the
// queue, enabling stored commands and pause mode.
#include "core/main/actions/intactions.h"

#include "core/common/waits.h"
#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/drivers/cmdqueue.h"
#include "core/drivers/pluginhost.h"
#include "core/main/window/runboardermain.h"

namespace korvel {

namespace {

// The yes and no lists live only as long as the sleep that filled them,
// whatever ends it.
class SleepListsGuard
{
public:
    explicit SleepListsGuard(TRunboarderMain &form)
        : m_form(form)
    {
    }
    ~SleepListsGuard()
    {
        // The queue may have gone while the sleep pumped events.
        if (TCmdQueue *queue = m_form.TheCmdQueue.get()) {
            queue->ClearYesList();
            queue->ClearNoList();
        }
    }
    SleepListsGuard(const SleepListsGuard &) = delete;
    SleepListsGuard &operator=(const SleepListsGuard &) = delete;

private:
    TRunboarderMain &m_form;
};

// Lets plug-in input through for the duration of a sleep and puts the
// lock back as it was.
class InputUnlockGuard
{
public:
    InputUnlockGuard(TRunboarderMain &form, bool active)
        : m_form(form)
    {
        if (active && m_form.PluginHost) {
            m_saved = m_form.PluginHost->UnlockInputMem();
            m_active = true;
        }
    }
    ~InputUnlockGuard()
    {
        if (m_active && m_form.PluginHost)
            m_form.PluginHost->LockInputMem(m_saved);
    }
    InputUnlockGuard(const InputUnlockGuard &) = delete;
    InputUnlockGuard &operator=(const InputUnlockGuard &) = delete;

private:
    TRunboarderMain &m_form;
    int32_t m_saved = 0;
    bool m_active = false;
};

bool readMilliseconds(const QString &text, int &milliseconds)
{
    bool ok = false;
    milliseconds = xml::ToInteger(text, &ok);
    return ok;
}

} // namespace

// sleep: `data` is the time in milliseconds, or holds it in `time` together
// with the actions that end the sleep early (`yeslist`), or the only ones
// that do not (`nolist`), and whether input may arrive meanwhile
// (`inputevents`). False when the program is ending.
bool ActSleep(TIntAction &action)
{
    const xml::Node data = xml::Child(action.cmd, "data");
    if (!data)
        return false;
    int milliseconds = 0;
    if (!xml::Child(data, "time")) {
        if (!readMilliseconds(ReadNodeText(data), milliseconds))
            return false;
        return SleepWithMessages(milliseconds);
    }

    if (!readMilliseconds(ReadChildText(data, "time"), milliseconds))
        return false;
    TRunboarderMain &form = action.form;
    const SleepListsGuard lists(form);
    if (TCmdQueue *queue = form.TheCmdQueue.get()) {
        queue->FillYesList(ReadChildText(data, "yeslist"));
        queue->FillNoList(ReadChildText(data, "nolist"));
    }
    const InputUnlockGuard input(form, xml::ReadBool(data, "inputevents", false));
    return SleepWithMessages(milliseconds);
}

// clearcommands: every waiting command goes, and with them the lists of a
// sleep.
bool ActClearCommands(TIntAction &action)
{
    TCmdQueue *queue = action.form.TheCmdQueue.get();
    if (!queue)
        return false;
    queue->Clear();
    queue->ClearYesList();
    queue->ClearNoList();
    return true;
}

// enablecommand: the stored command `id` is enabled or disabled by `data`.
bool ActEnableCommand(TIntAction &action)
{
    const QString id = ReadChildText(action.cmd, "id");
    const TConfigNodes *nodes = action.form.ConfigNodes.get();
    if (id.isEmpty() || !nodes || !nodes->CommandList)
        return false;
    const xml::Node stored = xml::ChildByAttribute(nodes->CommandList, "command", "id", id);
    if (!stored)
        return false;
    return WriteBoolAttribute(stored, "enabled", xml::ReadBool(action.cmd, "data", true));
}

// setpause: pause mode on or off by `data`.
bool ActSetPause(TIntAction &action)
{
    return action.form.SetPauseMode(xml::ReadBool(action.cmd, "data", false), QStringLiteral("cmd"));
}

} // namespace korvel
