// Signal sounds through the audio sink, written to ALSA's `file:` device.
#include "intdrivers/sip/signalplayer.h"
#include "tests/intdrivers/sipfixture.h"
#include "tests/voipsupport/pump.h"

#include <gtest/gtest.h>

#include <QFile>

#include <cstdlib>
#include <future>
#include <thread>

using namespace korvel;
using namespace korvel::test;

namespace {

// The sound data of a wave image (what the device receives).
QByteArray samplesOf(const QByteArray &wave) { return wave.mid(44); }

class SignalSoundTest : public SipDriverFixture
{
protected:
    void SetUp() override
    {
        SipDriverFixture::SetUp();
        output = dir.file(QStringLiteral("out.raw"));
        setenv("KORVEL_AUDIO_DEVICE", QStringLiteral("file:'%1',raw").arg(output).toUtf8().constData(), 1);
    }
    void TearDown() override
    {
        SipDriverFixture::TearDown();
        unsetenv("KORVEL_AUDIO_DEVICE");
    }
    QByteArray written() const
    {
        QFile f(output);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    ScratchDir dir;
    QString output;
};

TEST_F(SignalSoundTest, OnceLoopAndStop)
{
    struct Case
    {
        TSigType type;
        TSoundMode mode;
    };
    // 16 bit at 8000 Hz, 8 bit at 8000 Hz, 16 bit at 11025 Hz.
    for (const Case &c : {Case{TSigType::DTMF5, TSoundMode::Wait}, Case{TSigType::SigDialtone, TSoundMode::Wait},
                          Case{TSigType::SigHangup, TSoundMode::Async}}) {
        SCOPED_TRACE(SigTypeName(c.type).toStdString());
        QFile::remove(output);
        TSignalPlayer player;
        const QByteArray wave = BuiltInSignalSound(c.type);
        player.Play(wave, c.mode);
        if (c.mode != TSoundMode::Wait) {
            ASSERT_TRUE(PumpUntil([&] { return written().size() >= samplesOf(wave).size(); }, 3000));
        }
        player.Stop();
        EXPECT_EQ(written(), samplesOf(wave));
    }

    // A loop plays on until it is stopped.
    QFile::remove(output);
    TSignalPlayer player;
    const QByteArray ring = BuiltInSignalSound(TSigType::SigHold);
    player.Play(ring, TSoundMode::Loop);
    ASSERT_TRUE(PumpUntil([&] { return written().size() >= 3 * samplesOf(ring).size(); }, 3000));
    player.Play(QByteArray(), TSoundMode::Async);
    const qsizetype after = written().size();
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(written().size(), after);
    EXPECT_TRUE(written().startsWith(samplesOf(ring) + samplesOf(ring)));
}

// A loop stopped at once, before its thread has opened the sink (a dial
// tone cut short by the next signal): the stop must not be lost, or the
// caller waits for the loop for ever.
TEST_F(SignalSoundTest, ALoopStoppedAtOnceEnds)
{
    const QByteArray tone = BuiltInSignalSound(TSigType::SigDialtone);
    const QByteArray dial = BuiltInSignalSound(TSigType::SigDial);
    // On a thread of its own, so that a lost stop fails the test instead
    // of hanging it.
    std::promise<void> finished;
    std::future<void> done = finished.get_future();
    std::thread worker([&, result = std::move(finished)]() mutable {
        TSignalPlayer player;
        for (int i = 0; i < 40; ++i) {
            player.Play(tone, TSoundMode::Loop);
            if (i % 2)
                player.Stop();
            else
                player.Play(dial, TSoundMode::Async);
        }
        player.Stop();
        result.set_value();
    });
    if (done.wait_for(std::chrono::seconds(20)) == std::future_status::ready) {
        worker.join();
    } else {
        ADD_FAILURE() << "a stopped loop went on playing";
        worker.detach();
    }
}

TEST_F(SignalSoundTest, DriverRingsOnTheSinkUntilTheCallIsTaken)
{
    SetSignalSoundOutput({});  // the sink, not the fixture's recorder
    configure();
    ASSERT_TRUE(make());
    QFile::remove(output);
    incoming(1, QStringLiteral("sip:bob@x"));
    const QByteArray ring = samplesOf(BuiltInSignalSound(TSigType::SigRing));
    ASSERT_TRUE(PumpUntil([&] { return written().size() >= ring.size(); }, 3000));
    EXPECT_TRUE(written().startsWith(ring));
    ASSERT_TRUE(act(QStringLiteral("<action>takecall</action>")));
    const qsizetype after = written().size();
    PumpUntil([] { return false; }, 100);
    EXPECT_EQ(written().size(), after);
}

} // namespace
