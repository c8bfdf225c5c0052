/*
 * Builds the small XML elements that the program queues as commands or sends back as answers. The
 * command builders start from `newCommand` and append their children in a fixed order. Answers to
 * a device mostly go through `AddGenAnswer`, which lays down the common frame and hands back its
 * `data` element for the caller to extend. The one piece of state is the source of the object
 * list, which only `AddObjChg` consults. `AddReplaceNode` stands apart: it starts from an existing
 * command and substitutes variables in a copy.
 */
#include "core/drivers/tempnodes.h"

#include "core/common/status.h"
#include "core/config/nodehelpers.h"

namespace korvel {

namespace {

const QString kTrue = QStringLiteral("True");
const QString kFalse = QStringLiteral("False");

// Returns a reference to one of the two constants, so no text is built for each call.
inline const QString &boolText(bool value) { return value ? kTrue : kFalse; }

std::string utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    // The length is passed along, so the text is not cut at a zero character inside it.
    return std::string(bytes.constData(), size_t(bytes.size()));
}

// A command element with `type` set when the type is not empty.
xml::OwnedNode newCommand(const QString &type)
{
    xml::OwnedNode command("command");
    if (!type.isEmpty())
        xml::SetAttribute(command.node(), "type", type);
    return command;
}

} // namespace

TTempNodeList::TTempNodeList(ObjectListSource objectList)
    : m_objectList(std::move(objectList))
{
}

// The member has no lock, and `AddObjChg` reads it: set it on the thread that makes the notices.
void TTempNodeList::setObjectListSource(ObjectListSource objectList)
{
    m_objectList = std::move(objectList);
}

xml::OwnedNode TTempNodeList::AddNode(const QString &name) const
{
    // An element needs a name, so an empty one gives an empty node instead of a nameless element.
    if (name.isEmpty())
        return {};
    return xml::OwnedNode(utf8(name));
}

xml::OwnedNode TTempNodeList::AddEvent(const QString &type) const
{
    return newCommand(type);
}

xml::OwnedNode TTempNodeList::AddInternalEvent(const QString &action, const QString &data) const
{
    xml::OwnedNode command = newCommand(QStringLiteral("internal"));
    xml::WriteString(command.node(), "action", action);
    // Handed on even when empty, unlike in `AddInputEvent`, which then leaves `data` out.
    xml::WriteString(command.node(), "data", data);
    return command;
}

xml::OwnedNode TTempNodeList::AddIntDrvCmd(const QString &action, const QString &driver,
                                           const QStringList &pairs) const
{
    xml::OwnedNode command = newCommand(QStringLiteral("intdriver"));
    xml::WriteString(command.node(), "driver", driver);
    xml::Node data = command.node().append_child("data");
    xml::WriteString(data, "action", action);
    // With an odd count no name can be matched to its value for certain. The command is still
    // returned, with `driver` and `action` only. The even count also keeps `i + 1` inside the
    // list: {"a", "1", "", "2"} writes a=1 and skips the second pair.
    if (pairs.size() % 2 == 0) {
        for (qsizetype i = 0; i < pairs.size(); i += 2) {
            // An element without a name would make the command unreadable
            // wherever it is written out as XML.
            if (!pairs.at(i).isEmpty())
                xml::WriteString(data, utf8(pairs.at(i)), pairs.at(i + 1));
        }
    }
    return command;
}

xml::OwnedNode TTempNodeList::AddRefCmd(const QStringList &refs) const
{
    xml::OwnedNode command = newCommand(QStringLiteral("reference"));
    // One `ref` for each entry, in list order; empty and repeated entries are kept.
    for (const QString &ref : refs)
        xml::SetText(command.node().append_child("ref"), ref);
    return command;
}

xml::OwnedNode TTempNodeList::AddInputEvent(const QString &action, int32_t fromId,
                                            const QString &data) const
{
    xml::OwnedNode command = newCommand(QStringLiteral("internal"));
    // Written for 0 as well, so the attribute is present even when there is no command device.
    xml::SetAttribute(command.node(), "fromid", QString::number(fromId));
    xml::WriteString(command.node(), "action", action);
    if (!data.isEmpty())
        xml::WriteString(command.node(), "data", data);
    return command;
}

xml::OwnedNode TTempNodeList::AddPositionEvent(const QString &action, int32_t fromId, int x,
                                               int y) const
{
    // Called without data, so `AddInputEvent` writes no `data` of its own and the element appended
    // next is the only one.
    xml::OwnedNode command = AddInputEvent(action, fromId);
    xml::Node data = command.node().append_child("data");
    xml::WriteInteger(data, "xpos", x);
    xml::WriteInteger(data, "ypos", y);
    return command;
}

xml::OwnedNode TTempNodeList::AddBroadcast(const QString &message, const QString &text,
                                           xml::Node *data) const
{
    xml::OwnedNode command = newCommand(QStringLiteral("broadcast"));
    xml::WriteString(command.node(), "message", message);
    xml::Node dataNode = command.node().append_child("data");
    xml::SetText(dataNode, text);
    // The handle points into the document that the returned command owns: use it only while that
    // command lives.
    if (data)
        *data = dataNode;
    return command;
}

xml::OwnedNode TTempNodeList::AddGenAnswer(const QString &device, const QString &kind,
                                           xml::Node *data) const
{
    xml::OwnedNode command = newCommand(QStringLiteral("driver"));
    xml::SetAttribute(command.node(), "background", kTrue);
    xml::WriteString(command.node(), "device", device);
    xml::Node dataNode = command.node().append_child("data");
    // `type` goes in first; whatever a caller adds through the handle comes after it.
    xml::WriteString(dataNode, "type", kind);
    if (data)
        *data = dataNode;
    return command;
}

xml::OwnedNode TTempNodeList::AddValueAnswer(const QString &device, const QString &value) const
{
    xml::Node data;
    // `data` is filled in by this call, so the value can be added only afterwards.
    xml::OwnedNode answer = AddGenAnswer(device, QStringLiteral("valueresult"), &data);
    xml::WriteString(data, "value", value);
    return answer;
}

xml::OwnedNode TTempNodeList::AddGetAnswer(const QString &device, const QString &nodePath,
                                           const QString &value) const
{
    xml::Node data;
    // The same kind as in `AddRetObj`; the two differ in what follows, `nodepath` and `value`
    // here, `id` there.
    xml::OwnedNode answer = AddGenAnswer(device, QStringLiteral("paramresult"), &data);
    xml::WriteString(data, "nodepath", nodePath);
    xml::WriteString(data, "value", value);
    return answer;
}

xml::OwnedNode TTempNodeList::AddRetObj(const QString &device, const QString &objectId,
                                        xml::Node *data) const
{
    // A handle of its own, because `id` must be written even when the caller passes no `data`.
    xml::Node dataNode;
    xml::OwnedNode answer = AddGenAnswer(device, QStringLiteral("paramresult"), &dataNode);
    xml::WriteString(dataNode, "id", objectId);
    if (data)
        *data = dataNode;
    return answer;
}

xml::OwnedNode TTempNodeList::AddRetPath(const QString &device, const QString &sendId,
                                         const QString &pathKind, const QString &value) const
{
    xml::Node data;
    xml::OwnedNode answer = AddGenAnswer(device, QStringLiteral("pathinfo"), &data);
    // Left out when the question carried none; `AddDrvResult` passes its `sendid` on in either
    // case.
    if (!sendId.isEmpty())
        xml::WriteString(data, "sendid", sendId);
    xml::WriteString(data, "valuetype", pathKind);
    xml::WriteString(data, "value", value);
    return answer;
}

xml::OwnedNode TTempNodeList::AddDrvResult(const QString &device, const QString &sendId,
                                           bool result) const
{
    // Senders read `sendid` first: it leads, before `type`.
    xml::OwnedNode command = newCommand(QStringLiteral("driver"));
    xml::SetAttribute(command.node(), "background", kTrue);
    xml::WriteString(command.node(), "device", device);
    xml::Node data = command.node().append_child("data");
    xml::WriteString(data, "sendid", sendId);
    xml::WriteString(data, "type", QStringLiteral("commandresult"));
    xml::WriteString(data, "result", boolText(result));
    return command;
}

xml::OwnedNode TTempNodeList::AddCommandResult(int32_t handle, int32_t fromId, int32_t result,
                                               const QString &errorText) const
{
    xml::OwnedNode completion("commandresult");
    xml::Node node = completion.node();
    xml::SetAttribute(node, "id", QString::number(handle));
    xml::SetAttribute(node, "fromid", QString::number(fromId));
    // Zero and positive values count as success: 5 gives "True" and nothing more, while -3 gives
    // "False", the code "-3" and the error text.
    xml::WriteString(node, "result", boolText(result >= 0));
    if (result < 0) {
        xml::WriteString(node, "code", QString::number(result));
        xml::WriteString(node, "text", errorText);
    }
    return completion;
}

xml::OwnedNode TTempNodeList::AddObjChg(const QString &device, const QString &driver,
                                        const QString &objectId, const QString &changeType,
                                        xml::Node *data) const
{
    xml::OwnedNode command;
    // The device wins when both are given; the driver is used only when there is no device.
    if (!device.isEmpty()) {
        command = newCommand(QStringLiteral("driver"));
        xml::WriteString(command.node(), "device", device);
    } else if (!driver.isEmpty()) {
        command = newCommand(QStringLiteral("intdriver"));
        xml::WriteString(command.node(), "driver", driver);
    } else {
        // Nobody to address: the result is empty and the caller's `data` handle stays untouched.
        return {};
    }
    xml::Node dataNode = command.node().append_child("data");
    // Calling an empty `std::function` would throw, so without a source the lookup goes on with a
    // null node.
    const xml::Node objectList = m_objectList ? m_objectList() : xml::Node();
    const xml::Node object = xml::ChildByAttribute(objectList, "object", "id", objectId);
    // A deep copy, so the notice does not depend on the configuration after it is made. It
    // precedes `type` in `data`.
    if (const xml::Node custom = xml::Child(object, "custom"))
        dataNode.append_copy(custom);
    xml::WriteString(dataNode, "type", QStringLiteral("objectchange"));
    xml::WriteString(dataNode, "changetype", changeType);
    xml::WriteString(dataNode, "id", objectId);
    if (data)
        *data = dataNode;
    return command;
}

xml::OwnedNode TTempNodeList::AddReplaceNode(xml::Node node, const QStringList &names,
                                             const QStringList &values) const
{
    // Names and values are matched by index, so lists of different length cannot be used.
    if (!node || names.isEmpty() || names.size() != values.size())
        return {};
    // The `fromto` child is removed from a copy, which leaves the caller's command as it was. It
    // goes before the substitution, so its text is never searched for variables.
    xml::OwnedNode scratch = xml::OwnedNode::copyOf(node);
    if (const xml::Node fromTo = xml::Child(scratch.node(), "fromto"))
        scratch.node().remove_child(fromTo);
    xml::OwnedNode result("ReplaceNode");
    // A replaced text that no longer parses leaves the command as written;
    // one that grew without measure is refused.
    bool tooLarge = false;
    if (!CopyWithVariables(scratch.node(), result.node(), names, values, &tooLarge)) {
        if (tooLarge) {
            AddStatus(QStringLiteral("CMD: ERR SIZE ") + QString::number(kMaxVariableGrowth));
            return {};
        }
        // Copies `scratch` and not `node`, so even the unreplaced command comes back without its
        // `fromto`.
        xml::AssignCopy(result.node(), scratch.node());
    }
    return result;
}

} // namespace korvel
