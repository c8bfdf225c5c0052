// The voice lister through its voice seam: sorting, selection, copying to
// the clipboard by button and by Enter, and the empty and failing cases.
#include "tools/vocamira/slmainwin.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include "tools/toolstest.h"

using namespace korvel::vocamira;

namespace {

struct ListCase
{
    const char *name;
    std::optional<QStringList> voices;
    QStringList shown;
    bool enabled;
};

class VocamiraList : public ::testing::TestWithParam<ListCase>
{
};

TEST_P(VocamiraList, FillsSortsSelectsAndCopies)
{
    const ListCase &c = GetParam();
    QGuiApplication::clipboard()->setText("before");
    TSLMainWin window([&] { return c.voices; });
    window.FillVoiceList();

    EXPECT_EQ(korvel::test::listLines(window.lbVoices), c.shown);
    EXPECT_EQ(window.lbVoices->isEnabled(), c.enabled);
    EXPECT_EQ(window.btnCopy->isEnabled(), c.enabled);
    EXPECT_EQ(window.lbVoices->currentRow(), c.enabled ? 0 : -1);

    window.btnCopy->click();
    window.btnCopyClick();   // even called directly, a disabled list copies nothing
    EXPECT_EQ(QGuiApplication::clipboard()->text(), c.enabled ? c.shown.first() : QString("before"));
}

INSTANTIATE_TEST_SUITE_P(
    Table, VocamiraList,
    ::testing::Values(
        ListCase{"sorted", QStringList{"Mbrola de4", "english", "Afrikaans", "German"},
                 {"Afrikaans", "english", "German", "Mbrola de4"}, true},
        ListCase{"none", QStringList{}, {}, false},
        ListCase{"failing", std::nullopt, {"ERROR: Unable to enumerate voices"}, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(VocamiraWindow, EnterCopiesTheSelectedName)
{
    QGuiApplication::clipboard()->setText("before");
    TSLMainWin window([] { return std::optional<QStringList>({"b voice", "a voice"}); });
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QTest::qWait(50);   // the list is filled once the window is up
    window.lbVoices->setFocus();
    window.lbVoices->setCurrentRow(1);
    QTest::keyClick(&window, Qt::Key_Return);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "b voice");
}

TEST(VocamiraWindow, InstalledVoicesComeSorted)
{
    const std::optional<QStringList> names = InstalledVoiceNames();
    if (!names || names->isEmpty())
        GTEST_SKIP() << "no speech engine voices on this machine";
    TSLMainWin window;
    window.FillVoiceList();
    QStringList sorted = *names;
    std::sort(sorted.begin(), sorted.end(),
              [](const QString &a, const QString &b) { return QString::compare(a, b, Qt::CaseInsensitive) < 0; });
    EXPECT_EQ(korvel::test::listLines(window.lbVoices), sorted);
}

} // namespace
