#pragma once
// The engine's in-process fixture with what the tests of the internal
// actions add: a second menu, the queued answers, and a command loop that
// runs until a condition holds (restarts included) and is then ended by a
// queued `shutdown`.
#include "main/enginefixture.h"

#include <QElapsedTimer>

#include <vector>

namespace korvel::test {

// A whole configuration that launches, for the files and data that
// `loadconfig` reads: an invisible window, one object, the start menu m1
// and the menu m2; `which` is the global variable that tells it apart.
inline QByteArray LaunchableConfig(const QByteArray &which, const QByteArray &rootExtra = {},
                                   const QByteArray &rootAttributes = {})
{
    return "<configuration" + rootAttributes
           + "><user_profile><screen><invisible>True</invisible></screen><driversettings/></user_profile>"
             "<objectlist><object id=\"o1\"><xpos>0</xpos><ypos>0</ypos>"
             "<xwidth>10</xwidth><ywidth>10</ywidth></object></objectlist>"
             "<menulist><start>m1</start><menu id=\"m1\"><entry type=\"object\" id=\"e1\">"
             "<ref>o1</ref></entry></menu><menu id=\"m2\"/></menulist>"
             "<fromto><which>" + which + "</which></fromto>" + rootExtra + "</configuration>";
}

class ActionTest : public EngineTest
{
protected:
    // The engine's launch, plus the menu m2 beside the start menu.
    void launchWithMenus(const QByteArray &rootExtra = {}, const QByteArray &profileExtra = {})
    {
        launch(rootExtra, {}, profileExtra);
        xml::Node m2 = form->ConfigNodes->MenuList.append_child("menu");
        m2.append_attribute("id") = "m2";
    }

    bool runAction(const QByteArray &action, const QByteArray &children)
    {
        return run("<command type=\"internal\"><action>" + action + "</action>" + children + "</command>");
    }

    xml::Node root() const { return xml::Root(*form->TheConfiguration); }
    xml::Node menu(const char *id) const
    {
        return xml::ChildByAttribute(form->ConfigNodes->MenuList, "menu", "id", QString::fromLatin1(id));
    }

    // Takes the queued commands, first to last.
    std::vector<xml::OwnedNode> drainQueue()
    {
        std::vector<xml::OwnedNode> out;
        while (xml::OwnedNode node = form->TheCmdQueue->Pop())
            out.push_back(std::move(node));
        return out;
    }

    // Runs the command loop until `done` holds, then queues `shutdown`;
    // false when `done` did not hold within the limit.
    bool runLoopUntil(const std::function<bool()> &done, int limitMs = 20000)
    {
        bool reached = false;
        QElapsedTimer clock;
        clock.start();
        QTimer poll;
        poll.setInterval(10);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            const bool timedOut = clock.elapsed() > limitMs;
            if (!timedOut && !done())
                return;
            reached = !timedOut;
            poll.stop();
            push("<command type=\"internal\"><action>shutdown</action></command>");
        });
        poll.start();
        return runLoop(limitMs + 10000) && reached;
    }

    QString statusText() const { return statusLines().join(QLatin1Char('\n')); }
};

} // namespace korvel::test
