// The command engine's handlers for one command, a list of commands and a
// reference to stored commands.
#include "core/main/window/runboardermain.h"

#include "core/common/status.h"
#include "core/common/texthelpers.h"
#include "core/config/confignodes.h"
#include "core/config/maskedtext.h"
#include "core/config/nodehelpers.h"
#include "core/drivers/pluginhost.h"
#include "core/drivers/tempnodes.h"
#include "core/main/engine/cmdlog.h"
#include "core/main/engine/varpair.h"

#include <cstring>
#include <functional>
#include <optional>

namespace korvel {

namespace {

enum class CommandType { Internal, Driver, Reference, Broadcast, IntDriver, List, Dummy, Unknown };

// The engine reads a command's attributes where they lie, without making
// texts of them: every command of every list passes here.
const char *attributeValue(xml::Node node, std::string_view name)
{
    const xml::Attribute a = xml::FindAttribute(node, name);
    return a ? a.value() : nullptr;
}

bool isAsciiText(std::string_view text)
{
    for (unsigned char c : text)
        if (c & 0x80)
            return false;
    return true;
}

// The trimmed-true rule; other scripts than ASCII take the general way.
bool trimmedTrue(const char *value)
{
    std::string_view text(value ? value : "");
    if (!isAsciiText(text))
        return xml::TrimmedTrue(QString::fromUtf8(text.data(), qsizetype(text.size())));
    const auto blank = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
    while (!text.empty() && blank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && blank(text.back()))
        text.remove_suffix(1);
    return xml::SameText(text, "true");
}

// The Boolean rule: a first letter T or Y is true, F or N false.
bool lenientBool(const char *value, bool def)
{
    if (!value || !*value)
        return def;
    if (static_cast<unsigned char>(*value) & 0x80)
        return xml::LenientBool(QString::fromUtf8(value), def);
    switch (*value) {
    case 'T': case 't': case 'Y': case 'y':
        return true;
    case 'F': case 'f': case 'N': case 'n':
        return false;
    default:
        return def;
    }
}

// True when a percent sign appears in a text or an attribute value of the
// element: only then can a variable be replaced in it. (Element and
// attribute names cannot hold one.) Masked text counts as well: such a
// command runs on a copy, from which the mask is lifted.
bool textHasPercentSign(const char *text)
{
    if (!text)
        return false;
    for (const char *hit = std::strpbrk(text, "%\xEF"); hit; hit = std::strpbrk(hit + 1, "%\xEF"))
        if (*hit == '%' || std::strncmp(hit, kPercentMaskUtf8, sizeof(kPercentMaskUtf8) - 1) == 0)
            return true;
    return false;
}

bool attributeHasPercentSign(xml::Node element)
{
    for (xml::Attribute a = element.first_attribute(); a; a = a.next_attribute())
        if (textHasPercentSign(a.value()))
            return true;
    return false;
}

bool nodeHasPercentSign(xml::Node node)
{
    if (node.type() != pugi::node_element)
        return textHasPercentSign(node.value());
    return attributeHasPercentSign(node);
}

// Most names are told apart from `fromto` by their first letter; one that
// does not begin in ASCII is compared in full.
bool mayBeFromTo(const char *name)
{
    const unsigned char first = static_cast<unsigned char>(*name);
    return (first | 0x20) == 'f' || (first & 0x80);
}

// pugixml's own walk: every command passes here, and stepping from node to
// node inside the library costs a fraction of asking it for each step.
// Besides the percent signs it finds the element's `fromto` child, so that
// a command is walked once.
class PercentSignFinder : public pugi::xml_tree_walker
{
public:
    bool found = false;
    bool wantFromTo = false;
    xml::Node fromTo;
    bool for_each(pugi::xml_node &node) override
    {
        if (node.type() != pugi::node_element) {
            found = textHasPercentSign(node.value());
            return !found;
        }
        if (wantFromTo && depth() == 0 && mayBeFromTo(node.name()) && xml::NameIs(node, "fromto")) {
            fromTo = node;
            wantFromTo = false;
        }
        found = attributeHasPercentSign(node);
        return !found;
    }
};

bool hasPercentSign(xml::Node element)
{
    if (nodeHasPercentSign(element))
        return true;
    PercentSignFinder finder;
    element.traverse(finder);
    return finder.found;
}

// What HandleCmd needs of a command's content: its `fromto` child, and
// whether a percent sign appears in it. The second is only looked for when
// the pair already has variables: else it is asked later, if at all.
struct CommandContent
{
    xml::Node fromTo;
    std::optional<bool> percentSign;
};

CommandContent scanCommand(xml::Node cmd, bool withPercentSigns)
{
    if (!withPercentSigns)
        return {xml::Child(cmd, "fromto"), std::nullopt};
    if (nodeHasPercentSign(cmd))
        return {xml::Child(cmd, "fromto"), true};
    PercentSignFinder finder;
    finder.wantFromTo = true;
    cmd.traverse(finder);
    // A walk that ended at the first percent sign may not have passed the
    // `fromto` child yet.
    return {finder.found && finder.wantFromTo ? xml::Child(cmd, "fromto") : finder.fromTo, finder.found};
}

// The elements of a command that keep text from outside masked when the
// command runs (see HandleCmd).
std::function<bool(xml::Node)> maskKeeper(xml::Node run, CommandType type)
{
    if (type != CommandType::Internal && type != CommandType::IntDriver)
        return {};
    const bool setVar = type == CommandType::Internal && xml::SameText(xml::ReadString(run, "action"), QStringLiteral("setvar"));
    return [run, setVar](xml::Node node) {
        return xml::NameIs(node, "command") || (setVar && node.parent() == run && xml::NameIs(node, "data"));
    };
}

CommandType commandType(const char *value)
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
        if (xml::SameText(value, t.name))
            return t.type;
    return CommandType::Unknown;
}

// The attributes that decide how a command runs, read in one pass; the
// first attribute of each name counts.
struct CommandAttributes
{
    const char *blocking = nullptr;
    const char *enabled = nullptr;
    const char *type = nullptr;
    const char *ignoreError = nullptr;
    bool condition = false;  // `itname` is there
};

CommandAttributes readAttributes(xml::Node cmd)
{
    CommandAttributes found;
    for (xml::Attribute a = cmd.first_attribute(); a; a = a.next_attribute()) {
        const char *name = a.name();
        if (!found.type && xml::SameText(name, "type"))
            found.type = a.value();
        else if (!found.blocking && xml::SameText(name, "blocking"))
            found.blocking = a.value();
        else if (!found.enabled && xml::SameText(name, "enabled"))
            found.enabled = a.value();
        else if (!found.ignoreError && xml::SameText(name, "ignoreerror"))
            found.ignoreError = a.value();
        else if (xml::SameText(name, "itname"))
            found.condition = true;
    }
    return found;
}

// The command's condition: the variable that `itname` names compared with
// `itvalue` by `itop`, ignoring case. A variable that does not exist has the
// empty value.
bool conditionHolds(xml::Node cmd, const QStringList &fromStr, const QStringList &toStr)
{
    const QString value = UnmaskPercentSigns(FindVariable(xml::AttributeText(cmd, "itname"), &fromStr, &toStr));
    const QString itValue = UnmaskPercentSigns(xml::AttributeText(cmd, "itvalue"));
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

// Marks the document of a list's private copy for as long as it runs: its
// commands may hold masked text, which is lifted in place before each runs.
// Lists nested deep would otherwise be copied and searched again at each of
// their levels.
class TRunboarderMain::MaskedDocument
{
public:
    MaskedDocument(TRunboarderMain &form, xml::Node node, bool withoutPercentSigns = false)
        : m_form(form)
        , m_marked(bool(node))
    {
        if (m_marked)
            m_form.m_listCopies.append({node.root(), withoutPercentSigns});
    }
    ~MaskedDocument()
    {
        if (m_marked)
            m_form.m_listCopies.removeLast();
    }
    MaskedDocument(const MaskedDocument &) = delete;
    MaskedDocument &operator=(const MaskedDocument &) = delete;

private:
    TRunboarderMain &m_form;
    bool m_marked;
};

const TRunboarderMain::ListCopy *TRunboarderMain::listCopyOf(xml::Node node) const
{
    if (m_listCopies.isEmpty() || !node)
        return nullptr;
    const xml::Node document = node.root();
    for (const ListCopy &copy : m_listCopies)
        if (copy.document == document)
            return &copy;
    return nullptr;
}

bool TRunboarderMain::HandleMaskedCmdList(const xml::OwnedNode &list, bool blocking,
                                          QStringList *fromStr, QStringList *toStr, bool defDontStop)
{
    const MaskedDocument mark(*this, list.node());
    return HandleCmdList(list.node(), blocking, fromStr, toStr, defDontStop);
}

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

TRunboarderMain::QueuedCmdVars::QueuedCmdVars(TRunboarderMain &form)
    : m_form(form)
{
    if (m_form.m_queuedPairLent) {
        m_form.FillVarPair(m_ownFrom, m_ownTo, true);
        return;
    }
    m_kept = true;
    m_form.m_queuedPairLent = true;
    m_from = &m_form.m_queuedFrom;
    m_to = &m_form.m_queuedTo;
    RestoreList(*m_from, m_form.gFromStr);
    RestoreList(*m_to, m_form.gToStr);
    if (m_form.ConfigNodes && m_form.ConfigNodes->CurrentMenu)
        ReadFromToLists(m_form.ConfigNodes->CurrentMenu, *m_from, *m_to);
}

TRunboarderMain::QueuedCmdVars::~QueuedCmdVars()
{
    if (m_kept)
        m_form.m_queuedPairLent = false;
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
    const ListCopy *inCopy = listCopyOf(cmd);
    const bool withoutPercentSigns = inCopy && inCopy->withoutPercentSigns;
    const CommandContent content = scanCommand(cmd, !fromStr.isEmpty() && !withoutPercentSigns);
    ReadFromToMap(content.fromTo, fromStr, toStr);
    // A command of a list's private copy; values from outside stay masked in
    // the pair, so that every copy they are inserted into keeps them as text.
    const bool privateCommand = inCopy != nullptr;

    // Read before the command runs: it may change the configuration that a
    // stored command lives in.
    const CommandAttributes attributes = readAttributes(cmd);
    if (attributes.blocking && *attributes.blocking)
        blocking = trimmedTrue(attributes.blocking);
    if (attributes.condition && !conditionHolds(cmd, fromStr, toStr))
        return true;
    if (attributes.enabled && !trimmedTrue(attributes.enabled))
        return true;
    const CommandType type = commandType(attributes.type);
    const bool ignoreError = lenientBool(attributes.ignoreError, false);

    InputLockBracket lock(*this, blocking);
    // Without a placeholder the copy would be the command itself.
    std::optional<xml::OwnedNode> copy;
    const auto mayHoldVariables = [&] { return content.percentSign ? *content.percentSign : hasPercentSign(cmd); };
    if (!fromStr.isEmpty() && !withoutPercentSigns && mayHoldVariables()) {
        copy = tempNodes().AddReplaceNode(cmd, fromStr, toStr);
        // Refused: the values would have made it grow beyond measure.
        if (!*copy && fromStr.size() == toStr.size())
            return ignoreError;
    }
    const xml::Node run = copy && *copy ? copy->node() : cmd;
    // The mask is lifted from private nodes only, just before the command
    // runs. A list keeps it until its own commands run, and so do the
    // commands inside an action or an internal driver's command (a timer's
    // command), which run later as commands of their own, and the value
    // that `setvar` puts into a variable, which is inserted again later.
    if (type != CommandType::List && (run != cmd || (privateCommand && mayHoldVariables())))
        UnmaskPercentSigns(run, maskKeeper(run, type));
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
    if (m_cmdDepth == 1 && run != cmd && lenientBool(attributeValue(run, "ownerror"), false))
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
    // that holds the list. The copy of a masked list is masked in turn. A
    // list inside such a copy needs no copy of its own.
    const ListCopy *outer = listCopyOf(list);
    const bool searched = !fromStr->isEmpty() && !(outer && outer->withoutPercentSigns);
    const bool replace = searched && hasPercentSign(list);
    xml::OwnedNode copy;
    if (replace) {
        copy = tempNodes().AddReplaceNode(list, *fromStr, *toStr);
        // Refused: the values would have made it grow beyond measure.
        if (!copy && fromStr->size() == toStr->size())
            return false;
    }
    if (!copy && (replace || !outer))
        copy = xml::OwnedNode::copyOf(list);
    const xml::Node run = copy ? copy.node() : list;
    // Every list runs in a private copy: its own, or its outer list's, which
    // is marked already.
    const MaskedDocument mark(*this, copy ? run : xml::Node(), searched && !replace);

    const bool dontStop = lenientBool(attributeValue(run, "dontstop"), defDontStop);
    if (!lenientBool(attributeValue(run, "enabled"), true))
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
