// The command engine's handlers, one command at a time: how each command
// attribute reads its Boolean, conditions, lists and references, the depth
// limit of nested commands, and the commands for plug-ins, internal drivers
// and broadcasts.
#include "main/enginefixture.h"

#include "core/config/maskedtext.h"
#include "core/config/nodehelpers.h"

#include <QElapsedTimer>

using namespace korvel;
using namespace korvel::test;

namespace {

// A run that executes this command leaves `ran` set to 1 in the from/to pair, so a test must clear
// `from` and `to` before the next case, or the 1 of an earlier case would count as a new run.
const QByteArray kSetRan = "<command type=\"internal\"><action>setvar</action><id>ran</id><data>1</data></command>";
// An action name the engine does not know makes the command return false, which gives the tests a
// failure without any plug-in or driver.
const QByteArray kFail = "<command type=\"internal\"><action>nosuchaction</action></command>";

// Inserts the attribute right after the element name: kFail with id="bad" becomes `<command
// id="bad" type="internal">`. The parameter is taken by value, so the shared constants stay
// unchanged.
QByteArray withAttribute(QByteArray command, const QByteArray &attribute)
{
    // The blank in the search text keeps `<commandlist>` from matching. QByteArray::replace
    // changes every match, so a command with nested commands would get the attribute on those too;
    // list cases therefore use a %1 marker instead.
    return command.replace("<command ", "<command " + attribute + " ");
}

} // namespace

// Each case checks two things apart: what the command returns and whether its effect took place. A
// skipped command returns true without running, and a list may run on to its end and still return
// false.
TEST_F(EngineTest, EachAttributeReadsItsOwnBooleanRule)
{
    // The two ids are the targets of the reference cases below: `bad` fails, `good` leaves its
    // trace in `ran`.
    launch("<commandlist>" + withAttribute(kFail, "id=\"bad\"") + withAttribute(kSetRan, "id=\"good\"")
           + "</commandlist>");
    // The lock and unlock entries compared below are expected with the plug-in host in use;
    // InternalDriverCommandsReachTheirDriver runs without it and expects none in its journal.
    useHost();
    struct Case
    {
        const char *what;
        QByteArray command;
        bool callerBlocking;
        bool result;
        bool ran;
        // A blocking command gives "lock,unlock", one that does not block the reverse. An empty
        // string is a check too: the command must leave the journal empty, as a disabled one does.
        // Only null skips the comparison.
        const char *locks;  // the input lock around the command; null: not checked
    };
    // The failing command stands first, so `ran` is set only if the list went on after the
    // failure. %1 is a plain marker that QByteArray::replace fills with the attributes of a case.
    const QByteArray list = "<command type=\"list\" %1>" + kFail + kSetRan + "</command>";
    const QByteArray refs = "<command type=\"reference\" %1><ref>bad</ref><ref>good</ref></command>";
    // The same word can count differently under the two rules: dontstop="yes" lets a list go on,
    // but a reference stops, since the trimmed-true rule takes only "true" in any case, with
    // blanks around it. The disabled list also carries dontstop="yes", so that `ran` would be set
    // if the list did run.
    const std::vector<Case> cases = {
        // blocking: trimmed-true rule; a missing or empty one is the caller's
        {"blocking TRUE and a blank", withAttribute(kSetRan, "blocking=\"TRUE \""), false, true, true, "lock,unlock"},
        {"blocking yes", withAttribute(kSetRan, "blocking=\"yes\""), true, true, true, "unlock,lock"},
        {"blocking missing, caller blocking", kSetRan, true, true, true, "lock,unlock"},
        {"blocking missing, caller not blocking", kSetRan, false, true, true, "unlock,lock"},
        {"blocking empty", withAttribute(kSetRan, "blocking=\"\""), false, true, true, "unlock,lock"},
        // enabled on a command: trimmed-true rule, default True
        {"enabled false", withAttribute(kSetRan, "enabled=\"false\""), true, true, false, ""},
        {"enabled yes", withAttribute(kSetRan, "enabled=\"yes\""), true, true, false, ""},
        {"enabled True with blanks", withAttribute(kSetRan, "enabled=\" True \""), true, true, true, nullptr},
        {"enabled yes on a list command", QByteArray(list).replace("%1", "enabled=\"yes\" dontstop=\"yes\""),
         true, true, false, ""},
        // ignoreerror: Boolean rule; never for a command of no type
        {"ignoreerror yes", withAttribute(kFail, "ignoreerror=\"yes\""), true, true, false, nullptr},
        {"ignoreerror no", withAttribute(kFail, "ignoreerror=\"no\""), true, false, false, nullptr},
        {"ignoreerror on an unknown type", "<command type=\"mystery\" ignoreerror=\"True\"/>", true, false, false, nullptr},
        {"ignoreerror without type", "<command ignoreerror=\"True\"/>", true, false, false, nullptr},
        // dontstop of a list: Boolean rule, default the caller's
        {"list dontstop yes", QByteArray(list).replace("%1", "dontstop=\"yes\""), true, false, true, nullptr},
        {"list dontstop missing", QByteArray(list).replace("%1", ""), true, false, false, nullptr},
        // dontstop of a reference: trimmed-true rule
        {"reference dontstop yes", QByteArray(refs).replace("%1", "dontstop=\"yes\""), true, false, false, nullptr},
        {"reference dontstop TRUE", QByteArray(refs).replace("%1", "dontstop=\" TRUE \""), true, false, true, nullptr},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        from.clear();
        to.clear();
        journal.clear();
        // The second argument is the blocking state of the caller, which applies when the
        // command's own attribute is missing or empty.
        EXPECT_EQ(run(c.command, c.callerBlocking), c.result);
        EXPECT_EQ(var("ran") == "1", c.ran);
        if (c.locks) {
            EXPECT_EQ(journal.join(','), QString::fromLatin1(c.locks));
        }
    }
}

// Lists run by name follow another rule than the `enabled` of a command: here "yes" counts as
// enabled, and so does "maybe", which is no Boolean word at all; only "no" switches the list off.
TEST_F(EngineTest, EnabledOnANamedListReadsTheBooleanRule)
{
    launch({}, "<onenter enabled=\"yes\">" + kSetRan + "</onenter><onexit enabled=\"no\">" + kSetRan
                   + "</onexit><onmoverr enabled=\"maybe\">" + kSetRan + "</onmoverr>");
    // The three lists were given to launch as content of the menu, so they are looked up in the
    // node of the current menu.
    const xml::Node menu = form->ConfigNodes->CurrentMenu;
    for (const char *list : {"onenter", "onexit", "onmoverr"}) {
        SCOPED_TRACE(list);
        from.clear();
        to.clear();
        // The call returns true for the disabled `onexit` as well: a list that is switched off is
        // no failure, so only `ran` tells the cases apart.
        EXPECT_TRUE(form->RunOnList(menu, list, true, from, to, false));
        // The string_view makes this a comparison of the text; two `const char *` would be
        // compared by address.
        EXPECT_EQ(var("ran") == "1", std::string_view(list) != "onexit");
    }
}

// A variable that does not exist behaves as an empty text: it equals "", does not differ from it,
// and is contained in any value.
TEST_F(EngineTest, ConditionComparesTheVariableIgnoringCase)
{
    launch();
    struct Case
    {
        const char *op;
        const char *value;
        const char *variable;  // null: the variable does not exist
        bool runs;
    };
    // With `in`, the variable is looked for inside itvalue, not the other way round: "B" is found
    // in "abc", "x" is not. The operator is read in any case, and an empty one compares for
    // equality.
    const std::vector<Case> cases = {
        {"<>", "abc", "ABC", false},
        {"<>", "abc", "abd", true},
        {"in", "abc", "B", true},
        {"IN", "abc", "bc", true},
        {"in", "abc", nullptr, true},
        {"in", "abc", "x", false},
        {"", "Kitchen", "kitchen", true},
        {"=", "kitchen", "hall", false},
        {"=", "", nullptr, true},
        {"<>", "", nullptr, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + c.value + " " + (c.variable ? c.variable : "(missing)"));
        from.clear();
        to.clear();
        // For a null variable the pair stays empty, which is not the same input as a variable with
        // an empty value.
        if (c.variable) {
            from.append(QStringLiteral("%room%"));
            to.append(QString::fromLatin1(c.variable));
        }
        // The operator has to be escaped, since a bare < is not allowed in an XML attribute: `<>`
        // is written as `&lt;&gt;`. Replacing < first does no harm, as `&lt;` holds no > for the
        // second replacement to catch.
        const QByteArray attributes = QByteArray("itname=\"room\" itop=\"") + QByteArray(c.op).replace("<", "&lt;").replace(">", "&gt;")
                                      + "\" itvalue=\"" + c.value + "\"";
        // A condition that is not met skips the command and still returns true, so the list around
        // it would go on.
        EXPECT_TRUE(run(withAttribute(kSetRan, attributes)));
        EXPECT_EQ(var("ran") == "1", c.runs);
    }
}

// Variables from a command's `fromto` are written into the caller's pair and outlive the command,
// which is how the second command of the list can see %floor%.
TEST_F(EngineTest, OwnFromToVariablesStayForTheFollowingCommands)
{
    launch();
    // The list is copied with the variables known when it starts; %floor%
    // is known only once its first command has run.
    const QByteArray list = "<command type=\"list\">"
                            "<command type=\"dummy\"><fromto><room>hall</room><floor>2</floor></fromto></command>"
                            "<command type=\"internal\"><action>setvar</action><id>seen</id><data>%floor%</data></command>"
                            "</command>";
    // The name is given in capitals while the `fromto` element is lower case, so this also covers
    // finding an existing name regardless of case.
    from = {QStringLiteral("%ROOM%")};
    to = {QStringLiteral("kitchen")};
    EXPECT_TRUE(run(list));
    // %floor% had no value when the list was copied and stayed in the text as it was; it is
    // replaced when the second command is prepared, after the first one has added it.
    EXPECT_EQ(var("seen"), "2");
    // The order shows how the pair grows: `%room%` keeps the first place but takes the new
    // spelling, `%floor%` is added by the `fromto`, and `%seen%` last by setvar.
    EXPECT_EQ(from, (QStringList{QStringLiteral("%room%"), QStringLiteral("%floor%"), QStringLiteral("%seen%")}))
        << "a name already in the pair is replaced, not added";
    EXPECT_EQ(var("room"), "hall");
}

// The command's own `fromto` counts wherever it stands among the command's
// children, before or after the first placeholder, and whether or not the
// pair had variables before; one deeper down is not the command's.
TEST_F(EngineTest, OwnFromToIsFoundWhereverItStands)
{
    launch();
    // The data holds the placeholder, so the value of `seen` tells which source won: 2 from the
    // command's own `fromto`, 1 from the pair of the caller.
    const QByteArray setSeen = "<action>setvar</action><id>seen</id><data>%floor%</data>";
    const QByteArray floor2 = "<fromto><floor>2</floor></fromto>";
    struct Case
    {
        const char *what;
        QByteArray command;
        bool pairHasVariables;
        const char *seen;
    };
    // Where the pair already has %floor% as 1, the own value must be known before the first
    // replacement, even if `fromto` is the last child; otherwise `seen` would become 1. In the
    // last case 1 is right, since a `fromto` inside `<extra>` does not belong to the command.
    const std::vector<Case> cases = {
        {"before the placeholder", "<command type=\"internal\">" + floor2 + setSeen + "</command>", false, "2"},
        {"after the placeholder", "<command type=\"internal\">" + setSeen + floor2 + "</command>", false, "2"},
        {"before, pair with variables", "<command type=\"internal\">" + floor2 + setSeen + "</command>", true, "2"},
        {"after, pair with variables", "<command type=\"internal\">" + setSeen + floor2 + "</command>", true, "2"},
        {"placeholder in the command's attribute",
         "<command type=\"internal\" note=\"%floor%\">" + setSeen + floor2 + "</command>", true, "2"},
        {"name in other case",
         "<command type=\"internal\">" + setSeen + "<FromTo><floor>2</floor></FromTo></command>", true, "2"},
        {"deeper down",
         "<command type=\"internal\">" + setSeen + "<extra>" + floor2 + "</extra></command>", true, "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        from.clear();
        to.clear();
        if (c.pairHasVariables) {
            // The pair has an entry that the command does not use and one that its `fromto`
            // overrides.
            from = {QStringLiteral("%other%"), QStringLiteral("%floor%")};
            to = {QStringLiteral("x"), QStringLiteral("1")};
        }
        EXPECT_TRUE(run(c.command));
        EXPECT_EQ(var("seen"), c.seen);
    }
}

// A reference to an unknown id and a command that fails are two different things: the first may
// end the reference early but returns true, the second makes the result false even where dontstop
// lets the rest run.
TEST_F(EngineTest, ListsAndReferencesStopAtAFailureUnlessTheyMayNot)
{
    // Commands `a` and `b` each set a variable of their own name, so the two values show how far a
    // reference or list got.
    launch("<commandlist>" + withAttribute(kFail, "id=\"bad\"")
           + "<command id=\"a\" type=\"internal\"><action>setvar</action><id>a</id><data>1</data></command>"
             "<command id=\"b\" type=\"internal\"><action>setvar</action><id>b</id><data>1</data></command>"
             "</commandlist>");
    struct Case
    {
        const char *what;
        QByteArray command;
        // The dontstop state handed down by the caller; it counts when the command has no such
        // attribute.
        bool defDontStop;
        bool result;
        const char *ranA;
        const char *ranB;
    };
    // In the first case `a` runs, `x` is not found and ends the reference, so `b` stays unset and
    // the result is still true. With dontstop, from the attribute or from the caller, `x` is
    // passed over and `b` runs.
    const std::vector<Case> cases = {
        {"missing id stops, successfully", "<command type=\"reference\"><ref>a</ref><ref>x</ref><ref>b</ref></command>",
         false, true, "1", "<unset>"},
        {"missing id with dontstop", "<command type=\"reference\" dontstop=\"True\"><ref>a</ref><ref>x</ref><ref>b</ref></command>",
         false, true, "1", "1"},
        {"caller's dontstop reaches the reference", "<command type=\"reference\"><ref>a</ref><ref>x</ref><ref>b</ref></command>",
         true, true, "1", "1"},
        {"empty ref is skipped", "<command type=\"reference\"><ref/><ref>b</ref></command>", false, true, "<unset>", "1"},
        {"failure stops", "<command type=\"reference\"><ref>bad</ref><ref>a</ref></command>", false, false, "<unset>", "<unset>"},
        {"list with dontstop runs all, fails",
         "<command type=\"list\" dontstop=\"True\">" + kFail
             + "<command type=\"reference\"><ref>a</ref></command><command type=\"reference\"><ref>b</ref></command></command>",
         false, false, "1", "1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        from.clear();
        to.clear();
        // Remembers how many status lines there are, so that the check below sees only those of
        // this case.
        const qsizetype mark = statusLines().size();
        EXPECT_EQ(run(c.command, true, c.defDontStop), c.result);
        EXPECT_EQ(var("a"), QString::fromLatin1(c.ranA));
        EXPECT_EQ(var("b"), QString::fromLatin1(c.ranB));
        // The line is expected only where a reference itself failed. The last case has the word
        // reference in it too, but there the failure comes from a command directly in the list,
        // hence the extra test for "list".
        EXPECT_EQ(statusSince(mark).contains(QStringLiteral("REF: ERR")),
                  !c.result && c.command.contains("\"reference\"") && !c.command.contains("\"list\""));
    }
}

// The three ids cover a direct circle, a circle through a list and a reference, and one that
// branches: with two calls on each level, `fork` would need about 2 to the power of the depth
// limit runs if a failure at the bottom did not end everything.
TEST_F(EngineTest, CommandThatRefersToItselfFailsAtTheDepthLimit)
{
    launch("<commandlist>"
           "<command id=\"self\" type=\"reference\"><ref>self</ref></command>"
           "<command id=\"ping\" type=\"list\"><command type=\"reference\"><ref>pong</ref></command></command>"
           "<command id=\"pong\" type=\"reference\"><ref>ping</ref></command>"
           // Each level runs the next one twice, also after a failure.
           "<command id=\"fork\" type=\"reference\" dontstop=\"True\"><ref>fork</ref><ref>fork</ref></command>"
           "</commandlist>");
    const QString depthLine = QStringLiteral("CMD: ERR DEPTH ") + QString::number(TRunboarderMain::kMaxCommandDepth);
    for (const char *id : {"self", "ping", "fork"}) {
        SCOPED_TRACE(id);
        const qsizetype mark = statusLines().size();
        // The counter is compared afterwards because the result alone would not show repeated
        // runs; a bound of three times the depth limit leaves room for the circle but not for
        // branching.
        const qint32 before = form->CmdsProcessed;
        EXPECT_FALSE(run(QByteArray("<command type=\"reference\"><ref>") + id + "</ref></command>"));
        // Only the level that meets the limit writes the line; the levels above it pass the
        // failure on without repeating it.
        EXPECT_EQ(statusSince(mark).count(depthLine), 1);
        // The failure unwinds at once: no command runs again on the way out.
        EXPECT_LE(form->CmdsProcessed - before, 3 * TRunboarderMain::kMaxCommandDepth);
        // The next command runs normally.
        from.clear();
        to.clear();
        // This would fail if the depth count were not taken back while the failed commands unwind.
        EXPECT_TRUE(run(kSetRan));
        EXPECT_EQ(var("ran"), "1");
    }
}

// The type is read in any case, as "DUMMY" shows.
TEST_F(EngineTest, UnknownTypeFailsAndEveryCommandCounts)
{
    launch();
    const qint32 before = form->CmdsProcessed;
    EXPECT_FALSE(run("<command type=\"nosuchtype\"/>"));
    EXPECT_TRUE(run("<command type=\"DUMMY\"/>"));
    EXPECT_TRUE(run(withAttribute(kSetRan, "enabled=\"False\"")));
    EXPECT_TRUE(run("<command type=\"list\"><command type=\"dummy\"/><command type=\"dummy\"/></command>"));
    // The six are the unknown type, the dummy, the disabled command, and three for the list, which
    // counts itself and its two children. Commands that fail or are skipped count as well.
    EXPECT_EQ(form->CmdsProcessed - before, 6);
}

TEST_F(EngineTest, CommandLogHoldsTheCommandAfterReplacement)
{
    launch();
    form->fCmdLogStream = std::make_unique<CommandLog>(m_dir.path());
    ASSERT_TRUE(form->fCmdLogStream->Open());
    from = {QStringLiteral("%room%")};
    // The < checks that the value is inserted as text: the log must show `a&lt;b`, not the start
    // of an element.
    to = {QStringLiteral("a<b")};
    EXPECT_TRUE(run("<command type=\"dummy\"><data>%room%</data></command>"));
    // The log is closed before the file is read, so that what was written is in it.
    form->fCmdLogStream->Close();
    QFile log(m_dir.file(QStringLiteral("cmd.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.endsWith(" <command type=\"dummy\"><data>a&lt;b</data></command>\r\n")) << text.constData();
    // Each log line starts with the command counter. Only one command ran since the log was
    // opened, so its number is the current value of the counter.
    EXPECT_TRUE(text.startsWith(QByteArray::number(form->CmdsProcessed) + ' '));
}

// A placeholder is replaced wherever it stands in the command: in an
// attribute of the command itself or of an element deep inside it, in text
// and in a CDATA section. The log holds the command as it ran.
TEST_F(EngineTest, PlaceholdersAreFoundAnywhereInTheCommand)
{
    launch();
    form->fCmdLogStream = std::make_unique<CommandLog>(m_dir.path());
    ASSERT_TRUE(form->fCmdLogStream->Open());
    struct Case
    {
        const char *command;
        const char *ran;
    };
    // The replacement keeps the kind of node: text from a CDATA section is still a CDATA section
    // in the log. The last command has no placeholder and must come out unchanged.
    const Case cases[] = {
        {R"(<command type="dummy" note="%room%"/>)", R"(<command type="dummy" note="hall"/>)"},
        {R"(<command type="dummy"><a><b x="%room%"/></a></command>)",
         R"(<command type="dummy"><a><b x="hall"/></a></command>)"},
        {R"(<command type="dummy"><a><b>in %room%</b></a></command>)",
         R"(<command type="dummy"><a><b>in hall</b></a></command>)"},
        {R"(<command type="dummy"><a><![CDATA[%room%]]></a></command>)",
         R"(<command type="dummy"><a><![CDATA[hall]]></a></command>)"},
        {R"(<command type="dummy"><a>100 percent</a></command>)", R"(<command type="dummy"><a>100 percent</a></command>)"},
    };
    for (const Case &c : cases) {
        // The pair is set anew for each command, so no case depends on what an earlier one left in
        // it.
        from = {QStringLiteral("%room%")};
        to = {QStringLiteral("hall")};
        EXPECT_TRUE(run(c.command)) << c.command;
    }
    form->fCmdLogStream->Close();
    QFile log(m_dir.file(QStringLiteral("cmd.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    // The lines end in CR LF; splitting at LF leaves the CR, which the trimming below removes, and
    // an empty piece after the last line, which is why the size is checked with "at least".
    const QList<QByteArray> lines = log.readAll().split('\n');
    ASSERT_GE(lines.size(), qsizetype(std::size(cases)));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_TRUE(lines.at(qsizetype(i)).trimmed().endsWith(cases[i].ran)) << lines.at(qsizetype(i)).constData();
}

// Values that a driver took from outside come masked; they pass through
// lists, references and their copies without being searched for names, and
// reach each command (and the log) as they came. The configuration's own
// variables still chain.
TEST_F(EngineTest, TextFromOutsideReachesNestedCommandsAsItCame)
{
    launch("<commandlist><command id=\"show\" type=\"internal\"><action>setvar</action>"
           "<id>shown</id><data>%msg% from %pin2%</data></command></commandlist>");
    form->fCmdLogStream = std::make_unique<CommandLog>(m_dir.path());
    ASSERT_TRUE(form->fCmdLogStream->Open());
    // The message is chosen to do damage if it were searched: it names another variable (%pin%),
    // names itself (%msg%), and ends in a single percent sign.
    const QString message = QStringLiteral("a %pin% b %msg% c 100%");
    from = {QStringLiteral("%msg%"), QStringLiteral("%pin2%"), QStringLiteral("%pin%"), QStringLiteral("%other%")};
    // Two values are masked and must stay as they are; %pin2% is not, so its value %pin% is
    // replaced in turn and gives 4711.
    to = {MaskPercentSigns(message), QStringLiteral("%pin%"), QStringLiteral("4711"),
          MaskPercentSigns(QStringLiteral("b %zz% c"))};
    // With three lists around the commands the text is copied several times before it is used, and
    // each copy is a chance for the message to be searched by mistake.
    EXPECT_TRUE(run("<command type=\"list\"><command type=\"list\"><command type=\"list\">"
                    "<command type=\"internal\"><action>setvar</action><id>seen</id><data>[%msg%]</data></command>"
                    "<command type=\"reference\"><ref>show</ref></command>"
                    "<command type=\"internal\" itname=\"other\" itvalue=\"b %zz% c\"><action>setvar</action>"
                    "<id>compared</id><data>yes</data></command>"
                    "</command></command></command>"));
    form->fCmdLogStream->Close();
    // A variable set from it keeps it as text wherever it is inserted.
    EXPECT_EQ(UnmaskPercentSigns(var("seen")), "[" + message + "]");
    EXPECT_EQ(UnmaskPercentSigns(var("shown")), message + " from 4711") << "a value built from another chains";
    // The variable `seen` now holds the message; using it in a further command must not open the
    // text to replacement either.
    EXPECT_TRUE(run("<command type=\"internal\"><action>setvar</action><id>again</id><data>%seen%</data></command>"));
    EXPECT_EQ(UnmaskPercentSigns(var("again")), "[" + message + "]");
    // The configuration holds it as plain text.
    EXPECT_TRUE(run("<command type=\"list\"><command type=\"internal\"><action>setvar</action><id>kept</id>"
                    "<data>%msg%</data><global>True</global></command>"
                    "<command type=\"internal\"><action>saveglobalvars</action></command></command>"));
    // Saving global variables takes the mask off, so the configuration gets ordinary percent
    // signs.
    EXPECT_EQ(GetFromToValue(xml::Root(*form->TheConfiguration), QStringLiteral("kept")), message);
    // The value of `other` is masked in the pair while itvalue has plain percent signs; the
    // command runs only if both are compared in the same form.
    EXPECT_EQ(var("compared"), "yes") << "a condition compares the text as it came";

    QFile log(m_dir.file(QStringLiteral("cmd.log")));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    const QByteArray text = log.readAll();
    EXPECT_TRUE(text.contains("<data>[a %pin% b %msg% c 100%]</data>")) << text.constData();
    EXPECT_TRUE(text.contains("<data>a %pin% b %msg% c 100% from 4711</data>")) << text.constData();
    // The character that stands in for a percent sign is internal and must not reach the log.
    EXPECT_FALSE(text.contains(kPercentMaskUtf8)) << text.constData();
}

// A copy that the values would make grow beyond measure fails at once, with
// a status line; its list stops there.
TEST_F(EngineTest, ACopyBeyondTheBoundFailsWithAStatusLine)
{
    launch();
    from = {QStringLiteral("%big%")};
    // Four times 300000 characters make 1200000, above the bound of 1048576 named in the status
    // line; three times would be 900000 and fit.
    to = {QString(300000, u'x')};
    // The time is printed for information only; no limit is checked.
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(run("<command type=\"list\">" + QByteArray("<command type=\"dummy\">%big%%big%%big%%big%</command>")
                     + kSetRan + "</command>"));
    std::printf("refused in %lld ms\n", qlonglong(clock.elapsed()));
    EXPECT_EQ(countStatus(QStringLiteral("CMD: ERR SIZE 1048576")), 1) << qPrintable(statusLines().join(u'\n'));
    // The command after the oversized one did not run, so the failure was not passed over.
    EXPECT_EQ(var("ran"), "<unset>");
    // ignoreerror covers this failure like any other: the same oversized command now returns true.
    EXPECT_TRUE(run(withAttribute("<command type=\"dummy\">%big%%big%%big%%big%</command>", "ignoreerror=\"True\"")));
}

// ---------------------------------------------------------------------------
// Driver commands

TEST_F(EngineTest, DriverCommandWithoutPluginHostIsNotSupported)
{
    // Without useHost there is no plug-in host, which is the state this test is about.
    launch();
    const qsizetype mark = statusLines().size();
    EXPECT_FALSE(run("<command type=\"driver\"><device>6</device><data><text>hi</text></data></command>"));
    // Malformed commands fail before the host is asked, silently.
    EXPECT_FALSE(run("<command type=\"driver\"><device>six</device><data/></command>"));
    // The missing data node makes this one malformed; the device number alone is not enough.
    EXPECT_FALSE(run("<command type=\"driver\"><device>6</device></command>"));
    // Three commands failed but only the well-formed one left a line.
    EXPECT_EQ(statusSince(mark), QStringList{QStringLiteral("DRV: EXP Command not supported")});

    // With this option the missing host is no longer a failure for the caller.
    form->ProgOptions->IgnoreDrvErr = true;
    EXPECT_TRUE(run("<command type=\"driver\"><device>6</device><data/></command>"));
}

TEST_F(EngineTest, DriverCommandWaitsForItsCompletion)
{
    launch();
    useHost();
    // The handler captures this by reference, so changing it between two runs changes what the
    // plug-in reports.
    int32_t result = 0;
    host.onExec = [this, &result](xml::Node) {
        // Reported at once, before the engine waits.
        DeliverCommandResult(*form->TheCmdQueue, *form->TempNodeList, 7, 6, result, QStringLiteral("busy"));
        // The handler returns the same number 7 it reported the result under; the engine matches
        // the two. As the report comes first, it has to be kept until the wait begins, or the
        // command would find nothing to wait for.
        return 7;
    };
    const QByteArray command = "<command type=\"driver\"><device>6</device><data><text>hi</text></data></command>";
    EXPECT_TRUE(run(command));
    result = -5;
    const qsizetype mark = statusLines().size();
    EXPECT_FALSE(run(command));
    // A negative result fails the command, and the line names the device, not the text "busy" that
    // came with the result.
    EXPECT_EQ(statusSince(mark), QStringList{QStringLiteral("DRV: ERR DEV 6")});

    // A background command does not wait for anything.
    host.onExec = [](xml::Node) { return 9; };
    // No result for 9 is ever delivered, so returning at all shows that there was no wait. The
    // blanks around "true" are accepted.
    EXPECT_TRUE(run("<command type=\"driver\" background=\" true \"><device>6</device><data/></command>"));

    // An error of the host fails the command with its message.
    host.onExec = [](xml::Node) -> int32_t { throw EDriverError(QStringLiteral("6 (3) speech.zrd: no voice")); };
    const qsizetype mark2 = statusLines().size();
    EXPECT_FALSE(run(command));
    EXPECT_EQ(statusSince(mark2), QStringList{QStringLiteral("DRV: EXP 6 (3) speech.zrd: no voice")});
}

// A driver command that does not block gives way as soon as something else is queued: it stops the
// plug-in, logs what cut it short, and counts as successful.
TEST_F(EngineTest, QueuedCommandCutsANonBlockingDriverCommandShort)
{
    launch();
    useHost();
    struct Case
    {
        QByteArray queued;
        QString line;  // empty: no line
    };
    // The second half of the line depends on the type of the queued command: a driver gives its
    // device (-1 if it has none), an internal command its action, a reference its first target. A
    // list cuts the wait short as well, but without a line.
    const std::vector<Case> cases = {
        {"<command type=\"driver\"><device>2</device><data/></command>", "DRV: BRK DEV 6 | DRV 2"},
        {"<command type=\"driver\"><data/></command>", "DRV: BRK DEV 6 | DRV -1"},
        {"<command type=\"internal\"><action>moverel</action></command>", "DRV: BRK DEV 6 | INT moverel"},
        {"<command type=\"reference\"><ref>first</ref><ref>second</ref></command>", "DRV: BRK DEV 6 | REF first"},
        {"<command type=\"list\"/>", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.queued.constData());
        // The command queued by the case before is still there, since the wait only looks at it;
        // left in place, it would spoil the count at the end.
        form->TheCmdQueue->Clear();
        journal.clear();
        // The plug-in takes the command and never finishes it; meanwhile
        // another command is queued.
        host.onExec = [this, &c](xml::Node) {
            push(c.queued);
            return 12;
        };
        const qsizetype mark = statusLines().size();
        // False makes the caller non-blocking, which is what allows the wait to be cut short.
        EXPECT_TRUE(run("<command type=\"driver\"><device>6</device><data/></command>", false));
        // The stop carries the number the handler returned, so the plug-in is told which command
        // to give up.
        EXPECT_TRUE(journal.contains(QStringLiteral("stop 12")));
        EXPECT_EQ(statusSince(mark), c.line.isEmpty() ? QStringList() : QStringList{c.line});
        EXPECT_EQ(form->TheCmdQueue->Count(), 1) << "the queued command stays for the loop";
    }
}

TEST_F(EngineTest, InternalDriverCommandsReachTheirDriver)
{
    launch();
    const qsizetype mark = statusLines().size();
    EXPECT_TRUE(run("<command type=\"intdriver\"><driver>TIMER</driver><data><action>go</action></data></command>"));
    // The driver is handed its name as the command wrote it, capitals included, and the data node
    // as a whole.
    EXPECT_EQ(journal, QStringList{QStringLiteral("driver TIMER <data><action>go</action></data>")});
    EXPECT_FALSE(run("<command type=\"intdriver\"><driver>timer</driver><data><action>fail</action></data></command>"));
    // No driver answers to this name, and the line is the same as for a driver that refuses the
    // command.
    EXPECT_FALSE(run("<command type=\"intdriver\"><driver>rss</driver><data><action>x</action></data></command>"));
    EXPECT_FALSE(run("<command type=\"intdriver\"><driver>timer</driver></command>"));
    EXPECT_FALSE(run("<command type=\"intdriver\"><data><action>x</action></data></command>"));
    // Four commands failed but only two lines appear: a command without a driver name or without
    // data fails before any driver is asked and says nothing.
    EXPECT_EQ(statusSince(mark),
              (QStringList{QStringLiteral("IDRV: ERR DRV timer <data><action>fail</action></data>"),
                           QStringLiteral("IDRV: ERR DRV rss <data><action>x</action></data>")}));

    // A driver that throws fails the command; nothing escapes.
    driver->onCommand = [](const QString &, xml::Node, QStringList &, QStringList &) -> bool {
        throw std::runtime_error("driver broke");
    };
    EXPECT_FALSE(run("<command type=\"intdriver\"><driver>timer</driver><data><action>go</action></data></command>"));
    form->ProgOptions->IgnoreIDrvErr = true;
    // The same command failed above; the option turns the failure into success.
    EXPECT_TRUE(run("<command type=\"intdriver\"><driver>rss</driver><data><action>x</action></data></command>"));
}

TEST_F(EngineTest, BroadcastCommandGoesToThePluginsFirst)
{
    launch();
    useHost();
    const QByteArray command = "<command type=\"broadcast\"><message>hello</message><data>x</data></command>";
    EXPECT_TRUE(run(command));
    // The driver entry has "-" where a driver's name would stand, as a broadcast is addressed to
    // none. Both receivers get the whole command node, and the input lock covers them together.
    EXPECT_EQ(journal, (QStringList{QStringLiteral("lock"), QStringLiteral("broadcast ") + command,
                                    QStringLiteral("driver - ") + command, QStringLiteral("unlock")}));

    host.onBroadcast = [](xml::Node) { throw EManagerError(QStringLiteral("Incomplete or missing broadcast node")); };
    const qsizetype mark = statusLines().size();
    EXPECT_FALSE(run(command));
    // The blank at the start belongs to the line. The text of the exception does not appear in it,
    // unlike the host errors of a driver command.
    EXPECT_EQ(statusSince(mark), QStringList{QStringLiteral(" BCT: ERR")});
}
