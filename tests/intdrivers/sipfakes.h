/*
 * Stands in for the two things the driver talks to, its VoIP engine and its form, without network
 * or windows. Calls from the driver go into a log and a text map that the test owns, and the
 * answers come from a KitScript the test owns too. Events travel the other way: raise() queues
 * them on Qt's event loop, which later hands them to the driver's handler. Both fakes hold
 * references, so the test's storage must outlive them; in return it can still be read after the
 * driver has destroyed them.
 */
#pragma once
// A scriptable VoIP kit and form host for the telephone driver's tests: the
// kit records every operation, answers as told and raises the events a test
// injects the way the real kit does (after the current call returns).
#include "intdrivers/sip/drvsip.h"
#include "intdrivers/sip/siphost.h"
#include "platform/voip/voipcore.h"

#include <QMetaObject>
#include <QObject>
#include <QStringList>
#include <QWidget>

#include <map>
#include <memory>

namespace korvel::test {

// The kit reads this by reference at the moment of each call, so a test may change an answer
// between two operations.
struct KitScript
{
    int initializeResult = 0;
    // Any value but 0 also holds back the RegisterSuccess event, whatever registerSucceeds says.
    int registerResult = 0;
    bool registerSucceeds = true;  // raise RegisterSuccess after registerServer
    // Returned by call() and then raised by one: starting at 1, two calls get 1 and 2. A test that
    // sets -1 makes the next call return -1, and the one after it 0.
    int nextSession = 1;
    int answerResult = 0;
    int dtmfResult = 0;
    int messageResult = 0;
    // Decimal text, compared with the payload number for audio and video alike.
    QStringList missingCodecs;     // payload numbers the engine lacks
};

// QObject serves as the context of queued events and lets a QPointer notice the kit's destruction.
class FakeKit : public QObject, public voip::TVoipCore
{
public:
    FakeKit(KitScript &script, QStringList &log) : m_script(script), m_log(log) {}
    // The line shows a test when the driver let go of the kit, in order with the other operations.
    ~FakeKit() override { m_log << QStringLiteral("destroyed"); }

    // Raised after the current call returns, as the real kit does.
    void raise(voip::TVoipEvent event)
    {
        // The event is copied into the queued call, while the handler is looked up on delivery, so
        // the one set by then receives it and an empty one drops it. Qt discards the call if the
        // kit is destroyed first. Nothing arrives until the event loop runs.
        QMetaObject::invokeMethod(this, [this, event] { if (m_handler) m_handler(event); }, Qt::QueuedConnection);
    }

    void setEventHandler(voip::TVoipEventHandler handler) override { m_handler = std::move(handler); }
    int initialize(const voip::TVoipSettings &s) override
    {
        // Kept even when the script makes initialization fail, so a test can check what was asked
        // for.
        settings = s;
        m_log << QStringLiteral("initialize");
        return m_script.initializeResult;
    }
    void unInitialize() override { m_log << QStringLiteral("unInitialize"); }
    void enableLog(int level) override { m_log << QStringLiteral("enableLog(%1)").arg(level); }
    // Leaves no log line, like the other setters with empty bodies, so a test cannot see these
    // calls in the log.
    void enableSignalingLog(bool) override {}
    void setSrtpPolicy(int p) override { m_log << QStringLiteral("setSrtpPolicy(%1)").arg(p); }
    void setVideoResolution(int r) override { m_log << QStringLiteral("setVideoResolution(%1)").arg(r); }
    int registerServer(int expires) override
    {
        m_log << QStringLiteral("registerServer(%1)").arg(expires);
        // With registerResult 0 and registerSucceeds false no event follows at all, which leaves
        // the test free to raise a failure itself or let the driver wait.
        if (m_script.registerResult == 0 && m_script.registerSucceeds)
            raise({voip::TVoipEvent::Kind::RegisterSuccess});
        return m_script.registerResult;
    }
    void setRTPJitterBufferLength(int) override {}
    void enableDtmfOfRFC2833(int) override {}
    void setDtmfSamples(int) override {}
    void setAudioDeviceId(int, int) override {}
    void setVideoDeviceId(int d) override { m_log << QStringLiteral("setVideoDeviceId(%1)").arg(d); }
    void clearAudioCodec() override { m_log << QStringLiteral("clearAudioCodec"); }
    bool addAudioCodec(int p) override { return addCodec(QStringLiteral("addAudioCodec"), p); }
    void clearVideoCodec() override { m_log << QStringLiteral("clearVideoCodec"); }
    bool addVideoCodec(int p) override { return addCodec(QStringLiteral("addVideoCodec"), p); }
    void setVideoImagePos(const voip::TVideoArea &l, const voip::TVideoArea &r) override
    {
        // The local area comes before the bar and the remote one after it, each as left, top,
        // width and height. The window handles stay out of the line, as they differ from run to
        // run.
        m_log << QStringLiteral("setVideoImagePos(%1,%2,%3,%4|%5,%6,%7,%8)")
                     .arg(l.left).arg(l.top).arg(l.width).arg(l.height)
                     .arg(r.left).arg(r.top).arg(r.width).arg(r.height);
        localWindow = l.window;
        remoteWindow = r.window;
    }
    void displayMixVideo(bool) override {}
    void enableSessionTimer(int s) override { m_log << QStringLiteral("enableSessionTimer(%1)").arg(s); }
    void disableSessionTimer() override { m_log << QStringLiteral("disableSessionTimer"); }
    void enableAGC(bool) override {}
    void enableAEC(bool) override {}
    void enableCNG(bool) override {}
    void reverseSendingVideo(bool) override {}
    void reverseReceivedVideo(bool) override {}
    int call(const QString &to, bool) override
    {
        m_log << QStringLiteral("call(%1)").arg(to);
        // The log line above is written whatever number the script hands out, so a failed call
        // shows too.
        return m_script.nextSession++;
    }
    int answerCall(int s) override
    {
        m_log << QStringLiteral("answerCall(%1)").arg(s);
        return m_script.answerResult;
    }
    int rejectCall(int s, int code, const QString &reason) override
    {
        m_log << QStringLiteral("rejectCall(%1,%2,%3)").arg(s).arg(code).arg(reason);
        return 0;
    }
    int terminateCall(int s) override
    {
        m_log << QStringLiteral("terminateCall(%1)").arg(s);
        return 0;
    }
    int sendVideoStream(int s, bool on) override
    {
        m_log << QStringLiteral("sendVideoStream(%1,%2)").arg(s).arg(int(on));
        return 0;
    }
    void viewLocalVideo(bool on) override { m_log << QStringLiteral("viewLocalVideo(%1)").arg(int(on)); }
    void muteMicrophone(bool) override {}
    void muteSpeaker(bool) override {}
    int sendDtmf(int s, int code) override
    {
        m_log << QStringLiteral("sendDtmf(%1,%2)").arg(s).arg(code);
        return m_script.dtmfResult;
    }
    int sendPagerMessage(const QString &to, const QString &message) override
    {
        // Both texts go in with one arg() call, so a "%2" inside the address is not taken for the
        // message's place.
        m_log << QStringLiteral("sendPagerMessage(%1,%2)").arg(to, message);
        return m_script.messageResult;
    }
    int presenceAcceptSubscribe(int) override { return 0; }
    int presenceRejectSubscribe(int) override { return 0; }
    int setPlayWaveFileToRemote(const QString &f, bool on, int mode) override
    {
        m_log << QStringLiteral("setPlayWaveFileToRemote(%1,%2,%3)").arg(f).arg(int(on)).arg(mode);
        return 0;
    }
    QStringList deviceNames(DeviceKind) const override { return {}; }

    voip::TVoipSettings settings;
    quintptr localWindow = 0;
    quintptr remoteWindow = 0;

private:
    // A missing codec is refused without a log line. With "96" listed, payload 96 returns false
    // and leaves no trace, while payload 0 is logged as, for instance, "addAudioCodec(0)".
    bool addCodec(const QString &name, int payload)
    {
        if (m_script.missingCodecs.contains(QString::number(payload)))
            return false;
        m_log << QStringLiteral("%1(%2)").arg(name).arg(payload);
        return true;
    }

    KitScript &m_script;
    QStringList &m_log;
    voip::TVoipEventHandler m_handler;
};

// Keeps only the latest text under each key. Icon texts use the bare id and object texts the
// prefix "object:", so the same id in both does not clash; the dialog and the video status have
// fixed keys of their own.
class FakeHost : public TSipHost
{
public:
    explicit FakeHost(std::map<QString, QString> &texts) : m_texts(texts) {}

    xml::Node ObjectNode(const QString &) const override { return {}; }
    bool HasObjectList() const override { return true; }
    // Every object is "shown" unless listed as hidden.
    void SetIconText(const QString &id, const QString &text) override
    {
        // A hidden object's text is dropped silently, and whatever was stored before stays in the
        // map.
        if (!hidden.contains(id))
            m_texts[id] = text;
    }
    bool SetObjectText(const QString &id, const QString &text) override
    {
        // The hidden list plays no part here: the text is stored and reported as set in every
        // case.
        m_texts[QStringLiteral("object:") + id] = text;
        return true;
    }
    QWidget *Icon(const QString &id) const override
    {
        const auto it = icons.find(id);
        return it == icons.end() ? nullptr : it->second;
    }
    QWidget *MainWindow() const override { return window; }
    QString SoundFolder() const override { return soundFolder; }
    void ShowInformation(const QString &instruction, const QString &content) override
    {
        m_texts[QStringLiteral("dialog")] = instruction + QLatin1Char('|') + content;
    }
    void PostVideoStatus() override { m_texts[QStringLiteral("videostatus")] = QStringLiteral("posted"); }

    QStringList hidden;
    // The widgets belong to the test; an id without an entry yields a null pointer.
    std::map<QString, QWidget *> icons;
    QWidget *window = nullptr;
    QString soundFolder;

private:
    std::map<QString, QString> &m_texts;
};

} // namespace korvel::test
