// The pointer actions (movepos, touchdown, touch, touchup) on a client area
// of 1000 x 1000 pixels, and docurrentalt with the alternative text of the
// focused entry.
#include "main/firefixture.h"

#include "core/config/confignodes.h"

using namespace korvel;
using namespace korvel::test;

namespace {

// Builds one record list per name. `ondownenter` also records %fireenable%, so a touch on `every`
// gives "ondownenter True" and one on `off` gives "ondownenter False".
QByteArray lists(const QByteArrayList &names)
{
    QByteArray out;
    for (const QByteArray &name : names)
        out += recordList(name, name == "ondownenter" ? name + " %fireenable%" : name);
    return out;
}

// The focus lists of an entry; `onenter` also shows whether the command's
// own variable %cmdvar% reached it.
QByteArray focusLists(const QByteArray &id)
{
    // The tests expect the name to stay unreplaced, as in "onenter eL %cmdvar%". A record of
    // "onenter eL mine" would mean that the pair set in SetUp had got through to the focus list.
    return recordList("onexit", "onexit " + id) + recordList("onenter", "onenter " + id + " %cmdvar%")
           + recordList("onmoverr", "onmoverr " + id);
}

// The points in the tests depend on this layout: (200, 200) lies on `every`, (700, 200) on
// `plain`, (200, 700) on `off`, and (700, 700) only on `bg`, which covers the whole area. Moving
// or resizing an object changes which case a point stands for.
QByteArray touchConfiguration()
{
    // The names stand in the order in which they are expected to run: the first four on touchdown,
    // the next three on touch, the last four on touchup.
    const QByteArray every = lists({"ondownenter", "onfiredownenter", "firedown", "onfiredownexit", "onfireenter",
                                    "fire", "onfireexit", "onfireupenter", "fireup", "onfireupexit", "onupexit"});
    // `off` has `fire` and `fireup` lists although it may not fire; their absence from the record
    // is what shows that they were held back, while `ondownenter` and `onupexit` still run.
    const QByteArray objects =
        menuObject("bg", 0, 0, 1000, 1000, "<background>True</background>")
        + menuObject("every", 0, 0, 400, 400, every) + menuObject("plain", 500, 0, 400, 400)
        + menuObject("off", 0, 500, 400, 400,
                     lists({"ondownenter", "fire", "fireup", "onupexit"}) + "<fireenable>False</fireenable>");
    // Each entry names itself in its lists, so a record tells whose list ran. The background's
    // entry has an `onmoverr` list too: a touch on bare background must record "onmoverr eL", the
    // current entry, and not "onmoverr eB".
    return menuConfiguration(objects,
                             "<menu id=\"m\"><start>eP</start>" + objectEntry("eB", "bg", focusLists("eB"))
                                 + objectEntry("eL", "every", focusLists("eL"))
                                 + objectEntry("eP", "plain", focusLists("eP"))
                                 + objectEntry("eO", "off", focusLists("eO")) + "</menu>",
                             "m");
}

class TouchActionsTest : public FireFormTest
{
protected:
    void SetUp() override
    {
        FireFormTest::SetUp();
        launch(touchConfiguration());
        from = QStringList{QStringLiteral("%cmdvar%")};
        to = QStringList{QStringLiteral("mine")};
    }
    // Puts the highlight on the entry and then drops what that recorded, so the next takeRecord()
    // holds only what the tested action did.
    void focus(const char *id)
    {
        ASSERT_TRUE(form->FrameEntry(FindEntryById(nodes().CurrentMenu, QString::fromLatin1(id))));
        takeRecord();
    }
};

} // namespace

// Runs a full press for each case and takes the record after each of the three actions, so a list
// that runs one action too early or too late is noticed. Only touchdown gets a point; the other
// two work on what it left behind.
TEST_F(TouchActionsTest, TouchDownTouchAndLiftRunWhatLiesUnderThePoint)
{
    struct Case
    {
        const char *what;
        const char *start;
        QPoint point;
        QStringList down, touch, up;
        // `after` is the entry that is current once the finger is lifted. `pressed` is the object
        // held after touchdown, empty where the point hits none that can be pressed.
        const char *after;
        const char *pressed;
    };
    // The order within `down` matters. Where an entry lies under the point, its focus or error
    // lists come before "fire:enter"; where there is none, "fire:enter" comes first and the
    // current entry's `onmoverr` follows.
    const std::vector<Case> cases = {
        {"an object with every list", "eP", {200, 200},
         {"onexit eP", "entryfocused:eL", "onenter eL %cmdvar%", "fire:enter", "ondownenter True",
          "onfiredownenter", "firedown", "onfiredownexit"},
         {"onfireenter", "fire", "onfireexit"},
         {"onfireupenter", "fireup", "onfireupexit", "onupexit", "fire:exit"}, "eL", "every"},
        // The touched entry's own error list; the highlight stays.
        {"an object without fire lists", "eL", {700, 200}, {"onmoverr eP", "fire:enter"}, {}, {"fire:exit"},
         "eL", "plain"},
        {"an object that may not fire", "eL", {200, 700}, {"fire:enter", "ondownenter False"}, {},
         {"onupexit", "fire:exit"}, "eL", "off"},
        // Nothing there: the current entry's error list.
        {"outside the window, above", "eL", {200, -50}, {"fire:enter", "onmoverr eL"}, {}, {"fire:exit"}, "eL", ""},
        {"outside the window, right", "eL", {1500, 200}, {"fire:enter", "onmoverr eL"}, {}, {"fire:exit"}, "eL", ""},
        {"on the background", "eL", {700, 700}, {"fire:enter", "onmoverr eL"}, {}, {"fire:exit"}, "eL", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        focus(c.start);
        // The status lines go on growing over the cases, so the error check at the end looks only
        // at those added from here on.
        const qsizetype mark = statusLines().size();
        // The action succeeds even where the point hits nothing; the miss shows only in the record
        // and in the empty object id.
        EXPECT_TRUE(actAt("touchdown", c.point));
        EXPECT_EQ(takeRecord(), c.down);
        EXPECT_EQ(downObjectId(), c.pressed);
        // The fire state spans the whole press: it is entered by touchdown, even on a miss, and
        // left by touchup.
        EXPECT_TRUE(form->Entered());
        EXPECT_TRUE(act("touch", {}));
        EXPECT_EQ(takeRecord(), c.touch);
        EXPECT_TRUE(act("touchup", {}));
        EXPECT_EQ(takeRecord(), c.up);
        EXPECT_EQ(currentEntryId(), c.after);
        // Lifting must let go of the object and of the fire state, or the next case would start in
        // the middle of a press.
        EXPECT_FALSE(nodes().DownObject);
        EXPECT_FALSE(form->Entered());
        EXPECT_EQ(statusLines().mid(mark).filter(QStringLiteral("INT: ERR")), QStringList());
    }
}

// The cases build on each other: the highlight is set once before the loop, and each move starts
// where the one before left it. The second row records nothing because the first has already moved
// the highlight to eL.
TEST_F(TouchActionsTest, HighlightFollowsThePointerWhereItMayGo)
{
    struct Case
    {
        QPoint point;
        QByteArray data;  // instead of the point
        bool result;
        QStringList record;
        const char *after;
    };
    // Unlike a touchdown, a move to the background or outside the window records no "onmoverr eL";
    // it still succeeds. Only data without both coordinates makes the action fail.
    const std::vector<Case> cases = {
        {{200, 200}, {}, true, {"onexit eP", "entryfocused:eL", "onenter eL %cmdvar%"}, "eL"},
        {{210, 220}, {}, true, {}, "eL"},
        {{200, 700}, {}, true, {}, "eL"},
        {{700, 200}, {}, true, {"onmoverr eP"}, "eL"},
        {{700, 700}, {}, true, {}, "eL"},
        {{-10, -10}, {}, true, {}, "eL"},
        {{}, "<data><xpos>10</xpos></data>", false, {}, "eL"},
        {{}, "<data/>", false, {}, "eL"},
    };
    focus("eP");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.data.isEmpty() ? QString::number(c.point.x()).toStdString() : c.data.toStdString());
        EXPECT_EQ(c.data.isEmpty() ? actAt("movepos", c.point) : act("movepos", c.data), c.result);
        EXPECT_EQ(takeRecord(), c.record);
        EXPECT_EQ(currentEntryId(), c.after);
    }
    EXPECT_FALSE(form->Entered()) << "a pointer move is no fire";
}

namespace {

// Gives the entries different sources for their alternative text, from an own `alt` down to none
// at all, and records what a command list makes of %alt%.
class AltActionTest : public FireFormTest
{
protected:
    void SetUp() override
    {
        FireFormTest::SetUp();
        // `a1` has both an `alt` and a text, so a spoken "no" would mean that the text had won
        // over the `alt`. The text of `w` holds a percent sign, two variable names and escaped
        // markup, all of which must come through as characters.
        const QByteArray objects =
            menuObject("a1", 0, 0, 100, 100, "<alt>object alt</alt><text><content>no</content></text>")
            + menuObject("t1", 200, 0, 100, 100, "<text><content>object text</content></text>")
            + menuObject("n1", 400, 0) + menuObject("w", 600, 0, 100, 100, "<alt>50%secret% &lt;b&gt;&amp; %who%</alt>");
        // The configuration defines both names used in the text of `w`. If that text were replaced
        // once more, "hidden" or "you" would turn up in the record. The stored command `say` is
        // there to be called by reference.
        launch(menuConfiguration(objects,
                                 "<menu id=\"m\"><start>eA</start>"
                                     + objectEntry("eA", "a1", "<alt>entry alt</alt>") + objectEntry("eB", "a1")
                                     + objectEntry("eC", "t1") + objectEntry("eD", "n1") + objectEntry("eW", "w")
                                     + "</menu>",
                                 "m")
                   .replace("</configuration>",
                            "<fromto><secret>hidden</secret><who>you</who></fromto><commandlist>"
                            "<command id=\"say\" type=\"intdriver\"><driver>timer</driver><data><text>stored %who%"
                            "</text></data></command></commandlist></configuration>"));
    }
    void focus(const char *id)
    {
        ASSERT_TRUE(form->FrameEntry(FindEntryById(nodes().CurrentMenu, QString::fromLatin1(id))));
        takeRecord();
    }
    static QByteArray say(const QByteArray &text)
    {
        return "<command type=\"intdriver\"><driver>timer</driver><data><text>" + text + "</text></data></command>";
    }
};

} // namespace

// The rows go down the order of choice: the entry's own `alt`, the object's `alt`, the object's
// text and last the entry's id. %who% shows that ordinary variables still work beside %alt%.
TEST_F(AltActionTest, ListSpeaksTheAlternativeTextOfTheFocusedEntry)
{
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"eA", "entry alt to you"}, {"eB", "object alt to you"}, {"eC", "object text to you"}, {"eD", "eD to you"}};
    for (const auto &[entry, spoken] : cases) {
        SCOPED_TRACE(entry);
        focus(entry);
        EXPECT_TRUE(act("docurrentalt", "<data>" + say("%alt% to %who%") + "</data>"));
        EXPECT_EQ(takeRecord(), QStringList{QString::fromLatin1(spoken)});
    }
    EXPECT_FALSE(act("docurrentalt", {}));
}

TEST_F(AltActionTest, VariablesSetInsideTheListReachItsLaterCommands)
{
    focus("eW");
    const QByteArray setVar = internalAction("setvar", "<id>said</id><data>%alt%</data>");
    const QByteArray menuId = internalAction("getcurrentmenuid", "<data>where</data>");
    // This command brings its own variable, which stays set after it: the command behind it in the
    // list still reads %mood% as "glad".
    const QByteArray ownVariable = "<command type=\"intdriver\"><fromto><mood>glad</mood></fromto>"
                                   "<driver>timer</driver><data><text>own %mood%</text></data></command>";
    EXPECT_TRUE(act("docurrentalt", "<data>" + setVar + menuId + say("set: %said% in %where%")
                                        + ownVariable + say("after: %mood%") + "</data>"));
    // The alternative text reaches a variable as it stands, and is not
    // replaced again where the variable is used.
    EXPECT_EQ(takeRecord(), (QStringList{"set: 50%secret% <b>& %who% in m", "own glad", "after: glad"}));
}

// %who% appears twice in the first result: written in the command it becomes "you", but as part of
// the alternative text it stays as it is. The nested list sees the same %alt%, and the referenced
// command gets its %who% from the configuration.
TEST_F(AltActionTest, AlternativeTextIsCharacterDataThatNoVariableReaches)
{
    focus("eW");
    EXPECT_TRUE(act("docurrentalt", "<data>" + say("%alt% to %who%")
                                        + "<command type=\"list\">" + say("nested: %alt%") + "</command>"
                                        + "<command type=\"reference\"><ref>say</ref></command></data>"));
    EXPECT_EQ(takeRecord(), (QStringList{"50%secret% <b>& %who% to you", "nested: 50%secret% <b>& %who%",
                                         "stored you"}));
}
