// Configuration reading and merging on arbitrary input.
//
// The input is split at the first two "\n--\n" lines into a main document,
// a difference document and a command list. The first byte picks what runs:
//   - the overlay merge and the command-list copy in memory, each checked
//     against a plain scan written straight from the rules (a different
//     result aborts);
//   - ReadConfFile on the three texts written as files (a configuration with
//     its .dcfg and .ccfg, or a packed .xcfg) in a private folder.
#include "core/config/conffile.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>

#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

using namespace korvel;

namespace {

QString g_dir;  // the only folder this target writes to

// A string_view built from a null pointer is undefined, so null becomes an empty view.
std::string_view view(const char *s) { return s ? std::string_view(s) : std::string_view(); }

// ---- The rules, one scan per child: the reference for the indexed merge.

xml::Node refFind(xml::Node target, xml::Node s)
{
    // Returns the first match in document order, so of several duplicates the earliest is merged
    // into. Anything but an element matches on type and name alone.
    for (xml::Node t = target.first_child(); t; t = t.next_sibling()) {
        if (s.type() != pugi::node_element) {
            if (t.type() == s.type() && xml::SameText(view(t.name()), view(s.name())))
                return t;
            continue;
        }
        if (t.type() != pugi::node_element || !xml::SameText(view(t.name()), view(s.name())))
            continue;
        const std::string_view id = view(xml::FindAttribute(s, "id").value());
        const std::string_view name = view(xml::FindAttribute(s, "name").value());
        // An id decides alone: a source with id 1 and name x does not match a target that shares
        // only the name. With neither id nor name, the first element of the same tag matches,
        // whatever id it carries.
        if (!id.empty()) {
            if (xml::SameText(view(xml::FindAttribute(t, "id").value()), id))
                return t;
        } else if (!name.empty()) {
            if (xml::SameText(view(xml::FindAttribute(t, "name").value()), name))
                return t;
        } else {
            return t;
        }
    }
    return {};
}

// Applies the children of `source` to `target` in place. The recursion goes as deep as the source,
// and checkMerge turns away trees deeper than 1500, so the abort marks a broken precondition, not
// a merge difference.
void refMerge(xml::Node source, xml::Node target, NameList names, int depth)
{
    if (depth > 2000)
        std::abort();  // inputs this deep are out of the reference's reach
    for (xml::Node s = source.first_child(); s; s = s.next_sibling()) {
        // Text is joined one level up, in the step for its parent; text directly under the topmost
        // source is therefore not carried over.
        if (s.type() == pugi::node_pcdata)
            continue;
        xml::Node t = refFind(target, s);
        if (s.type() != pugi::node_element) {
            // The copy goes in before the old node is removed, so the replacement keeps its place
            // among the siblings, and a failed insert leaves the old node.
            if (!t) {
                target.append_copy(s);
            } else if (target.insert_copy_after(s, t)) {
                target.remove_child(t);
            }
            continue;
        }
        // A deletion without a match does nothing; with duplicates in the target only the first
        // goes.
        if (xml::HasAttribute(s, "deleteme")) {
            if (t)
                target.remove_child(t);
            continue;
        }
        if (!t)
            t = target.append_child(s.name());
        bool whole = xml::NameIs(s, "command")
            && (xml::AttributeIs(s, "type", "reference") || xml::AttributeIs(s, "type", "list"));
        for (std::string_view n : names)
            whole = whole || xml::SameText(n, view(s.name()));
        if (whole) {
            xml::AssignCopy(t, s);
            continue;
        }
        // The source's pieces of text become one node ahead of the target's children: "a" and "b"
        // around a child end up as "ab" before it. The target's old text goes even when the source
        // has none.
        std::string text;
        for (xml::Node c = s.first_child(); c; c = c.next_sibling())
            if (c.type() == pugi::node_pcdata)
                text += c.value();
        for (xml::Node c = t.first_child(); c;) {
            const xml::Node next = c.next_sibling();
            if (c.type() == pugi::node_pcdata)
                t.remove_child(c);
            c = next;
        }
        if (!text.empty())
            t.prepend_child(pugi::node_pcdata).set_value(text.c_str());
        // Removing and appending moves each source attribute to the end: a=1 b=2 overlaid with a=3
        // becomes b=2 a=3. The order matters because checkMerge compares written XML.
        for (xml::Attribute a = s.first_attribute(); a; a = a.next_attribute()) {
            xml::RemoveAttribute(t, view(a.name()));
            t.append_copy(a);
        }
        refMerge(s, t, names, depth + 1);
    }
}

void refCopyCommands(xml::Node from, xml::Node to)
{
    // The target is searched anew for each command, so the first holder of an id wins, whether it
    // was there before or was copied a moment ago.
    for (const xml::Node c : xml::Children(from, "command")) {
        const QString id = xml::AttributeText(c, "id");
        if (!id.isEmpty() && !xml::ChildByAttribute(to, "command", "id", id))
            to.append_copy(c);
    }
}

bool parse(xml::Document &doc, const QByteArray &text)
{
    // Success depends on there being a root, not on whether ConfError was thrown.
    try {
        ParseConfigBytes(doc, text, QStringLiteral("fuzz"));
    } catch (const ConfError &) {
    }
    return bool(xml::Root(doc));
}

// Counts levels below `n`, which is itself at 0, text nodes included. The explicit stack keeps
// deep input from exhausting the call stack.
int depthOf(xml::Node n)
{
    int deepest = 0;
    std::vector<std::pair<xml::Node, int>> todo{{n, 0}};
    while (!todo.empty()) {
        const auto [node, d] = todo.back();
        todo.pop_back();
        deepest = std::max(deepest, d);
        for (xml::Node c = node.first_child(); c; c = c.next_sibling())
            todo.push_back({c, d + 1});
    }
    return deepest;
}

void checkMerge(const QByteArray &mainText, const QByteArray &diffText, NameList names)
{
    xml::Document main;
    xml::Document diff;
    if (!parse(main, mainText) || !parse(diff, diffText))
        return;
    if (depthOf(xml::Root(diff)) > 1500 || depthOf(xml::Root(main)) > 1500)
        return;
    xml::Document fast;
    xml::Document reference;
    fast.append_copy(xml::Root(main));
    reference.append_copy(xml::Root(main));
    MergeConfigNode(xml::Root(diff), xml::Root(fast), names);
    refMerge(xml::Root(diff), xml::Root(reference), names, 0);
    if (xml::ToXml(xml::Root(fast)) != xml::ToXml(xml::Root(reference)))
        std::abort();

    // A part of the document overlaid on the document itself.
    xml::Document self;
    xml::Document selfReference;
    self.append_copy(xml::Root(main));
    selfReference.append_copy(xml::Root(main));
    if (const xml::Node part = xml::Root(self).first_child(); part && part.type() == pugi::node_element) {
        MergeConfigNode(part, xml::Root(self), names);
        xml::Document scratch;
        // The reference reads from a detached copy, so its source stays fixed while the target
        // changes. MergeConfigNode got a live node of the very tree it edits and must still reach
        // the same result.
        refMerge(scratch.append_copy(xml::Root(selfReference).first_child()), xml::Root(selfReference), names, 0);
        if (xml::ToXml(xml::Root(self)) != xml::ToXml(xml::Root(selfReference)))
            std::abort();
    }

    xml::Document commands;
    xml::Document commandsReference;
    commands.append_copy(xml::Root(main));
    commandsReference.append_copy(xml::Root(main));
    CopyCmdNode(xml::Root(diff), xml::Root(commands));
    refCopyCommands(xml::Root(diff), xml::Root(commandsReference));
    if (xml::ToXml(xml::Root(commands)) != xml::ToXml(xml::Root(commandsReference)))
        std::abort();
}

void writeFile(const QString &name, const QByteArray &bytes)
{
    QFile f(g_dir + u'/' + name);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
        f.write(bytes);
}

void readFiles(const QByteArray &mainText, const QByteArray &diffText, const QByteArray &cmdText,
               bool packed)
{
    // Files of the previous input are cleared first, so a result depends on the current input
    // alone.
    QDir dir(g_dir);
    for (const QString &name : dir.entryList(QDir::Files))
        dir.remove(name);
    QString confFile;
    if (packed) {
        // The main text is taken as the zlib stream itself.
        writeFile(QStringLiteral("c.xcfg"), mainText);
        confFile = g_dir + QStringLiteral("/c.xcfg");
    } else {
        writeFile(QStringLiteral("c.qcfg"), mainText);
        confFile = g_dir + QStringLiteral("/c.qcfg");
    }
    // Parents named by the texts can only be these files (or missing).
    writeFile(QStringLiteral("c.dcfg"), diffText);
    writeFile(QStringLiteral("c.ccfg"), cmdText);
    writeFile(QStringLiteral("p.qcfg"), diffText);
    writeFile(QStringLiteral("globalcmds.ccfg"), cmdText);

    ConfReadContext context;
    context.appPath = g_dir + u'/';
    context.confFile = confFile;
    xml::Document doc;
    ReadConfFile(doc, context);
    TConfigNodes nodes;
    nodes.FillFromRoot(xml::Root(doc));
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    QByteArray base = qgetenv("KORVEL_FUZZ_DIR");
    if (base.isEmpty())
        base = QDir::tempPath().toUtf8();
    QByteArray pattern = base + "/korvel-conffile-fuzz-XXXXXX";
    // mkdtemp replaces the six X's in place, so `pattern` holds the real folder name afterwards.
    if (!mkdtemp(pattern.data()))
        std::abort();
    g_dir = QString::fromUtf8(pattern);
    // atexit takes a plain function, so the lambda captures nothing and reads the global, which
    // was constructed before this registration and so outlives the handler.
    std::atexit([] { QDir(g_dir).removeRecursively(); });
    // Dialogs are recorded, never shown; the record stays in the folder.
    qputenv("KORVEL_DIALOG_LOG", (g_dir + QStringLiteral("/dialogs.jsonl")).toUtf8());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = data[0];
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    // For "A\n--\nB\n--\nC", `first` is 1 and the next search starts at 5 and finds 6, so the
    // difference is mid(5, 1) = "B" and the commands start at 10. Without a second separator, the
    // length -1 takes all the rest.
    const QByteArray separator("\n--\n");
    const qsizetype first = input.indexOf(separator);
    const qsizetype second = first < 0 ? -1 : input.indexOf(separator, first + separator.size());
    const QByteArray mainText = first < 0 ? input : input.left(first);
    const QByteArray diffText = first < 0 ? QByteArray()
        : input.mid(first + separator.size(), second < 0 ? -1 : second - first - separator.size());
    const QByteArray cmdText = second < 0 ? QByteArray() : input.mid(second + separator.size());

    switch (mode % 4) {
    case 0:
        checkMerge(mainText, diffText, WholeReplaceLists());
        break;
    case 1:
        // The low two bits pick the case and bit 4 picks the list: 0x01 merges with no names, 0x11
        // with ObjectChangeLists.
        checkMerge(mainText, diffText, (mode & 0x10) ? ObjectChangeLists() : NameList());
        break;
    case 2:
        readFiles(mainText, diffText, cmdText, false);
        break;
    default:
        readFiles(mainText, diffText, cmdText, true);
        break;
    }
    QFile::remove(g_dir + QStringLiteral("/dialogs.jsonl"));
    return 0;
}
