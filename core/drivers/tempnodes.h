#pragma once
// The factory of run-time command nodes: input events, driver events,
// answers to drivers, completions, object-change notices and the copies of
// commands with their variables replaced.
//
// Every node made here owns its own small document (`xml::OwnedNode`), so a
// driver thread may make a node while the GUI thread runs or deletes another
// one: nothing is shared between two nodes. A node that could not be made is
// an empty `OwnedNode` (false in a Boolean context); callers treat it as
// nothing to do.
//
// Device numbers of answers and notices are texts, as the asking command's
// `fromid` and the object's `device` carry them.
#include "core/common/xml.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <functional>

namespace korvel {

class TTempNodeList
{
public:
    // Where the object-change notices find the configuration's `objectlist`.
    // Read on the GUI thread only, each time a notice is made, so that a
    // reloaded configuration is never read through a stale element.
    using ObjectListSource = std::function<xml::Node()>;

    TTempNodeList() = default;
    explicit TTempNodeList(ObjectListSource objectList);
    void setObjectListSource(ObjectListSource objectList);

    // Any thread.
    xml::OwnedNode AddNode(const QString &name) const;
    xml::OwnedNode AddEvent(const QString &type) const;
    xml::OwnedNode AddInternalEvent(const QString &action, const QString &data = QString()) const;
    // `pairs` holds names and values in turn; an odd count writes no pair.
    xml::OwnedNode AddIntDrvCmd(const QString &action, const QString &driver,
                                const QStringList &pairs = {}) const;
    xml::OwnedNode AddRefCmd(const QStringList &refs) const;

    // Input events of a plug-in whose command device is `fromId` (0: none).
    // Without data (fire), with a text (`moverel`: the direction), or with a
    // screen position (touch and pointer moves).
    xml::OwnedNode AddInputEvent(const QString &action, int32_t fromId,
                                 const QString &data = QString()) const;
    xml::OwnedNode AddPositionEvent(const QString &action, int32_t fromId, int x, int y) const;

    // A broadcast with its `data` text; `data` receives the element for
    // broadcasts whose data has children.
    xml::OwnedNode AddBroadcast(const QString &message, const QString &text = QString(),
                                xml::Node *data = nullptr) const;

    // Answers to the device that asked (the `fromid` of the question).
    xml::OwnedNode AddGenAnswer(const QString &device, const QString &kind,
                                xml::Node *data = nullptr) const;
    xml::OwnedNode AddValueAnswer(const QString &device, const QString &value) const;
    xml::OwnedNode AddGetAnswer(const QString &device, const QString &nodePath,
                                const QString &value) const;
    xml::OwnedNode AddRetObj(const QString &device, const QString &objectId,
                             xml::Node *data = nullptr) const;
    xml::OwnedNode AddRetPath(const QString &device, const QString &sendId,
                              const QString &pathKind, const QString &value) const;
    xml::OwnedNode AddDrvResult(const QString &device, const QString &sendId, bool result) const;

    // The completion of a plug-in command: `result` is the plug-in's value,
    // negative for a failure, which then also carries `code` and `text`.
    xml::OwnedNode AddCommandResult(int32_t handle, int32_t fromId, int32_t result,
                                    const QString &errorText = QString()) const;

    // GUI thread only: reads the configuration's objects.
    xml::OwnedNode AddObjChg(const QString &device, const QString &driver,
                             const QString &objectId, const QString &changeType,
                             xml::Node *data = nullptr) const;

    // A copy of `node` without its `fromto` child and with every variable
    // replaced; empty when no names are given or the counts differ, and
    // empty with a status line when the values would make it grow beyond
    // measure. Call it on the user-interface thread.
    xml::OwnedNode AddReplaceNode(xml::Node node, const QStringList &names,
                                  const QStringList &values) const;

private:
    ObjectListSource m_objectList;
};

} // namespace korvel
