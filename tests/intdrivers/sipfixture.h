/*
 * Runs the real driver class inside the test process and collects all it does in plain lists. A
 * test calls configure(), adjusts the script, window or icons, and then make(), which builds the
 * driver with a fake host and a factory for kits. After that act() feeds it commands, while
 * raise(), incoming() and event() feed it kit events. What comes back is read from kitLog, texts,
 * sent and sounds.
 */
#pragma once
// A telephone driver on the scriptable kit and host, with its commands,
// status lines, sounds and object texts recorded.
#include "core/common/status.h"
#include "core/drivers/intdriverlist.h"
#include "platform/voip/linphonekit.h"
#include "tests/intdrivers/sipfakes.h"
#include "tests/support/testsupport.h"
#include "tests/support/xmlfixture.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QPointer>

#include <vector>

namespace korvel::test {

// One entry stands for one reference: a single send to two references gives two entries with the
// same names and values.
struct SentRef
{
    QString ref;
    QStringList names;
    QStringList values;
};

// Every driver event named in the settings runs the stored command "on" +
// the event's name.
inline QString EventSettings()
{
    QString xml;
    // The one argument fills every %1, so "missed" becomes a missed element holding "onmissed".
    for (const char *e : {"registersuccess", "registerfailure", "established", "finished", "missed", "rejected",
                          "ringing", "connected", "failed", "dtmfreceived", "messagereceived", "remotehold",
                          "remoteunhold"})
        xml += QStringLiteral("<%1>on%1</%1>").arg(QLatin1String(e));
    return xml;
}

class SipDriverFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The recorded lines and the sound output live outside the fixture, so each test must
        // start them afresh.
        ClearRecordedStatusLines();
        SetSignalSoundOutput([this](const QByteArray &wave, TSoundMode mode) {
            // An empty wave is the request to stop. Other waves are noted as their name plus the
            // mode, so a looping sound from a file reads "file loop".
            sounds.push_back(wave.isEmpty() ? QStringLiteral("stop") : soundName(wave) + modeName(mode));
        });
    }
    void TearDown() override
    {
        // The driver goes first, while the sound recorder still stands for anything its
        // destruction plays. The recorder must then be removed, because it captures this fixture.
        drv.reset();
        SetSignalSoundOutput({});
    }

    static QString soundName(const QByteArray &wave)
    {
        // The sound is recognized by comparing its bytes with the built-in ones, from type 1 on; a
        // wave that matches none counts as a file.
        for (int t = 1; t < kSigTypeCount; ++t)
            if (BuiltInSignalSound(TSigType(t)) == wave)
                return SigTypeName(TSigType(t));
        return QStringLiteral("file");
    }
    static QString modeName(TSoundMode mode)
    {
        return mode == TSoundMode::Loop ? QStringLiteral(" loop") : mode == TSoundMode::Wait ? QStringLiteral(" wait") : QString();
    }

    // The settings: the standard ones, then `extra` children.
    void configure(const QString &extra = QString(), bool standard = true)
    {
        // With standard false only the extra children remain, which lets a test leave out settings
        // such as the server. The text is not escaped, so it must be well-formed.
        const QString base = standard ? QStringLiteral("<sipid>alice</sipid><sippass>pw</sippass>"
                                                       "<sipserver>127.0.0.2</sipserver>"
                                                       "<ringobj>ring</ringobj><missedlistobj>missed</missedlistobj>"
                                                       "<refusedlistobj>refused</refusedlistobj>"
                                                       "<callmemobj>mem</callmemobj><messageobj>msg</messageobj>")
                                                + EventSettings()
                                      : QString();
        ASSERT_TRUE(xml::Parse(doc, (QStringLiteral("<driver name=\"sip\">") + base + extra
                                     + QStringLiteral("</driver>")).toStdString()));
        settings = xml::Root(doc);
    }

    // Creates the driver; false (with the message) when creation threw.
    bool make(QString *error = nullptr)
    {
        // The host shares the text map but gets copies of window, icons and soundFolder, so
        // changing those in the fixture after make() has no effect on it.
        auto host = std::make_unique<FakeHost>(texts);
        host->window = window;
        host->icons = icons;
        host->soundFolder = soundFolder;
        try {
            drv = std::make_unique<TDrvSIP>(settings, std::move(host), [this]() -> std::unique_ptr<voip::TVoipCore> {
                // Runs each time the driver asks for a kit, not just at creation: kitsMade goes on
                // counting, and lastKit follows the newest one.
                ++kitsMade;
                if (realKit) {
                    auto k = std::make_unique<voip::TLinphoneKit>();
                    // Only lastRealKit is set on this path, so raise() and the helpers built on it
                    // need the scripted kit.
                    lastRealKit = k.get();
                    return k;
                }
                auto k = std::make_unique<FakeKit>(script, kitLog);
                lastKit = k.get();
                return k;
            });
        } catch (const EIntDrvException &e) {
            // The assignment to drv did not take place, so it still holds what it held before,
            // which is null on a first attempt.
            if (error)
                *error = e.message();
            return false;
        }
        // Connected after construction, so references sent from within the constructor do not
        // appear in the list.
        drv->SendRefCall = [this](const QStringList &refs, const QStringList &names, const QStringList &values) {
            for (const QString &r : refs)
                sent.push_back({r, names, values});
            return true;
        };
        return true;
    }

    bool act(const QString &data)
    {
        xml::Document d;
        // Takes just the inner elements and wraps them itself. A parse error is reported, but the
        // command is still passed on.
        EXPECT_TRUE(xml::Parse(d, (QStringLiteral("<data>") + data + QStringLiteral("</data>")).toStdString()));
        QStringList from, to;
        return drv->ExecuteCmd(QStringLiteral("sip"), xml::Root(d), from, to);
    }

    // Raises a kit event and lets it arrive.
    void raise(voip::TVoipEvent e)
    {
        // The pointer turns null once the driver destroys the kit, so an event for a dead kit
        // fails the test instead of crashing it.
        ASSERT_TRUE(lastKit);
        lastKit->raise(std::move(e));
        // Delivers the queued event, so its effects can be checked as soon as this returns.
        QCoreApplication::processEvents();
    }
    // A call handed over by the server of the standard settings, unless
    // `hop` says otherwise.
    void incoming(int session, const QString &caller, const QString &name = QString(),
                  const QString &hop = QStringLiteral("127.0.0.2:5060"))
    {
        voip::TVoipEvent e{voip::TVoipEvent::Kind::InviteIncoming};
        e.session = session;
        e.lastHop = hop;
        e.caller = caller;
        e.callerDisplayName = name;
        raise(e);
    }
    void event(voip::TVoipEvent::Kind kind, int session)
    {
        voip::TVoipEvent e{kind};
        e.session = session;
        raise(e);
    }

    // Keeps the order of sending and any repeats, so a test can compare the whole sequence.
    QStringList refsSent() const
    {
        QStringList r;
        for (const SentRef &s : sent)
            r << s.ref;
        return r;
    }
    bool statusHas(const QString &line) const { return RecordedStatusLines().contains(line); }

    xml::Document doc;
    xml::Node settings;
    KitScript script;
    QStringList kitLog;
    std::map<QString, QString> texts;
    std::vector<SentRef> sent;
    QStringList sounds;
    QPointer<FakeKit> lastKit;
    int kitsMade = 0;
    bool realKit = false;  // the installed engine in place of the scripted kit
    QPointer<voip::TLinphoneKit> lastRealKit;
    QWidget *window = nullptr;
    std::map<QString, QWidget *> icons;
    QString soundFolder;
    // Declared last and so destroyed first, because the kit and host it owns refer to script,
    // kitLog and texts above.
    std::unique_ptr<TDrvSIP> drv;
};

} // namespace korvel::test
