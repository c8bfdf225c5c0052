#pragma once
// What the tests of the built-in drivers share: data nodes from text and a
// thread-safe recorder of the commands that a driver queues.
#include "core/drivers/drvgeneric.h"
#include "screen/eventwait.h"

#include <QThread>

#include <mutex>
#include <thread>

namespace korvel::test {

inline xml::OwnedNode Node(const QString &text)
{
    xml::Document doc;
    const QByteArray utf8 = text.toUtf8();
    if (!xml::Parse(doc, std::string_view(utf8.constData(), size_t(utf8.size()))))
        return xml::OwnedNode();
    return xml::OwnedNode::copyOf(xml::Root(doc));
}

// Runs one command of a driver from the text of its `data` element.
inline bool Exec(TDrvGeneric &driver, const QString &dataXml, const QString &name = QStringLiteral("drv"))
{
    const xml::OwnedNode data = Node(dataXml);
    QStringList from, to;
    return driver.ExecuteCmd(name, data.node(), from, to);
}

// One command or reference that a driver queued.
struct Queued
{
    QString xml;         // the command element (empty for a reference)
    QStringList refs;    // the references (empty for a command)
    QStringList names;
    QStringList values;
    std::thread::id thread;
};

// Installed as a driver's callbacks; callable from any thread.
class QueueRecorder
{
public:
    void install(TDrvGeneric &driver)
    {
        driver.SendCmd = [this](xml::Node command, const QStringList &names, const QStringList &values) {
            std::lock_guard lock(m_lock);
            m_items.push_back({xml::ToXmlText(command), {}, names, values, std::this_thread::get_id()});
            return true;
        };
        driver.SendRefCall = [this](const QStringList &refs, const QStringList &names, const QStringList &values) {
            std::lock_guard lock(m_lock);
            m_items.push_back({QString(), refs, names, values, std::this_thread::get_id()});
            return true;
        };
    }
    std::vector<Queued> items() const
    {
        std::lock_guard lock(m_lock);
        return m_items;
    }
    size_t count() const
    {
        std::lock_guard lock(m_lock);
        return m_items.size();
    }
    void clear()
    {
        std::lock_guard lock(m_lock);
        m_items.clear();
    }
    // The references queued, in order.
    QStringList refs() const
    {
        QStringList out;
        for (const Queued &q : items())
            out += q.refs;
        return out;
    }

private:
    mutable std::mutex m_lock;
    std::vector<Queued> m_items;
};

} // namespace korvel::test
