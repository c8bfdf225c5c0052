#pragma once
// The difference-configuration editor's windows under test: dialogs are
// recorded instead of shown, and machine-bound values use a fixed machine.
#include "core/common/machinebound.h"
#include "support/testsupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace korvel::test {

class PreforaFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        qputenv("KORVEL_DIALOG_LOG", m_log.file("dialogs.log").toUtf8());
        SetMachinePropertyProvider([] { return QStringLiteral("1A2B3C4D"); });
    }
    void TearDown() override
    {
        qunsetenv("KORVEL_DIALOG_LOG");
        qunsetenv("KORVEL_DIALOG_ANSWER");
        SetMachinePropertyProvider({});
    }
    // Every dialog recorded so far.
    QByteArray dialogs() const
    {
        QFile f(m_log.file("dialogs.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    ScratchDir m_log;
    ScratchDir m_dir;
};

} // namespace korvel::test
