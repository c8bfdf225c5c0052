// The actions that change objects at run time: texts and states, calculations
// and merges, positions and progress, fire-enable, pictures, and objects made
// and removed while references to them are held.
#include "objectfixture.h"

#include "core/common/colors.h"
#include "core/drivers/cmdqueue.h"
#include "screen/iconimage.h"

#include <QBuffer>
#include <QImage>

using namespace korvel;
using namespace korvel::test;

namespace {

// Three different colours let a test read an icon's state from its text colour: black is normal,
// red highlighted, green disabled.
const QByteArray kTextColors = "<fgcolor>#000000</fgcolor><fgcolorhi>#ff0000</fgcolorhi>"
                               "<fgcolords>#00ff00</fgcolords>";

// Each object has the one feature or gap its tests need: o1 has state colours and fire commands,
// o2 a progress, o3 a picture taken from another object by id, and o4 gets its x from its entry.
// "plain" has no height and no text. "pictured", "plain" and "tpl" are in no menu, so they serve
// as sources and never have an icon.
QByteArray objects()
{
    return menuObject("o1", 100, 100, 100, 100,
                      "<text><content>one</content>" + kTextColors + "</text>"
                      "<fire><command type=\"dummy\" id=\"f1\"/><command type=\"dummy\" id=\"f2\"/></fire>")
           + menuObject("o2", 300, 100, 100, 100, "<progress><pos>10</pos></progress><text><content>two</content></text>")
           + menuObject("o3", 500, 100, 100, 100, "<img type=\"objectid\">o2<proportional>True</proportional></img>")
           + menuObject("o4", 700, 100)
           + menuObject("pictured", 0, 0, 10, 10, "<img><path type=\"relative\">blue.png</path></img>")
           + "<object id=\"plain\"><xpos>1</xpos><ypos>2</ypos><xwidth>3</xwidth></object>"
           + "<object id=\"tpl\" look=\"round\"><xpos>0</xpos><ypos>0</ypos><xwidth>5</xwidth><ywidth>5</ywidth>"
             "<text><content>from template</content></text></object>";
}

// e4 overrides the x of o4, 800 instead of 700. The menu "other" exists so that a test can leave
// "main" and come back, which makes the icons anew from the elements.
QByteArray menus()
{
    return "<menu id=\"main\"><start>e1</start>" + entryOf("e1", "o1") + entryOf("e2", "o2") + entryOf("e3", "o3")
           + entryOf("e4", "o4", "<xpos>800</xpos>") + "</menu>"
           "<menu id=\"other\"><start>x1</start>" + entryOf("x1", "o4") + "</menu>";
}

// The picture has one colour throughout and PNG is lossless, so a single pixel is enough to
// recognise it later.
QByteArray pngOf(Qt::GlobalColor color)
{
    QImage image(4, 4, QImage::Format_RGB32);
    image.fill(color);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// Naming the action in the line ties the failure to that action, where a search for the bare "ERR
// ACT" would accept one from another.
QString errLine(const char *name) { return QStringLiteral(" INT: ERR ACT \"%1\"").arg(QLatin1String(name)); }

class ObjectActions : public ObjectActionTest
{
protected:
    // The pictures are written before the launch, so the relative paths in the configuration
    // already have their files when it is read.
    void SetUp() override
    {
        ObjectActionTest::SetUp();
        m_dir.write(QStringLiteral("blue.png"), pngOf(Qt::blue));
        m_dir.write(QStringLiteral("red.png"), pngOf(Qt::red));
        launchWith(objects(), menus(), "main");
    }

    // Reads the element, not the icon. Tests compare it with `IconText` to see that the stored
    // data and the screen agree.
    QString text(const char *id) { return ReadChildText(xml::Child(object(id), "text"), "content"); }
    QString imgXml(const char *id) { return QString::fromStdString(xml::ToXml(xml::Child(object(id), "img"))); }
    // Without an icon or with an empty image the result is an invalid colour, which equals none of
    // the expected ones, so the comparison fails instead of reading a pixel that is not there.
    QColor pictureColor(const char *id)
    {
        TTheIcon *i = icon(id);
        return i && !i->TheImage->image().isNull() ? i->TheImage->image().pixelColor(0, 0) : QColor();
    }
    // Takes the head of the queue, so each call uses up one command. The command is flattened to
    // its type, its device and then the children of its data in document order, as in "driver 7
    // type=paramresult id=nosuch". One string comparison thus covers the values and their order.
    QString firstAnswer()
    {
        const xml::OwnedNode answer = m_form->TheCmdQueue->Pop();
        const xml::Node data = xml::Child(answer.node(), "data");
        QStringList parts{xml::AttributeText(answer.node(), "type") + QLatin1Char(' ')
                          + xml::ReadString(answer.node(), "device")};
        for (xml::Node c = data.first_child(); c; c = c.next_sibling())
            parts << QString::fromUtf8(c.name()) + QLatin1Char('=') + xml::Text(c);
        return parts.join(QLatin1Char(' '));
    }
};

} // namespace

TEST_F(ObjectActions, TextsChangeOnScreenAndSurviveAMenuChange)
{
    // The rows build on each other and must keep their order: o1 becomes "zero", o2 "by content",
    // o4 copies o2 and then, through the source "0", o1. The failing rows all look at o1, which
    // must still say "zero".
    const struct
    {
        QByteArray command;
        bool result;
        const char *object;
        const char *text;
    } cases[] = {
        // "0": the current entry's object.
        {action("setobjecttext", "<id>0</id><data>zero</data>"), true, "o1", "zero"},
        {action("changetext", "<id>o2</id><content>by content</content>"), true, "o2", "by content"},
        {action("setobjecttext", "<id>o4</id><data type=\"objectid\">o2</data>"), true, "o4", "by content"},
        {action("setobjecttext", "<id>o4</id><data type=\"objectid\">0</data>"), true, "o4", "zero"},
        // The source must have a text with a content.
        {action("setobjecttext", "<id>o1</id><data type=\"objectid\">plain</data>"), false, "o1", "zero"},
        {action("setobjecttext", "<id>o1</id><data type=\"objectid\">nosuch</data>"), false, "o1", "zero"},
        {action("setobjecttext", "<id>nosuch</id><data>x</data>"), false, "o1", "zero"},
        {action("setobjecttext", "<data>x</data>"), false, "o1", "zero"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.constData());
        EXPECT_EQ(act(c.command), c.result);
        // The result and the status log have to agree: an error line appears exactly when the
        // action returns false.
        EXPECT_EQ(lastStatus.contains(" INT: ERR ACT "), !c.result);
        EXPECT_EQ(text(c.object), QString::fromLatin1(c.text));
        ASSERT_TRUE(icon(c.object));
        EXPECT_EQ(icon(c.object)->IconText(), QString::fromLatin1(c.text));
    }

    // Coming back to the menu reads the texts from the elements again, so a text set on the icon
    // alone would be lost here.
    ASSERT_TRUE(show("other"));
    ASSERT_TRUE(show("main"));
    EXPECT_EQ(icon("o1")->IconText(), "zero");
    EXPECT_EQ(icon("o2")->IconText(), "by content");
}

TEST_F(ObjectActions, StatesFollowTheNamedStateAndZeroMeansThePressedObject)
{
    const TColor normal = ColorFromName(QStringLiteral("#000000"));
    const TColor high = ColorFromName(QStringLiteral("#ff0000"));
    const TColor disabled = ColorFromName(QStringLiteral("#00ff00"));
    // The icon has to start in the normal colour, or the "nothing changed" check that follows
    // would prove nothing.
    ASSERT_EQ(icon("o1")->TextColor(), normal);

    // No pressed object: nothing to do, and that is no failure.
    EXPECT_TRUE(act(action("setobjectstate", "<id>0</id><data>disabled</data>")));
    // With the id "0" this action means the pressed object, not the current entry's object as in
    // `setobjecttext`. o1 is the current entry's object, so its unchanged colour shows the
    // difference.
    EXPECT_EQ(icon("o1")->TextColor(), normal);
    // A pressed object without fire lists is left alone too.
    nodes().DownObject = object("o2");
    EXPECT_TRUE(act(action("setobjectstate", "<id>0</id><data>disabled</data>")));

    // With o1 pressed the same command takes effect, and the capital letter in "Disabled" shows
    // that the case of the state name does not matter.
    nodes().DownObject = object("o1");
    EXPECT_TRUE(act(action("setobjectstate", "<id>0</id><data>Disabled</data>")));
    EXPECT_EQ(icon("o1")->TextColor(), disabled);
    EXPECT_TRUE(act(action("setobjectstate", "<id>o1</id><data>highlighted</data>")));
    EXPECT_EQ(icon("o1")->TextColor(), high);
    // An unknown state changes nothing.
    EXPECT_TRUE(act(action("setobjectstate", "<id>o1</id><data>sparkling</data>")));
    // The icon was highlighted before, so red tells "left alone" apart from a fall back to the
    // normal state, which would be black.
    EXPECT_EQ(icon("o1")->TextColor(), high);

    // An id that finds nothing and an absent id are failures, unlike the "0" above with no object
    // pressed.
    EXPECT_FALSE(act(action("setobjectstate", "<id>nosuch</id><data>normal</data>")));
    EXPECT_FALSE(act(action("setobjectstate", "<data>normal</data>")));
    EXPECT_TRUE(lastStatus.contains(errLine("setobjectstate")));
}

TEST_F(ObjectActions, CalculationsKeepTheirLimitsAndFailingItemsLeaveValuesAsTheyWere)
{
    // Each row starts from the values the row before left in o2. Row one: 300 + 100 = 400, cut to
    // the maximum 350. Row two: 350 - 1000 = -650, raised to 0, while the division by zero leaves
    // the height at 100. Row three: 10 * 3 = 30, and "wide" is no number. Row four: 100 / 3 gives
    // 33, and the operator "%" is refused.
    const struct
    {
        QByteArray data;
        bool result;
        const char *xpos, *xwidth, *ywidth, *pos;
    } cases[] = {
        {"<xpos op=\"+\" max=\"350\">100</xpos>", true, "350", "100", "100", "10"},
        {"<xpos op=\"-\" min=\"0\">1000</xpos><ywidth op=\"/\">0</ywidth>", false, "0", "100", "100", "10"},
        {"<progress><pos op=\"*\">3</pos></progress><xwidth op=\"+\">wide</xwidth>", false, "0", "100", "100", "30"},
        {"<ywidth op=\"/\">3</ywidth><xwidth op=\"%\">2</xwidth>", false, "0", "100", "33", "30"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data.constData());
        // One failing item makes the whole action return false, yet the items before it stay
        // stored: in the second row xpos is 0 although the result is a failure.
        EXPECT_EQ(act(action("calculateobject", "<id>o2</id><data>" + c.data + "</data>")), c.result);
        EXPECT_EQ(lastStatus.contains(errLine("calculateobject")), !c.result);
        const xml::Node o2 = object("o2");
        EXPECT_EQ(xml::ReadString(o2, "xpos"), QLatin1String(c.xpos));
        EXPECT_EQ(xml::ReadString(o2, "xwidth"), QLatin1String(c.xwidth));
        EXPECT_EQ(xml::ReadString(o2, "ywidth"), QLatin1String(c.ywidth));
        EXPECT_EQ(xml::ReadString(xml::Child(o2, "progress"), "pos"), QLatin1String(c.pos));
    }
    // The icon reads the element again.
    EXPECT_EQ(iconRect(icon("o2")), QRect(0, 100, 100, 33));
    EXPECT_EQ(icon("o2")->ProgressPos(), 30);

    // "0": the current entry's object; the frame follows it.
    EXPECT_TRUE(act(action("calculateobject", "<id>0</id><data><ypos op=\"+\">50</ypos></data>")));
    EXPECT_EQ(xml::ReadString(object("o1"), "ypos"), "150");
    // o1 goes from 100 to 150. The frame is checked as well because it stands around this entry
    // and would otherwise stay at the old place.
    EXPECT_EQ(frameRect().top(), 150);

    // No data, an id that is not in the list, and no id at all: each one fails.
    EXPECT_FALSE(act(action("calculateobject", "<id>o2</id>")));
    EXPECT_FALSE(act(action("calculateobject", "<id>nosuch</id><data><xpos op=\"+\">1</xpos></data>")));
    EXPECT_FALSE(act(action("calculateobject", "<data><xpos op=\"+\">1</xpos></data>")));
}

TEST_F(ObjectActions, ChangeObjectMergesAndReplacesCommandListsWhole)
{
    EXPECT_TRUE(act(action("changeobject",
                           "<id>o1</id><data><text><content>merged</content></text>"
                           "<fire><command type=\"dummy\" id=\"only\"/></fire></data>")));
    const xml::Node o1 = object("o1");
    // The text is merged into: its colours stay.
    EXPECT_EQ(text("o1"), "merged");
    // The command did not mention this colour, so it survives only if the new text element was
    // merged child by child and did not take the old one's place.
    EXPECT_EQ(xml::ReadString(xml::Child(o1, "text"), "fgcolords"), "#00ff00");
    // The fire list is replaced, not merged command by command.
    QStringList fire;
    // o1 began with f1 and f2. Merging would have left them beside the new command or altered one
    // of them; the expected list holds "only" alone.
    for (xml::Node c : xml::Children(xml::Child(o1, "fire"), "command"))
        fire << xml::AttributeText(c, "id");
    EXPECT_EQ(fire, QStringList{"only"});
    EXPECT_EQ(icon("o1")->IconText(), "merged");

    // `clear` empties the element first; its id and its run-time mark stay.
    ASSERT_TRUE(act(action("createobject", "<id>dyn</id><fromid>o4</fromid>")));
    // dyn was copied from o4 and so had a full set of coordinates. After clearing, just the xpos
    // from the data is left, beside the two attributes.
    EXPECT_TRUE(act(action("changeobject", "<id>dyn</id><clear>True</clear><data><xpos>1</xpos></data>")));
    EXPECT_EQ(objectXml("dyn"), "<object id=\"dyn\" dynamic=\"True\"><xpos>1</xpos></object>");
    // "Yes" counts as true just like "True". The picture of o3 is gone from the expected element,
    // and the icon takes its rectangle from the four new values.
    EXPECT_TRUE(act(action("changeobject",
                           "<id>o3</id><clear>Yes</clear><data><xpos>1</xpos><ypos>2</ypos>"
                           "<xwidth>3</xwidth><ywidth>4</ywidth></data>")));
    EXPECT_EQ(objectXml("o3"),
              "<object id=\"o3\"><xpos>1</xpos><ypos>2</ypos><xwidth>3</xwidth><ywidth>4</ywidth></object>");
    EXPECT_EQ(iconRect(icon("o3")), QRect(1, 2, 3, 4));

    EXPECT_FALSE(act(action("changeobject", "<id>o1</id>")));
    EXPECT_FALSE(act(action("changeobject", "<id>nosuch</id><data><xpos>1</xpos></data>")));
}

TEST_F(ObjectActions, ChangeObjectThatLosesACoordinateTakesItsIconOffTheScreen)
{
    // An element without all four integer coordinates makes no icon, as when
    // the menu is shown; the change itself is kept.
    const struct
    {
        const char *object, *entry;
        QByteArray command;
        const char *xml;
    } cases[] = {
        {"o2", "e2", "<id>o2</id><clear>True</clear><data><xpos>1</xpos><ypos>2</ypos><xwidth>3</xwidth></data>",
         "<object id=\"o2\"><xpos>1</xpos><ypos>2</ypos><xwidth>3</xwidth></object>"},
        {"o3", "e3", "<id>o3</id><data><ywidth>tall</ywidth></data>", nullptr},
        // The current entry's object: the frame keeps its place.
        {"o1", "e1", "<id>0</id><clear>True</clear><data><text><content>bare</content></text></data>",
         "<object id=\"o1\"><text><content>bare</content></text></object>"},
    };
    // The frame is set on the current entry before the loop, so there is a known rectangle to
    // compare with after each row.
    ASSERT_TRUE(m_form->FrameEntry(nodes().CurrentEntry));
    const QRect frame = frameRect();
    for (const auto &c : cases) {
        SCOPED_TRACE(c.command.constData());
        // The icon must be there before the command; otherwise its absence afterwards would say
        // nothing.
        ASSERT_TRUE(icon(c.object));
        EXPECT_TRUE(act(action("changeobject", c.command)));
        if (c.xml) {
            EXPECT_EQ(objectXml(c.object), QString::fromLatin1(c.xml));
        }
        // The icon is looked up by object and by entry, so neither way may still lead to the one
        // taken away.
        EXPECT_FALSE(icon(c.object));
        EXPECT_FALSE(iconOfEntry(c.entry));
        EXPECT_EQ(frameRect(), frame);
    }
    EXPECT_EQ(iconRect(icon("o4")), QRect(800, 100, 100, 100));

    // Shown again, the menu still leaves them out and keeps the others.
    ASSERT_TRUE(show("other"));
    // The result is not checked: the start entry e1 refers to o1, which has no coordinates and
    // therefore no icon.
    show("main");
    EXPECT_FALSE(icon("o1"));
    EXPECT_FALSE(icon("o2"));
    EXPECT_FALSE(icon("o3"));
    EXPECT_TRUE(icon("o4"));
}

TEST_F(ObjectActions, GetObjectPositionAnswersTheAskingDeviceFirstAlsoWhenItFails)
{
    TCmdQueue &queue = *m_form->TheCmdQueue;
    // The queue is emptied and given one command of its own. An answer put behind it would make
    // `firstAnswer` return "waiting" instead.
    queue.Clear();
    queue.Push(Node(action("waiting")));

    EXPECT_TRUE(act(action("getobjectposition", "<id>o2</id>", "fromid=\"7\"")));
    EXPECT_EQ(firstAnswer(), "driver 7 type=paramresult id=o2 xpos=300 xwidth=100 ypos=100 ywidth=100");
    // Missing values are empty, in the same order.
    EXPECT_TRUE(act(action("getobjectposition", "<id>plain</id>", "fromid=\"7\"")));
    EXPECT_EQ(firstAnswer(), "driver 7 type=paramresult id=plain xpos=1 xwidth=3 ypos=2 ywidth=");

    // A failed request is answered too, with the id that was asked for and no coordinates, so the
    // device is not left waiting. Without an id in the command the answer carries an empty one.
    EXPECT_FALSE(act(action("getobjectposition", "<id>nosuch</id>", "fromid=\"7\"")));
    EXPECT_EQ(firstAnswer(), "driver 7 type=paramresult id=nosuch");
    EXPECT_FALSE(act(action("getobjectposition", "", "fromid=\"7\"")));
    EXPECT_EQ(firstAnswer(), "driver 7 type=paramresult id=");

    // Nobody to answer.
    EXPECT_FALSE(act(action("getobjectposition", "<id>o2</id>")));
    // Every answer above was popped, and the request without a `fromid` queued none, so the
    // command pushed at the start is all that is left.
    ASSERT_EQ(queue.Count(), 1);
    EXPECT_EQ(xml::ReadString(queue.Peek(), "action"), "waiting");
}

TEST_F(ObjectActions, SetObjectPositionMovesTheIconUnlessItsEntryPlacesIt)
{
    // The width "wide" is passed over and keeps its 100, and the action still succeeds. This
    // differs from `calculateobject`, where a value that is no number makes the result false.
    EXPECT_TRUE(act(action("setobjectposition",
                           "<id>o2</id><data><xpos>600</xpos><ypos>50</ypos><xwidth>wide</xwidth></data>")));
    EXPECT_EQ(xml::ReadString(object("o2"), "xpos"), "600");
    EXPECT_EQ(xml::ReadString(object("o2"), "xwidth"), "100");
    EXPECT_EQ(iconRect(icon("o2")), QRect(600, 50, 100, 100));

    // e4 places o4 at x 800 itself.
    EXPECT_TRUE(act(action("setobjectposition", "<id>o4</id><data><xpos>10</xpos><ypos>20</ypos></data>")));
    // The object stores the new x of 10, but the entry's own value wins on the screen. The y has
    // no such override, so the icon moves to 20.
    EXPECT_EQ(xml::ReadString(object("o4"), "xpos"), "10");
    EXPECT_EQ(iconRect(icon("o4")), QRect(800, 20, 100, 100));

    EXPECT_TRUE(act(action("setobjectposition", "<id>0</id><data><xpos>40</xpos></data>")));
    // "0" moves o1, the current entry's object, and the frame has to go along with it.
    EXPECT_EQ(frameRect().left(), 40);

    EXPECT_FALSE(act(action("setobjectposition", "<id>o2</id>")));
    EXPECT_FALSE(act(action("setobjectposition", "<id>nosuch</id><data><xpos>1</xpos></data>")));
}

TEST_F(ObjectActions, SetProgressPosNeedsAProgressAndAnInteger)
{
    EXPECT_TRUE(act(action("setprogresspos", "<id>o2</id><data>42</data>")));
    EXPECT_EQ(xml::ReadString(xml::Child(object("o2"), "progress"), "pos"), "42");
    EXPECT_EQ(icon("o2")->ProgressPos(), 42);

    // "half" is no integer, and o1 has no progress. The second case must not create a progress
    // element as a side effect, which the next check confirms.
    EXPECT_FALSE(act(action("setprogresspos", "<id>o2</id><data>half</data>")));
    EXPECT_FALSE(act(action("setprogresspos", "<id>o1</id><data>5</data>")));
    EXPECT_FALSE(xml::Child(object("o1"), "progress"));
    EXPECT_FALSE(act(action("setprogresspos", "<id>nosuch</id><data>5</data>")));
    EXPECT_EQ(icon("o2")->ProgressPos(), 42);
}

TEST_F(ObjectActions, SetFireEnableShowsTheDisabledLookAtOnce)
{
    EXPECT_TRUE(act(action("setfireenable", "<id>o1</id><data>False</data>")));
    // The element and the icon are checked together: the value is stored, and the icon takes its
    // disabled colour without the menu being shown again.
    EXPECT_EQ(xml::ReadString(object("o1"), "fireenable"), "False");
    EXPECT_EQ(icon("o1")->TextColor(), ColorFromName(QStringLiteral("#00ff00")));
    // Without data the action enables, so the same command minus its data undoes the one before.
    EXPECT_TRUE(act(action("setfireenable", "<id>o1</id>")));
    EXPECT_EQ(xml::ReadString(object("o1"), "fireenable"), "True");
    EXPECT_EQ(icon("o1")->TextColor(), ColorFromName(QStringLiteral("#000000")));

    // With a menu: the entry's object.
    EXPECT_TRUE(act(action("setfireenable", "<menu>main</menu><id>e2</id><data>No</data>")));
    // Here the id names an entry, not an object: e2 in the menu "main" leads to o2.
    EXPECT_EQ(xml::ReadString(object("o2"), "fireenable"), "False");

    EXPECT_FALSE(act(action("setfireenable", "<menu>nosuch</menu><id>e2</id><data>No</data>")));
    EXPECT_FALSE(act(action("setfireenable", "<menu/><id>e2</id>")));
    EXPECT_FALSE(act(action("setfireenable", "<id>nosuch</id>")));
}

TEST_F(ObjectActions, SetObjectImageReplacesEveryEarlierSource)
{
    const QByteArray green = pngOf(Qt::green).toBase64();
    // The rows run on the same object, so each must remove the source the row before left.
    // `proportional` is no source and stays in every row. A source given by object id is copied by
    // content: naming "pictured" stores its path, not its id. In the last row source and target
    // are the same element, so it has to be read before the old source is removed.
    const struct
    {
        QByteArray data;
        QByteArray img;
        QColor color;
    } cases[] = {
        // The object named by `type` and text goes with the rest.
        {"<data><ref>pictured</ref></data>",
         "<img><proportional>True</proportional><ref>pictured</ref></img>", Qt::blue},
        {"<data><path type=\"relative\">red.png</path></data>",
         "<img><proportional>True</proportional><path type=\"relative\">red.png</path></img>", Qt::red},
        {"<data><type>png</type><data>" + green + "</data></data>",
         "<img><proportional>True</proportional><type>png</type><data>" + green + "</data></img>",
         Qt::green},
        {"<data type=\"objectid\">pictured</data>",
         "<img><proportional>True</proportional><path type=\"relative\">blue.png</path></img>", Qt::blue},
        // Its own picture as the source.
        {"<data type=\"objectid\">o3</data>",
         "<img><proportional>True</proportional><path type=\"relative\">blue.png</path></img>", Qt::blue},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.data.constData());
        EXPECT_TRUE(act(action("setobjectimage", "<id>o3</id>" + c.data)));
        EXPECT_EQ(imgXml("o3"), QString::fromUtf8(c.img));
        EXPECT_EQ(pictureColor("o3"), c.color);
    }
    // After the change of menus the picture is loaded from the element again, which shows that the
    // stored source alone is enough.
    ASSERT_TRUE(show("other"));
    ASSERT_TRUE(show("main"));
    EXPECT_EQ(pictureColor("o3"), QColor(Qt::blue));
}

TEST_F(ObjectActions, SetObjectImageWithABadSourceChangesNothing)
{
    // The rows cover a file that does not exist, a path leading out of the folder, inline data
    // without a type, with empty, undecodable or no content, an object without a picture, an
    // unknown object, and no source at all.
    const QByteArray failing[] = {
        "<data><path type=\"relative\">missing.png</path></data>",
        "<data><path type=\"relative\">../blue.png</path></data>",
        "<data><data>" + pngOf(Qt::green).toBase64() + "</data></data>",
        "<data><type>png</type><data></data></data>",
        "<data><type>png</type><data>***</data></data>",
        "<data><type>png</type></data>",
        "<data type=\"objectid\">o4</data>",
        "<data type=\"objectid\">nosuch</data>",
        "",
    };
    // o1 has no picture element to begin with, so comparing the whole element also catches one
    // that was created and left empty.
    const QString before = objectXml("o1");
    for (const QByteArray &data : failing) {
        SCOPED_TRACE(data.constData());
        EXPECT_FALSE(act(action("setobjectimage", "<id>o1</id>" + data)));
        EXPECT_TRUE(lastStatus.contains(errLine("setobjectimage")));
        // No empty picture element is left behind to show a placeholder.
        EXPECT_EQ(objectXml("o1"), before);
    }
    EXPECT_FALSE(act(action("setobjectimage", "<id>nosuch</id><data><ref>pictured</ref></data>")));
}

TEST_F(ObjectActions, CreateObjectCopiesATemplateOrData)
{
    // When both are given, `fromid` wins over `data`: xpos is the template's 0, not 9. The
    // template's children are copied but not its attributes, so look="round" does not appear.
    EXPECT_TRUE(act(action("createobject", "<id>d1</id><fromid>tpl</fromid><data><xpos>9</xpos></data>")));
    EXPECT_EQ(objectXml("d1"),
              "<object id=\"d1\" dynamic=\"True\"><xpos>0</xpos><ypos>0</ypos><xwidth>5</xwidth><ywidth>5</ywidth>"
              "<text><content>from template</content></text></object>");
    // The id and the mark come from the action: the attributes on the data, "x" and "no", are not
    // taken over.
    EXPECT_TRUE(act(action("createobject", "<id>d2</id><data id=\"x\" dynamic=\"no\"><xpos>9</xpos></data>")));
    EXPECT_EQ(objectXml("d2"), "<object id=\"d2\" dynamic=\"True\"><xpos>9</xpos></object>");
    // The current entry's object as the template.
    EXPECT_TRUE(act(action("createobject", "<id>d3</id><fromid>0</fromid>")));
    EXPECT_EQ(text("d3"), "one");

    // The fourth row gives data as well, so an unknown template is an error and not a reason to
    // use the data instead.
    const QByteArray failing[] = {
        "<id>d1</id><data/>",                 // exists
        "<id>D1</id><data/>",                 // ids ignore case
        "<id>d4</id>",                        // no template
        "<id>d4</id><fromid>nosuch</fromid><data/>",
        "<data/>",
    };
    for (const QByteArray &children : failing) {
        SCOPED_TRACE(children.constData());
        EXPECT_FALSE(act(action("createobject", children)));
    }
    EXPECT_FALSE(object("d4"));
    // The refused attempts to create d1 again must not have replaced it; its xpos is still the
    // template's.
    EXPECT_EQ(xml::ReadString(object("d1"), "xpos"), "0");
}

TEST_F(ObjectActions, DeletedObjectsLeaveNoReferenceBehind)
{
    // Two references to o1 are held before it is deleted, the pressed object and the icon's
    // `ObjectNode`. Both must be empty afterwards, because a handle kept to a removed element
    // would point at freed data.
    nodes().DownObject = object("o1");
    TTheIcon *shown = icon("o1");
    ASSERT_TRUE(shown);
    ASSERT_EQ(shown->ObjectNode, object("o1"));

    EXPECT_TRUE(act(action("deleteobject", "<id>0</id>")));
    EXPECT_FALSE(object("o1"));
    EXPECT_FALSE(nodes().DownObject);
    // The icon stays until the menu is shown again, without its element.
    ASSERT_EQ(icon("o1"), shown);
    EXPECT_FALSE(shown->ObjectNode);
    // Whatever reads the object now finds nothing.
    EXPECT_TRUE(act(action("setobjectstate", "<id>0</id><data>disabled</data>")));
    // These calls go through the icon that has lost its element: changing its state and laying out
    // the screen must both cope with an empty `ObjectNode`.
    EXPECT_TRUE(m_form->IconList->SetIconImage(m_form->IconList->IndexOf(shown), osDis));
    m_form->LayoutScreenObjects();
    EXPECT_FALSE(act(action("setobjecttext", "<id>o1</id><data>x</data>")));
    EXPECT_FALSE(act(action("deleteobject", "<id>o1</id>")));
    EXPECT_FALSE(act(action("deleteobject", "<id/>")));

    // The next showing builds nothing for it (and cannot frame its start
    // entry, which refers to it).
    show("main");
    EXPECT_FALSE(icon("o1"));
    EXPECT_TRUE(icon("o2"));
}

TEST_F(ObjectActions, DeleteDynamicObjectsKeepsConfiguredOnes)
{
    // Three objects are created one after the other, so the deletion has to go on past an element
    // it has just removed. The pressed object is one of them and must be forgotten too.
    for (const char *id : {"d1", "d2", "d3"})
        ASSERT_TRUE(act(action("createobject", QByteArray("<id>") + id + "</id><fromid>o4</fromid>")));
    nodes().DownObject = object("d2");
    EXPECT_TRUE(act(action("deletedynamicobjects")));
    QStringList left;
    for (xml::Node o : xml::Children(nodes().ObjectList, "object"))
        left << xml::AttributeText(o, "id");
    // What is left is compared with its order: the configured objects stand as `objects` wrote
    // them.
    EXPECT_EQ(left, (QStringList{"o1", "o2", "o3", "o4", "pictured", "plain", "tpl"}));
    EXPECT_FALSE(nodes().DownObject);
    // With no run-time object left the action still succeeds.
    EXPECT_TRUE(act(action("deletedynamicobjects")));
}
