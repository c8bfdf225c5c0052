// The fire actions of a switch (press, fire, release), the moves of the
// highlight, pause, error lists, the claim of the command's errors, the
// auto-pause countdown, and the program's own scanning driving a fire.
#include "main/firefixture.h"

#include "core/common/waits.h"
#include "core/config/confignodes.h"
#include "core/main/startup/progoptions.h"

#include <set>

using namespace korvel;
using namespace korvel::test;

namespace {

// Listed in the order in which one full press, fire and release runs them: the first four belong
// to the press, the next three to the fire, the last four to the release. The three error lists
// are not here because reactionLists adds them to every set.
const QByteArrayList kEveryList = {"ondownenter", "onfiredownenter", "firedown", "onfiredownexit",
                                   "onfireenter", "fire", "onfireexit", "onfireupenter",
                                   "fireup", "onfireupexit", "onupexit"};

// The recording lists of an object or entry: each records its name; the
// lists in `failing` record and fail. The error lists record their reason,
// `ondownenter` the %fireenable% it was given.
QByteArray reactionLists(const QByteArrayList &lists, const QByteArrayList &failing = {})
{
    // A name in `failing` takes effect only if it is also in `lists` or is one of the three error
    // lists. With lists {"fire", "onfireenter"} and failing {"onfireenter", "onerrorenter"}, the
    // fire list succeeds and the other two record their text and then fail.
    QByteArray out;
    for (const QByteArray &list : lists) {
        QByteArray text = list;
        if (list == "ondownenter")
            text += " %fireenable%";
        out += failing.contains(list) ? failList(list, text) : recordList(list, text);
    }
    // Added for every caller, so an error that a test does not expect shows up as extra records
    // instead of passing unseen.
    for (const QByteArray &list : {QByteArray("onerrorenter"), QByteArray("onerror"), QByteArray("onerrorexit")})
        out += failing.contains(list) ? failList(list, list + " %reason%")
                                      : recordList(list, list + " %reason%");
    return out;
}

// Entry e1 on object `o1`, the highlight's start; e2 on o2 beside it.
QByteArray oneObjectConfiguration(const QByteArray &objectExtra, const QByteArray &entryExtra = {},
                                  const QByteArray &menuExtra = {})
{
    // `objectExtra` goes into o1 and `entryExtra` into e1, so a test can give the object and its
    // entry competing lists. `menuExtra` lands directly under the menu, which is where the pause
    // tests put their lists.
    return menuConfiguration(menuObject("o1", 100, 100, 100, 100, objectExtra) + menuObject("o2", 300, 100),
                             "<menu id=\"m\"><start>e1</start>" + menuExtra
                                 + objectEntry("e1", "o1", "<next>e2</next>" + entryExtra)
                                 + objectEntry("e2", "o2") + "</menu>",
                             "m");
}

// The helper reads whatever `form` points to at the time of the call, so it stays right when a
// case replaces the form with a new one.
class FireActionsTest : public FireFormTest
{
protected:
    bool entered() const { return form->Entered(); }
};

} // namespace

// The fire state opens with the first action that has fire work to do. It stays open past that
// action only while something is left for the release: with every list it lasts from press to
// release, with a fire list alone it opens and closes inside the fire.
TEST_F(FireActionsTest, PressFireAndReleaseRunTheListsInOrderAsOneFire)
{
    // The same lists can run in different actions' fire states, so the three records are kept
    // apart. A joined record would not show in which action "fire:enter" or "fire:exit" came.
    struct Case
    {
        const char *what;
        QByteArrayList lists;       // of the object
        QByteArray objectExtra;
        QByteArray entryExtra;
        QStringList down, fire, up;  // records of the three actions
        // The result of the fire alone; the press and the release must succeed in every case. It
        // is false where neither a press list nor a fire list exists, and true where fire-enable
        // holds the fire back.
        bool fireResult;
        bool enteredAfterDown;
    };
    // In the press-only case the state opens twice: the press opens and closes it around
    // "firedown", then the fire opens it again and the release closes it. In the last case the
    // entry's own fire list is disabled, and the object's enabled one does not step in for it.
    const std::vector<Case> cases = {
        {"every list", kEveryList, {}, {},
         {"ondownenter True", "fire:enter", "onfiredownenter", "firedown", "onfiredownexit"},
         {"onfireenter", "fire", "onfireexit"},
         {"onfireupenter", "fireup", "onfireupexit", "onupexit", "fire:exit"}, true, true},
        {"fire list only", {"ondownenter", "fire", "onupexit"}, {}, {},
         {"ondownenter True"}, {"fire:enter", "fire", "fire:exit"}, {"onupexit"}, true, false},
        {"press lists only", {"ondownenter", "firedown", "onupexit"}, {}, {},
         {"ondownenter True", "fire:enter", "firedown", "fire:exit"}, {"fire:enter"},
         {"onupexit", "fire:exit"}, true, false},
        {"release lists only", {"fireup", "onupexit"}, {}, {},
         {}, {"fire:enter"}, {"fireup", "onupexit", "fire:exit"}, false, false},
        // Nothing to fire: the fire state that the fire takes ends with the
        // release, so that the scanning and the next fire are not held.
        {"no list at all", {}, {}, {}, {}, {"fire:enter"}, {"fire:exit"}, false, false},
        {"object not fire-enabled", kEveryList, "<fireenable>False</fireenable>", {},
         {"ondownenter False"}, {}, {"onupexit"}, true, false},
        {"entry's own fire list first", {"fire"}, {}, recordList("fire", "entry fire"),
         {}, {"fire:enter", "entry fire", "fire:exit"}, {}, true, false},
        {"entry's fire-enable decides its own list", {"fire"}, {},
         recordList("fire", "entry fire") + "<fireenable>False</fireenable>", {}, {}, {}, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        form = std::make_unique<TRunboarderMain>();
        launch(oneObjectConfiguration(reactionLists(c.lists) + c.objectExtra, c.entryExtra));
        // An entry that may not fire cannot be reached by moves: put there.
        ASSERT_TRUE(form->FrameEntry(FindEntryById(nodes().CurrentMenu, QStringLiteral("e1"))));
        // Drops what the launch and the placing of the highlight recorded, so that the press is
        // compared with its own records only.
        takeRecord();

        EXPECT_TRUE(act("executedown", {}));
        EXPECT_EQ(takeRecord(), c.down);
        // Holds in every case, even for an object that is not fire-enabled: the press is
        // remembered whether or not it ran a list.
        EXPECT_EQ(downObjectId(), "o1");
        EXPECT_EQ(entered(), c.enteredAfterDown);

        EXPECT_EQ(act("execute", {}), c.fireResult);
        EXPECT_EQ(takeRecord(), c.fire);
        EXPECT_EQ(downObjectId(), "o1") << "the fire leaves the pressed object";

        EXPECT_TRUE(act("executeup", {}));
        EXPECT_EQ(takeRecord(), c.up);
        EXPECT_FALSE(entered());
        // The release must forget the pressed object, or a later fire would still find a press to
        // work on.
        EXPECT_FALSE(nodes().DownObject);
    }
}

// Each failing list gets its own round of error lists. A failure in the lists around the fire
// therefore gives two rounds, first with that list's name as reason and then with the action's,
// while a failure of the fire list itself gives one.
TEST_F(FireActionsTest, FailuresRunTheErrorListsWithTheReasonOfEachRun)
{
    // Neither "fire" nor "onfireexit" appears here although the case defines both: once
    // onfireenter fails, the rest of the fire is skipped.
    const QStringList twiceForFireEnter = {
        "onfireenter", "onerrorenter onfireenter", "onerror onfireenter", "onerrorexit onfireenter",
        "onerrorenter execute", "onerror execute", "onerrorexit execute"};
    struct Case
    {
        const char *what;
        QByteArrayList lists;
        QByteArrayList failing;
        const char *action;
        QStringList record;  // after "fire:enter" when the action enters the fire state
    };
    // Where onerrorenter itself fails, onerror and onerrorexit are left out of that round, yet the
    // second round for "execute" still starts and stops at the same place.
    const std::vector<Case> cases = {
        {"onfireenter fails", {"fire", "onfireenter", "onfireexit"}, {"onfireenter"}, "execute",
         twiceForFireEnter},
        {"the fire list fails", {"fire", "onfireenter", "onfireexit"}, {"fire"}, "execute",
         {"onfireenter", "fire", "onerrorenter execute", "onerror execute", "onerrorexit execute"}},
        {"onfireexit fails", {"fire", "onfireexit"}, {"onfireexit"}, "execute",
         {"fire", "onfireexit", "onerrorenter onfireexit", "onerror onfireexit", "onerrorexit onfireexit",
          "onerrorenter execute", "onerror execute", "onerrorexit execute"}},
        {"a failing error list ends the chain", {"fire", "onfireenter"}, {"onfireenter", "onerrorenter"},
         "execute", {"onfireenter", "onerrorenter onfireenter", "onerrorenter execute"}},
        {"the press list fails", {"firedown"}, {"firedown"}, "executedown",
         {"firedown", "onerrorenter executedown", "onerror executedown", "onerrorexit executedown"}},
        {"ondownenter fails: only the error lists of the press follow", {"ondownenter", "firedown"},
         {"ondownenter"}, "executedown",
         {"onerrorenter executedown", "onerror executedown", "onerrorexit executedown"}},
        {"the release list fails", {"fireup", "onupexit"}, {"fireup"}, "executeup",
         {"fireup", "onerrorenter executeup", "onerror executeup", "onerrorexit executeup"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        form = std::make_unique<TRunboarderMain>();
        launch(oneObjectConfiguration(reactionLists(c.lists, c.failing)));
        const QByteArray action(c.action);
        // A fire needs a press before it, and the release is tested after a whole press and fire.
        // The results of these preparing actions are not checked.
        if (action != "executedown") {
            act("executedown", {});
            if (action == "executeup")
                act("execute", {});
            takeRecord();
        }
        // Taken after the preparation, so that status lines written by the preparing actions are
        // not counted for the action under test.
        const qsizetype mark = statusLines().size();
        EXPECT_FALSE(act(action, {}));
        QStringList record = takeRecord();
        // The failing ondownenter ran its own error lists before the fire state began.
        if (c.failing.contains("ondownenter")) {
            EXPECT_EQ(record.mid(0, 4), (QStringList{"ondownenter True", "onerrorenter ondownenter",
                                                     "onerror ondownenter", "onerrorexit ondownenter"}));
            // Cuts off the first round, whose reason is the list's name. What remains is the round
            // for "executedown", which the case's record holds; "firedown" must not be in it.
            record = record.mid(4);
        }
        // Every "fire:exit" is removed wherever it stands, so this test says nothing about when
        // the fire state ends.
        record.removeAll(QStringLiteral("fire:exit"));
        // value(0) gives an empty string for an empty list, so a missing record ends in a failed
        // comparison below and not in an access out of range.
        if (record.value(0) == QLatin1String("fire:enter"))
            record.removeFirst();
        EXPECT_EQ(record, c.record);
        // Exactly one status line per failed action, also where the error lists ran twice.
        EXPECT_EQ(statusLines().mid(mark).filter(QStringLiteral("INT: ERR ACT")),
                  QStringList{QStringLiteral(" INT: ERR ACT \"%1\"").arg(QLatin1String(c.action))});
    }
}

// A fire with no pressed object counts as success and runs nothing. This covers both ways to get
// there: no press at all, and a press whose object was dropped by "deletedowninfo".
TEST_F(FireActionsTest, FireWithoutAPressDoesNothing)
{
    launch(oneObjectConfiguration(reactionLists(kEveryList)));
    EXPECT_TRUE(act("execute", {}));
    EXPECT_EQ(takeRecord(), QStringList());
    act("executedown", {});
    EXPECT_TRUE(act("deletedowninfo", {}));
    takeRecord();
    EXPECT_TRUE(act("execute", {}));
    EXPECT_EQ(takeRecord(), QStringList());
}

// Two separate flags hold a fire back. PauseMode does so during the pause; IntPauseMode takes over
// when the pause ends in the middle of a fire and lasts until the release.
TEST_F(FireActionsTest, PauseSwallowsTheFireAndTheWakingCycle)
{
    const QByteArray pauseLists = recordList("onpauseexit", "pauseexit %reason%");
    launch(oneObjectConfiguration(reactionLists(kEveryList), {}, pauseLists));

    // A fire while the interface rests, and the release after it.
    act("executedown", {});
    ASSERT_TRUE(entered());
    ASSERT_TRUE(form->SetPauseMode(true, QStringLiteral("test")));
    takeRecord();
    EXPECT_TRUE(act("execute", {}));
    EXPECT_EQ(takeRecord(), QStringList());
    // The release runs none of its own lists here, not even onupexit, but it must still close the
    // fire state that the press opened before the pause.
    EXPECT_TRUE(act("executeup", {}));
    EXPECT_EQ(takeRecord(), QStringList{"fire:exit"});
    EXPECT_FALSE(entered());

    // Pause ends while a fire is in progress: the rest of that cycle is
    // swallowed, the next cycle runs.
    act("deletedowninfo", {});
    // The pause has to end before the next press, because a press during a pause only ends it and
    // leaves no pressed object. No fire is in progress at this point, so the press that follows
    // runs normally.
    form->SetPauseMode(false, QStringLiteral("test"));
    act("executedown", {});
    ASSERT_TRUE(entered());
    // Switching the pause on and off while the fire state is open is what sets IntPauseMode.
    form->SetPauseMode(true, QStringLiteral("test"));
    form->SetPauseMode(false, QStringLiteral("test"));
    EXPECT_TRUE(form->ProgOptions->IntPauseMode);
    EXPECT_EQ(statusLines().last(), "Pause: 0|-1");
    takeRecord();
    EXPECT_TRUE(act("execute", {}));
    EXPECT_TRUE(act("executeup", {}));
    EXPECT_EQ(takeRecord(), QStringList{"fire:exit"});
    // The release clears the flag. Were it left set, the following press, fire and release would
    // be swallowed too.
    EXPECT_FALSE(form->ProgOptions->IntPauseMode);
    EXPECT_FALSE(entered());
    act("executedown", {});
    act("execute", {});
    act("executeup", {});
    // contains() compares whole records, so "fire:enter" alone would not satisfy this: the fire
    // list itself must have run.
    EXPECT_TRUE(takeRecord().contains("fire"));
}

// These commands wake the interface and are used up by it. "execute" differs: during a pause it is
// swallowed and the pause goes on.
TEST_F(FireActionsTest, ActionsOfTheUserEndThePauseAndDoNothingElse)
{
    const QByteArray pauseLists = recordList("onpauseexit", "pauseexit %reason%");
    // Makes an unwanted move visible: a move that ran would record "onexit e1", one that failed
    // "onmoverr e1".
    const QByteArray entryLists = recordList("onexit", "onexit e1") + recordList("onmoverr", "onmoverr e1");
    for (const char *command : {"moverel", "executedown", "movepos", "touchdown"}) {
        SCOPED_TRACE(command);
        form = std::make_unique<TRunboarderMain>();
        launch(oneObjectConfiguration(reactionLists(kEveryList), entryLists, pauseLists));
        form->SetPauseMode(true, QStringLiteral("test"));
        takeRecord();
        // Every command gets the same data. It matters for "moverel", which without the pause
        // would go from e1 to e2.
        EXPECT_TRUE(act(command, "<data>next</data>"));
        EXPECT_EQ(takeRecord(), (QStringList{"pauseexit user", "pausemode:False"}));
        EXPECT_FALSE(form->ProgOptions->PauseMode);
        EXPECT_EQ(currentEntryId(), "e1");
        EXPECT_FALSE(nodes().DownObject);
    }
}

TEST_F(FireActionsTest, ReleaseEndsTheFireStateSoScanningAndTheNextFireGoOn)
{
    // An object with a press list only: the fire finds nothing to fire.
    launch(oneObjectConfiguration(reactionLists({"firedown"}),
                                  {}, {}));
    // The form scans by itself here. The interval of a minute is far longer than the test, so the
    // timer does not move the highlight and only its running state is looked at.
    form->IntCyclera = true;
    form->tCyclera.setInterval(60000);
    form->tCyclera.start();
    act("executedown", {});
    act("execute", {});
    EXPECT_FALSE(form->tCyclera.isActive()) << "the scanning rests during the fire";
    act("executeup", {});
    EXPECT_FALSE(form->Entered());
    // The release starts the scanning again, although the fire found no list to run. If the state
    // stayed open, the highlight would stand still from here on.
    EXPECT_TRUE(form->tCyclera.isActive());

    // A pause and its end do not take the next fire for the rest of a cycle.
    form->SetPauseMode(true, QStringLiteral("test"));
    // The fire state is closed, so unlike a pause that ends in the middle of a fire, this one must
    // not set IntPauseMode.
    form->SetPauseMode(false, QStringLiteral("test"));
    EXPECT_FALSE(form->ProgOptions->IntPauseMode);
    EXPECT_TRUE(act("executedown", {}));
    takeRecord();
    act("execute", {});
    // A swallowed fire would record nothing, so "fire:enter" is the proof that this one was let
    // through.
    EXPECT_EQ(takeRecord(), QStringList{"fire:enter"});
}

// The release works on the entry that carries the highlight now, not on the one that was pressed.
// The fire state belongs to neither and must end in both situations.
TEST_F(FireActionsTest, ReleaseAwayFromThePressedEntryEndsTheFireState)
{
    // The "fireup" list keeps the fire state open after the press, which the test needs. It must
    // not run on release, since the highlight has left o1 by then.
    const QByteArray configuration = menuConfiguration(
        menuObject("o1", 0, 0, 100, 100, reactionLists({"firedown", "fire", "fireup"})) + menuObject("o2", 200, 0),
        "<menu id=\"m\"><start>e1</start>" + objectEntry("e1", "o1")
            + "<entry type=\"group\" id=\"g\">" + recordList("onupexit", "onupexit g") + objectEntry("g1", "o2")
            + "</entry></menu>",
        "m");
    launch(configuration);
    // The highlight moved to a group between press and release.
    act("executedown", {});
    ASSERT_TRUE(entered());
    ASSERT_TRUE(act("moveabs", "<data>g</data>"));
    takeRecord();
    EXPECT_TRUE(act("executeup", {}));
    EXPECT_EQ(takeRecord(), (QStringList{"onupexit g", "fire:exit"}));

    // No entry carries the highlight.
    ASSERT_TRUE(act("moveabs", "<data>e1</data>"));
    act("executedown", {});
    ASSERT_TRUE(entered());
    // A null node stands for a menu without a highlight. The release then fails, but only after or
    // besides closing the fire state.
    nodes().CurrentEntry = xml::Node();
    EXPECT_FALSE(act("executeup", {}));
    EXPECT_FALSE(entered());
}

// Covers moves by link and moves by id, with the lists they run, the highlight they leave and the
// error line a failed one writes.
TEST_F(FireActionsTest, MovesFollowTheLinksAndRunExitAndEnterLists)
{
    // Gives an entry all three move lists, each recording the entry's id, so the record shows
    // which entry a list was taken from.
    const auto entry = [](const char *id, const char *ref, const QByteArray &links) {
        const QByteArray name(id);
        return objectEntry(name, ref,
                           links + recordList("onexit", "onexit " + name) + recordList("onenter", "onenter " + name)
                               + recordList("onmoverr", "onmoverr " + name));
    };
    // The object of e3 may not be fired, so moves pass over e3 along its own next link: from e2,
    // "next" leads to e3 and on to e4. No link leads to e5; it is there for its failing exit list.
    const QByteArray configuration = menuConfiguration(
        menuObject("o1", 0, 0) + menuObject("o2", 200, 0) + menuObject("o3", 400, 0, 100, 100,
                                                                         "<fireenable>False</fireenable>")
            + menuObject("o4", 600, 0),
        "<menu id=\"m\"><start>e1</start>" + entry("e1", "o1", "<next>e2</next><right>e2</right>")
            + entry("e2", "o2", "<next>e3</next>") + entry("e3", "o3", "<next>e4</next>")
            + entry("e4", "o4", "<right>e1</right>")
            + objectEntry("e5", "o2", failList("onexit", "onexit e5") + "<next>e1</next>") + "</menu>",
        "m");
    struct Case
    {
        const char *from;
        QByteArray action;
        QByteArray data;
        bool result;
        QStringList record;
        const char *after;
    };
    // A missing link is treated in two ways: "next" from e4 succeeds and does nothing, while
    // "left" from e1 fails and runs onmoverr. An absolute move to an unknown or empty id fails
    // without onmoverr. "0" leads to e1, the start entry.
    const std::vector<Case> cases = {
        {"e1", "moverel", "next", true, {"onexit e1", "entryfocused:e2", "onenter e2"}, "e2"},
        {"e2", "moverel", "next", true, {"onexit e2", "entryfocused:e4", "onenter e4"}, "e4"},
        {"e4", "moverel", "next", true, {}, "e4"},
        {"e1", "moverel", "left", false, {"onmoverr e1"}, "e1"},
        {"e4", "moverel", "right", true, {"onexit e4", "entryfocused:e1*", "onenter e1"}, "e1"},
        {"e4", "moveabs", "0", true, {"onexit e4", "entryfocused:e1*", "onenter e1"}, "e1"},
        {"e1", "moveabs", "e2", true, {"onexit e1", "entryfocused:e2", "onenter e2"}, "e2"},
        {"e1", "moveabs", "e3", true, {"onexit e1", "entryfocused:e4", "onenter e4"}, "e4"},
        {"e1", "moveabs", "nosuch", false, {}, "e1"},
        {"e1", "moveabs", "", false, {}, "e1"},
        // A failed exit list keeps the highlight; the move is still announced.
        {"e5", "moverel", "next", false, {"onexit e5", "entryfocused:e1*"}, "e5"},
    };
    launch(configuration);
    for (const Case &c : cases) {
        SCOPED_TRACE((c.action + ' ' + c.data + " from " + c.from).toStdString());
        // Every case sets its own starting entry, so the cases do not depend on where the one
        // before left the highlight.
        ASSERT_TRUE(form->FrameEntry(FindEntryById(nodes().CurrentMenu, QString::fromLatin1(c.from))));
        takeRecord();
        const qsizetype mark = statusLines().size();
        EXPECT_EQ(act(c.action, "<data>" + c.data + "</data>"), c.result);
        EXPECT_EQ(takeRecord(), c.record);
        EXPECT_EQ(currentEntryId(), c.after);
        // One error line for a failed move and none for a successful one, including the "next"
        // that found no link.
        EXPECT_EQ(statusLines().mid(mark).filter(QStringLiteral("INT: ERR ACT")).size(), c.result ? 0 : 1);
    }
}

// A group needs no press before its fire. Without a fire list of its own the fire moves the
// highlight to the group's start entry; with one it fires the group and the highlight stays.
TEST_F(FireActionsTest, EnteringAGroupMovesIntoItAndRunsTheGroupsOwnLists)
{
    const auto groupLists = [](const QByteArray &name) {
        QByteArray out;
        for (const char *list : {"onexit", "onfireenter", "onfireexit", "onenter", "ondownenter", "onupexit"})
            out += recordList(list, QByteArray(list) + ' ' + name);
        return out;
    };
    // The same members go into all four groups, so the ids g1 and g2 are not unique in this menu.
    const QByteArray members = objectEntry("g1", "o1") + objectEntry("g2", "o2", recordList("onenter", "onenter g2"));
    const QByteArray configuration = menuConfiguration(
        menuObject("o1", 0, 0) + menuObject("o2", 200, 0),
        "<menu id=\"m\"><start>g2</start>"
        "<entry type=\"group\" id=\"g\"><start>g2</start>" + groupLists("g") + members + "</entry>"
        "<entry type=\"group\" id=\"f\">" + groupLists("f") + recordList("fire", "fire f") + members + "</entry>"
        "<entry type=\"group\" id=\"off\"><start>g2</start><fireenable>False</fireenable>" + members + "</entry>"
        "<entry type=\"group\" id=\"nostart\">" + members + "</entry></menu>",
        "m");
    launch(configuration);
    // An ASSERT needs a function without a result, and on failure it leaves only this lambda; the
    // test itself goes on.
    const auto focus = [&](const char *id) {
        ASSERT_TRUE(form->FrameEntry(xml::ChildByAttribute(nodes().CurrentMenu, "entry", "id", QString::fromLatin1(id))));
        takeRecord();
    };

    focus("g");
    EXPECT_TRUE(act("execute", {}));
    // The enter list is the group's: "onenter g2" is missing although g2 has such a list. No
    // "fire:enter" appears either, because moving into a group opens no fire state.
    EXPECT_EQ(takeRecord(), (QStringList{"onexit g", "onfireenter g", "onfireexit g", "entryfocused:g2*", "onenter g"}));
    EXPECT_EQ(currentEntryId(), "g2");
    EXPECT_FALSE(form->Entered());

    focus("f");
    EXPECT_TRUE(act("execute", {}));
    EXPECT_EQ(takeRecord(), (QStringList{"fire:enter", "onfireenter f", "fire f", "onfireexit f", "fire:exit"}));
    EXPECT_EQ(currentEntryId(), "f");
    EXPECT_TRUE(act("executedown", {}));
    EXPECT_TRUE(act("executeup", {}));
    // Press and release on a group run only its ondownenter and onupexit and open no fire state.
    EXPECT_EQ(takeRecord(), (QStringList{"ondownenter f", "onupexit f"}));

    focus("off");
    // A group that may not fire counts as success and does nothing, whereas the group without a
    // start entry makes the fire fail.
    EXPECT_TRUE(act("execute", {}));
    EXPECT_EQ(takeRecord(), QStringList());
    focus("nostart");
    EXPECT_FALSE(act("execute", {}));
    EXPECT_EQ(currentEntryId(), "nostart");
}

TEST_F(FireActionsTest, NavigationClaimsItsErrorsAlsoOnTheReplacedCopy)
{
    // Contains %reason%, which is itself a placeholder. The command that must run without
    // replacement therefore has a list of its own with plain text.
    const QByteArray general = recordList("onerror", "general %reason%");
    // Supplies the value for %dir%. Both "left" and "up" have no link on e1, so both moves fail
    // and run the entry's onmoverr.
    launch(menuConfiguration(menuObject("o1", 0, 0),
                             "<menu id=\"m\"><start>e1</start>"
                                 + objectEntry("e1", "o1", recordList("onmoverr", "onmoverr e1")) + "</menu>",
                             "m")
               .replace("</configuration>", "<fromto><dir>left</dir></fromto></configuration>"));
    // With a placeholder the engine runs a copy with the variables replaced.
    push("<command type=\"internal\"><action>moverel</action><data>%dir%</data>" + general + "</command>");
    // Without one it runs the queued command itself.
    push("<command type=\"internal\"><action>moverel</action><data>up</data>"
         + recordList("onerror", "general") + "</command>");
    // The counterpart: no navigation claims this error, so the command's own onerror runs. It
    // shows that the silence of the two before is due to the claim and not to a broken list.
    push("<command type=\"internal\"><action>nosuchaction</action>" + general + "</command>");
    // Queued last so that the loop ends after the three commands have been worked.
    push(internalAction("shutdown"));
    ASSERT_TRUE(runLoop());
    // A lost claim would show as an additional "general" record behind one of the moves.
    EXPECT_EQ(menuRecord(), (QStringList{"onmoverr e1", "onmoverr e1", "general unknown"}));
}

// The countdown follows the action asked for, not its success: "moveabs" gets "next" here, which
// is no entry's id, and must restart it all the same.
TEST_F(FireActionsTest, UserActionsRestartTheAutoPauseCountdown)
{
    launch(oneObjectConfiguration(reactionLists({"fire"})));
    // An hour, so the countdown cannot run out and pause the form during the test.
    form->tAutoPause.setInterval(3600000);
    // "movepos" ends a pause as the other user actions do, yet it does not restart the countdown.
    const std::vector<std::pair<const char *, bool>> cases = {
        {"moverel", true}, {"moveabs", true}, {"executedown", true}, {"execute", true},
        {"executeup", true}, {"touchdown", true}, {"touch", true}, {"touchup", true},
        {"movepos", false}, {"deletedowninfo", false}, {"docurrentalt", false},
    };
    for (const auto &[action, restarts] : cases) {
        SCOPED_TRACE(action);
        // Stopped before each action, so a running timer can only come from the action under test.
        form->tAutoPause.stop();
        act(action, "<data>next</data>");
        EXPECT_EQ(form->tAutoPause.isActive(), restarts);
    }
}

TEST_F(FireActionsTest, OwnScanningWalksTheMenuAndAFireWorksItsEntry)
{
    QByteArray entries;
    for (int i = 1; i <= 3; ++i) {
        const QByteArray id = QByteArray::number(i);
        // The next links form a ring: i % 3 + 1 gives 2, 3 and 1 for i = 1, 2 and 3, so the
        // scanning never reaches an end.
        entries += objectEntry("e" + id, "o" + id, "<next>e" + QByteArray::number(i % 3 + 1) + "</next>");
    }
    launch(menuConfiguration(menuObject("o1", 0, 0) + menuObject("o2", 200, 0, 100, 100, recordList("fire", "fired"))
                                 + menuObject("o3", 400, 0),
                             "<menu id=\"m\"><start>e1</start>" + entries + "</menu>", "m"));
    bool pressed = false;
    bool fired = false;
    // The hook refers to locals of this test and must not be called once the test has returned.
    FireRecorder::onBroadcast() = [&](const QString &message, xml::Node data) {
        if (message == QLatin1String("fire")) {
            // Notes the timer's state right behind each "fire:enter" and "fire:exit", so that the
            // record shows the scanning stopped within the fire and running after it.
            menuRecord() << (form->tCyclera.isActive() ? QStringLiteral("scanning") : QStringLiteral("resting"));
            fired = fired || xml::Text(data) == QLatin1String("exit");
            return;
        }
        if (message != QLatin1String("entryfocused"))
            return;
        // The user presses the switch when the highlight reaches e2.
        if (!pressed && xml::ReadString(data, "id") == QLatin1String("e2")) {
            // Set before the actions are queued, so that a further pass over e2 does not press
            // again.
            pressed = true;
            for (const char *action : {"executedown", "execute", "executeup"})
                push(internalAction(action));
        } else if (fired) {
            // Reached with the first highlight after the fire has ended. Waiting for it before
            // shutting down proves that the scanning really moved on.
            fired = false;
            push(internalAction("shutdown"));
        }
    };
    form->IntCyclera = true;
    form->tCyclera.setInterval(20);
    form->tCyclera.start();
    ASSERT_TRUE(runLoop());

    const QStringList record = menuRecord();
    const qsizetype enter = record.indexOf(QStringLiteral("fire:enter"));
    // indexOf gives -1 when no fire came, and the comparison below starts one record earlier, so
    // the index must be at least 1.
    ASSERT_GE(enter, 1) << record.join(", ").toStdString();
    EXPECT_EQ(record.mid(enter - 1, 6), (QStringList{"entryfocused:e2", "fire:enter", "resting", "fired",
                                                     "fire:exit", "scanning"}));
    EXPECT_EQ(record.count(QStringLiteral("fire:enter")), 1);
    EXPECT_EQ(record.count(QStringLiteral("fire:exit")), 1);
    // Counted from "fire:enter": resting, fired, "fire:exit" and scanning take the places 1 to 4,
    // so place 5 is the next highlight.
    EXPECT_EQ(record.value(enter + 5), "entryfocused:e3") << "the scanning goes on after the fire";
}
