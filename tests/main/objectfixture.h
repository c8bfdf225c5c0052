#pragma once
// A launched configuration with its start menu shown, for the actions that
// change objects and entries: runs internal actions as the command engine
// does and reads the configuration and the icons back.
#include "menufixture.h"

#include "core/config/nodehelpers.h"
#include "screen/iconlist.h"
#include "screen/theframe.h"
#include "screen/theicon.h"

namespace korvel::test {

inline QByteArray entryOf(const QByteArray &id, const QByteArray &ref, const QByteArray &extra = {})
{
    return "<entry type=\"object\" id=\"" + id + "\"><ref>" + ref + "</ref>" + extra + "</entry>";
}

// An internal action with the given children.
inline QByteArray action(const QByteArray &name, const QByteArray &children = {},
                         const QByteArray &attributes = {})
{
    return "<command type=\"internal\"" + (attributes.isEmpty() ? QByteArray() : " " + attributes)
           + "><action>" + name + "</action>" + children + "</command>";
}

class ObjectActionTest : public MenuFormTest
{
protected:
    // Relative pictures are read from the scratch folder.
    void launchWith(const QByteArray &objects, const QByteArray &menus, const QByteArray &start)
    {
        const QString file =
            m_dir.write(QStringLiteral("objects.qcfg"), menuConfiguration(objects, menus, start));
        m_form->FormCreate({QStringLiteral("-c") + file, QStringLiteral("-p") + m_dir.path()});
        QCoreApplication::removePostedEvents(m_form.get(), WM_STARTMAINLOOP);
        m_form->ClientArea->resize(1000, 1000);
        ASSERT_FALSE(m_form->IsEnding()) << statusLog().toStdString();
        ASSERT_TRUE(nodes().CurrentMenu) << statusLog().toStdString();
    }

    // Runs one command as the engine does; `failed` tells whether the
    // action left its error line.
    bool act(const QByteArray &command)
    {
        const qsizetype before = statusLog().size();
        const xml::OwnedNode node = Node(command);
        QStringList fromStr;
        QStringList toStr;
        const bool result = m_form->HandleCmd(node.node(), true, fromStr, toStr, false);
        lastStatus = statusLog().mid(before);
        return result;
    }

    static xml::OwnedNode Node(const QByteArray &text)
    {
        xml::Document doc;
        EXPECT_TRUE(xml::Parse(doc, text.toStdString())) << text.constData();
        return xml::OwnedNode::copyOf(xml::Root(doc));
    }

    xml::Node object(const char *id)
    {
        return xml::ChildByAttribute(nodes().ObjectList, "object", "id", QString::fromLatin1(id));
    }
    QString objectXml(const char *id) { return QString::fromStdString(xml::ToXml(object(id))); }
    QString entryXml(xml::Node entry) { return QString::fromStdString(xml::ToXml(entry)); }
    TTheIcon *icon(const char *objectId)
    {
        TIconList *icons = m_form->IconList.get();
        return icons ? icons->Items(icons->SearchItemID(QString::fromLatin1(objectId))) : nullptr;
    }
    TTheIcon *iconOfEntry(const char *entryId)
    {
        TIconList *icons = m_form->IconList.get();
        return icons ? icons->Items(icons->SearchEntryID(QString::fromLatin1(entryId))) : nullptr;
    }
    QRect iconRect(TTheIcon *i) const
    {
        return i ? QRect(i->VirtualXPos(), i->VirtualYPos(), i->VirtualXWidth(), i->VirtualYWidth())
                 : QRect();
    }
    QRect frameRect() const
    {
        const TTheFrame &f = *m_form->TheFrame;
        return {f.VirtualXPos(), f.VirtualYPos(), f.VirtualXWidth(), f.VirtualYWidth()};
    }
    // The icons and the frame from the bottom of the stack up: object ids,
    // "frame".
    QStringList stackOrder() const
    {
        QStringList order;
        for (QObject *child : m_form->ClientArea->children()) {
            if (child == m_form->TheFrame.get())
                order << QStringLiteral("frame");
            else if (auto *i = qobject_cast<TTheIcon *>(child))
                order << i->ID;
        }
        return order;
    }

    QString lastStatus;
};

} // namespace korvel::test
