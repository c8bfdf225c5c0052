#pragma once
// Kamailio with Bob registered at it, and the real program to run against
// them with its sounds going nowhere.
#include "main/korvelprocess.h"
#include "tests/voipsupport/farend.h"

namespace korvel::test {

class SipKorvelTest : public KamailioTest
{
protected:
    void SetUp() override
    {
        KamailioTest::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        ASSERT_TRUE(bob.registerAt(server));
    }

    // Runs the program on `config`.
    void startOn(const QByteArray &config, const QStringList &args = {})
    {
        const QString file = dir.write(QStringLiteral("sip.qcfg"), config);
        korvel.setEnvironment(QStringLiteral("KORVEL_AUDIO_DEVICE"), QStringLiteral("null"));
        korvel.start(QStringList{QStringLiteral("-c") + file} + args);
    }

    Party bob{QStringLiteral("bob")};
    ScratchDir dir;
    Korvel korvel{dir};
};

} // namespace korvel::test
