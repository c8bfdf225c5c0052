// The command engine's handlers for one command, a list of commands and a
// reference to stored commands.
#include "core/main/runboardermain.h"

#include "core/common/status.h"
#include "core/common/texthelpers.h"
#include "core/config/confignodes.h"
#include "core/config/nodehelpers.h"
#include "core/drivers/pluginhost.h"
#include "core/drivers/tempnodes.h"
#include "core/main/cmdlog.h"

namespace korvel {

namespace {

enum class CommandType { Internal, Driver, Reference, Broadcast, IntDriver, List, Dummy, Unknown };

CommandType commandType(const QString &type)
{
    static const struct
    {
        const char *name;
        CommandType type;
    } kTypes[] = {
        {"internal", CommandType::Internal}, {"driver", CommandType::Driver},
        {"reference", CommandType::Reference}, {"broadcast", CommandType::Broadcast},
        {"intdriver", CommandType::IntDriver}, {"list", CommandType::List},
        {"dummy", CommandType::Dummy},
    };
    for (const auto &t : kTypes)
        if (type.compare(QLatin1String(t.name), Qt::CaseInsensitive) == 0)
            return t.type;
    return CommandType::Unknown;
}

// The command's condition: the variable that `itname` names compared with
// `itvalue` by `itop`, ignoring case. A variable that does not exist has the
// empty value.
bool conditionHolds(xml::Node cmd, const QStringList &fromStr, const QStringList &toStr)
{
    if (!xml::HasAttribute(cmd, "itname"))
        return true;
    const QString value = FindVariable(xml::AttributeText(cmd, "itname"), &fromStr, &toStr);
    const QString itValue = xml::AttributeText(cmd, "itvalue");
    const QString op = xml::AttributeText(cmd, "itop");
    if (op == QLatin1String("<>"))
        return value.compare(itValue, Qt::CaseInsensitive) != 0;
    if (op.compare(QLatin1String("in"), Qt::CaseInsensitive) == 0)
        return itValue.contains(value, Qt::CaseInsensitive);
    return value.compare(itValue, Qt::CaseInsensitive) == 0;
}

// Plug-in input is locked while a blocking command runs; a non-blocking
// command lifts one lock level for its own duration. The counter is put back
// whatever happens.
class InputLockBracket
{
public:
    InputLockBracket(TRunboarderMain &form, bool blocking)
        : m_form(form)
        , m_blocking(blocking)
    {
        if (TPluginHost *host = m_form.PluginHost) {
            if (m_blocking)
                host->LockInput();
            else
                host->UnlockInput(false);
        }
    }
    ~InputLockBracket()
    {
        // The host may have gone while the command ran.
        TPluginHost *host = m_form.PluginHost;
        if (!host)
            return;
        try {
            if (m_blocking)
                host->UnlockInput(false);
            else
                host->LockInput();
        } catch (...) {
        }
    }
    InputLockBracket(const InputLockBracket &) = delete;
    InputLockBracket &operator=(const InputLockBracket &) = delete;

private:
    TRunboarderMain &m_form;
    bool m_blocking;
};

} // namespace

// A command nested in the one that counts it; the depth limit's unwinding
// ends when the outermost command returns.
class TRunboarderMain::DepthGuard
{
public:
    explicit DepthGuard(TRunboarderMain &form)
        : m_form(form)
    {
        ++m_form.m_cmdDepth;
    }
    ~DepthGuard()
    {
        if (--m_form.m_cmdDepth == 0)
            m_form.m_unwinding = false;
    }
    DepthGuard(const DepthGuard &) = delete;
    DepthGuard &operator=(const DepthGuard &) = delete;

private:
    TRunboarderMain &m_form;
};

const TTempNodeList &TRunboarderMain::tempNodes() const
{
    // Before a launch (and in tools that run single commands) the copies
    // still get their variables.
    static const TTempNodeList kPlain;
    return TempNodeList ? *TempNodeList : kPlain;
}

void TRunboarderMain::LogCmd(xml::Node command)
{
    if (fCmdLogStream)
        fCmdLogStream->LogCmd(command, CmdsProcessed);
}

void TRunboarderMain::FillVarPair(QStringList &fromStr, QStringList &toStr, bool withMenu) const
{
    fromStr = gFromStr;
    toStr = gToStr;
    if (withMenu && ConfigNodes && ConfigNodes->CurrentMenu)
        ReadFromToLists(ConfigNodes->CurrentMenu, fromStr, toStr);
}

bool TRunboarderMain::HandleCmd(xml::Node cmd, bool blocking, QStringList &fromStr,
                                QStringList &toStr, bool defDontStop)
{
    if (!cmd)
        return false;
    ++CmdsProcessed;
    if (m_unwinding)
        return false;
    if (m_cmdDepth >= kMaxCommandDepth) {
        // Once is enough: every command still open fails without running.
        m_unwinding = true;
        korvel::AddStatus(QStringLiteral("CMD: ERR DEPTH ") + QString::number(kMaxCommandDepth));
        return false;
    }
    DepthGuard depth(*this);
    ReadFromToLists(cmd, fromStr, toStr);

    const QString blockingText = xml::AttributeText(cmd, "blocking");
    if (!blockingText.isEmpty())
        blocking = xml::TrimmedTrue(blockingText);
    if (!conditionHolds(cmd, fromStr, toStr))
        return true;
    if (!xml::TrimmedTrue(xml::AttributeText(cmd, "enabled", QStringLiteral("True"))))
        return true;

    // Read before the command runs: it may change the configuration that a
    // stored command lives in.
    const CommandType type = commandType(xml::AttributeText(cmd, "type"));
    const bool ignoreError = xml::LenientBool(xml::AttributeText(cmd, "ignoreerror"), false);

    InputLockBracket lock(*this, blocking);
    const xml::OwnedNode copy = tempNodes().AddReplaceNode(cmd, fromStr, toStr);
    const xml::Node run = copy ? copy.node() : cmd;
    LogCmd(run);

    bool result = false;
    switch (type) {
    case CommandType::Internal:
        result = HandleIntCmd(run, blocking, fromStr, toStr);
        break;
    case CommandType::Driver:
        result = HandleDrvCmd(run, blocking, fromStr, toStr);
        break;
    case CommandType::Reference:
        result = HandleRefCmd(run, blocking, fromStr, toStr, defDontStop);
        break;
    case CommandType::Broadcast:
        result = HandleBctCmd(run, blocking);
        break;
    case CommandType::IntDriver:
        result = HandleIDrvCmd(run, blocking, fromStr, toStr);
        break;
    case CommandType::List:
        result = HandleCmdList(run, blocking, &fromStr, &toStr, defDontStop);
        break;
    case CommandType::Dummy:
        result = true;
        break;
    case CommandType::Unknown:
        return false;
    }
    // An action that claims its own errors marks the command it ran on; for
    // the command taken from the queue that may be the copy, which goes now.
    if (m_cmdDepth == 1 && copy && xml::LenientBool(xml::AttributeText(run, "ownerror"), false))
        m_ownErrorClaimed = true;
    return ignoreError || result;
}

bool TRunboarderMain::HandleCmdList(xml::Node list, bool blocking, QStringList *fromStr,
                                    QStringList *toStr, bool defDontStop)
{
    if (!list)
        return false;
    QStringList freshFrom;
    QStringList freshTo;
    if (!fromStr || !toStr) {
        FillVarPair(freshFrom, freshTo, true);
        fromStr = &freshFrom;
        toStr = &freshTo;
    }
    // The commands run on a copy: they may change or delete the element
    // that holds the list.
    xml::OwnedNode copy = tempNodes().AddReplaceNode(list, *fromStr, *toStr);
    if (!copy)
        copy = xml::OwnedNode::copyOf(list);
    const xml::Node run = copy.node();

    const bool dontStop = xml::LenientBool(xml::AttributeText(run, "dontstop"), defDontStop);
    if (!xml::LenientBool(xml::AttributeText(run, "enabled"), true))
        return true;
    bool result = true;
    for (xml::Node cmd : xml::Children(run, "command")) {
        const bool ok = HandleCmd(cmd, blocking, *fromStr, *toStr, dontStop);
        result = result && ok;
        if (!ok && !dontStop)
            break;
    }
    return result;
}

bool TRunboarderMain::HandleRefCmd(xml::Node cmd, bool blocking, QStringList &fromStr,
                                   QStringList &toStr, bool defDontStop)
{
    if (!ConfigNodes || !ConfigNodes->CommandList)
        return true;
    const bool dontStop = xml::TrimmedTrue(
        xml::AttributeText(cmd, "dontstop", defDontStop ? QStringLiteral("True") : QStringLiteral("False")));
    // The ids are taken first: `cmd` may be a stored command that the
    // commands it runs replace.
    QStringList refs;
    for (xml::Node ref : xml::Children(cmd, "ref"))
        refs.append(xml::Text(ref));

    bool result = true;
    for (const QString &ref : std::as_const(refs)) {
        if (ref.isEmpty())
            continue;
        const xml::Node stored =
            ConfigNodes ? xml::ChildByAttribute(ConfigNodes->CommandList, "command", "id", ref) : xml::Node();
        if (!stored) {
            if (!dontStop)
                break;
            continue;
        }
        const bool ok = HandleCmd(stored, blocking, fromStr, toStr, false);
        result = result && ok;
        if (!ok && !dontStop)
            break;
    }
    if (!result)
        korvel::AddStatus(QStringLiteral("REF: ERR"));
    return result;
}

void TRunboarderMain::ResetAutoPauseTimer()
{
    tAutoPause.stop();
    if (tAutoPause.interval() > 0)
        tAutoPause.start();
}

} // namespace korvel
