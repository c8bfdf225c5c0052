/*
 * Finds elements and attributes in a pugi tree without regard to case, and reads and writes their
 * content as text, numbers and booleans. The typed readers go from Child through Text to a
 * converter and fall back to the caller's default; the writers go through ChildOrAdd to SetText.
 * Elements removed through RemoveChild raise one counter shared by the whole process, which
 * RemovalEpoch reports. The parse functions differ only in their options and share one helper that
 * leaves the document empty on failure.
 */
#include "core/common/xml.h"

#include "core/common/safefile.h"
#include "core/common/xmlsave.h"
#include "core/common/xmlremovals.h"

#include <atomic>
#include <cstring>
#include <sstream>

namespace korvel::xml {

namespace {

bool isAscii(std::string_view s)
{
    for (unsigned char c : s)
        if (c & 0x80)
            return false;
    return true;
}

// Folds A to Z only. The callers test for bytes above 127 first and hand such texts to the QString
// compare.
inline char fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c + 32) : c; }

std::string_view view(const char *s) { return s ? std::string_view(s) : std::string_view(); }

QString fromUtf8(const char *s) { return QString::fromUtf8(s ? s : ""); }

std::string toUtf8(const QString &s)
{
    const QByteArray b = s.toUtf8();
    return std::string(b.constData(), size_t(b.size()));
}

} // namespace

bool SameText(std::string_view a, std::string_view b)
{
    // Texts of equal size are compared byte by byte until a byte above 127 turns up; from there
    // the general compare decides. Texts of different size are certain to differ only when both
    // are ASCII, because case variants can differ in their UTF-8 length.
    if (a.size() == b.size()) {
        bool asciiOnly = true;
        for (size_t i = 0; i < a.size(); ++i) {
            if ((a[i] | b[i]) & 0x80) {
                asciiOnly = false;
                break;
            }
            if (fold(a[i]) != fold(b[i]))
                return false;
        }
        if (asciiOnly)
            return true;
    } else if (isAscii(a) && isAscii(b)) {
        return false;
    }
    return QString::fromUtf8(a.data(), qsizetype(a.size()))
               .compare(QString::fromUtf8(b.data(), qsizetype(b.size())), Qt::CaseInsensitive)
        == 0;
}

// Anything beyond plain ASCII takes the general way.
bool SameText(const char *s, std::string_view name)
{
    if (!s)
        s = "";
    size_t i = 0;
    // Names are mostly written as the program spells them: then the
    // library's compare of the bytes settles it.
    if (!name.empty() && *s == name.front() && std::strncmp(s, name.data(), name.size()) == 0)
        i = name.size();
    for (; i < name.size(); ++i) {
        const char a = s[i];
        const char b = name[i];
        if ((static_cast<unsigned char>(a) | static_cast<unsigned char>(b)) & 0x80)
            return SameText(view(s), name);
        // `s` ended first. An ASCII rest of `name` settles that the texts differ; any other rest
        // is left to the general compare.
        if (a == 0)
            return isAscii(name.substr(i)) ? false : SameText(view(s), name);
        if (fold(a) != fold(b))
            return false;
    }
    // All of `name` has matched, so `s` must end here too: for the name "item", "items" still has
    // an "s" left and fails.
    if (s[i] == 0)
        return true;
    return isAscii(view(s + i)) ? false : SameText(view(s), name);
}

bool SameText(const QString &a, const QString &b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool NameIs(Node node, std::string_view name)
{
    return node && SameText(node.name(), name);
}

Node Child(Node parent, std::string_view name)
{
    // Text, comments and declarations are siblings as well, hence the type test. Of several
    // elements with the same name the first wins.
    for (Node c = parent.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element && SameText(c.name(), name))
            return c;
    return {};
}

namespace {

Node elementFrom(Node n)
{
    while (n && n.type() != pugi::node_element)
        n = n.next_sibling();
    return n;
}

} // namespace

Node NextElementAfter(Node scope, Node node)
{
    // Skips everything below `node` and climbs until some level has a later element. Stopping at
    // `scope` keeps the walk from leaving it, so starting at `scope` itself gives an empty node.
    for (Node n = node; n && n != scope; n = n.parent())
        if (const Node sibling = elementFrom(n.next_sibling()))
            return sibling;
    return {};
}

Node NextElementBelow(Node scope, Node node)
{
    // Repeated calls give document order: when a holds b and d, and b holds c, the walk from a
    // with scope a yields b, c, d and then an empty node.
    if (const Node child = elementFrom(node.first_child()))
        return child;
    return NextElementAfter(scope, node);
}

Node ChildOrAdd(Node parent, std::string_view name)
{
    if (!parent)
        return {};
    if (Node c = Child(parent, name))
        return c;
    // The new element goes last and takes the spelling of `name`; one that was found keeps its
    // own. The std::string supplies the terminating zero that a string_view does not promise.
    return parent.append_child(std::string(name).c_str());
}

Node ChildByAttribute(Node parent, std::string_view elementName, std::string_view attr,
                      const QString &value)
{
    // An empty `elementName` accepts elements of any name. An element without the attribute does
    // not match, even when `value` is empty.
    for (Node c = parent.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element)
            continue;
        if (!elementName.empty() && !SameText(c.name(), elementName))
            continue;
        Attribute a = FindAttribute(c, attr);
        if (a && SameText(fromUtf8(a.value()), value))
            return c;
    }
    return {};
}

Attribute FindAttribute(Node node, std::string_view name)
{
    for (Attribute a = node.first_attribute(); a; a = a.next_attribute())
        if (SameText(a.name(), name))
            return a;
    return {};
}

bool HasAttribute(Node node, std::string_view name) { return bool(FindAttribute(node, name)); }

QString AttributeText(Node node, std::string_view name, const QString &def)
{
    Attribute a = FindAttribute(node, name);
    // An attribute that is present but empty gives an empty text, not `def`.
    return a ? fromUtf8(a.value()) : def;
}

bool AttributeIs(Node node, std::string_view name, std::string_view value)
{
    Attribute a = FindAttribute(node, name);
    return a && SameText(a.value(), value);
}

void SetAttribute(Node node, std::string_view name, const QString &value)
{
    if (!node)
        return;
    // An attribute spelled in another case is reused, so the node does not gain a second one that
    // this lookup would treat as the same.
    Attribute a = FindAttribute(node, name);
    if (!a)
        a = node.append_attribute(std::string(name).c_str());
    a.set_value(toUtf8(value).c_str());
}

void RemoveAttribute(Node node, std::string_view name)
{
    if (Attribute a = FindAttribute(node, name))
        node.remove_attribute(a);
}

bool TextInPlace(Node node, std::string_view &text)
{
    // Covers the cases where the result of Text lies in a single node: no children, a CDATA
    // section first, or one lone piece of text. The view points into the tree, so it must not be
    // used after that node is changed or removed. On false, `text` is left untouched.
    const Node first = node.first_child();
    if (!first || first.type() == pugi::node_cdata
        || (first.type() == pugi::node_pcdata && !first.next_sibling())) {
        text = first ? std::string_view(first.value()) : std::string_view();
        return true;
    }
    return false;
}

QString Text(Node node)
{
    if (!node)
        return {};
    Node first = node.first_child();
    // A CDATA section in first place stands for the whole text; what follows it is not read.
    if (first.type() == pugi::node_cdata)
        return fromUtf8(first.value());
    // Own text: the character data directly inside the element; mostly a
    // single piece.
    if (first.type() == pugi::node_pcdata && !first.next_sibling())
        return fromUtf8(first.value());
    // Comments or child elements can split the text: "ab", a comment and "cd" give "abcd".
    std::string text;
    for (Node c = first; c; c = c.next_sibling())
        if (c.type() == pugi::node_pcdata)
            text += c.value();
    return QString::fromStdString(text);
}

void SetText(Node node, const QString &value)
{
    if (!node)
        return;
    for (Node c = node.first_child(); c;) {
        // Fetched before the removal, which destroys `c` and its link to the next sibling. Child
        // elements stay in place.
        Node next = c.next_sibling();
        if (c.type() == pugi::node_pcdata || c.type() == pugi::node_cdata)
            node.remove_child(c);
        c = next;
    }
    // The text goes in front of any child elements. An empty value adds no node, and Text reads
    // that as empty.
    if (!value.isEmpty())
        node.prepend_child(pugi::node_pcdata).set_value(toUtf8(value).c_str());
}

bool LenientBool(const QString &text, bool def)
{
    if (text.isEmpty())
        return def;
    // Only the first character decides: "yes" is true and "nothing" is false, while "1" or a
    // leading blank gives `def`.
    switch (text.at(0).toUpper().unicode()) {
    case 'T':
    case 'Y':
        return true;
    case 'F':
    case 'N':
        return false;
    default:
        return def;
    }
}

bool TrimmedTrue(const QString &text)
{
    return text.trimmed().compare(QLatin1String("true"), Qt::CaseInsensitive) == 0;
}

int ToInteger(const QString &text, bool *ok)
{
    QStringView s(text);
    while (!s.isEmpty() && s.front().isSpace())
        s = s.mid(1);
    // The sign comes before the base mark, so "-$10" gives -16.
    bool negative = false;
    if (!s.isEmpty() && (s.front() == u'-' || s.front() == u'+')) {
        negative = s.front() == u'-';
        s = s.mid(1);
    }
    int base = 10;
    if (s.startsWith(u'$')) {
        base = 16;
        s = s.mid(1);
    } else if (s.startsWith(u"0x", Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    }
    // A sign or base mark with nothing after it is not a number. Blanks after the digits fail too,
    // unlike those in front.
    bool good = !s.isEmpty();
    qint64 value = 0;
    for (QChar c : s) {
        const int d = c.isDigit() ? c.digitValue()
            : (base == 16 && c.toLower() >= u'a' && c.toLower() <= u'f') ? c.toLower().unicode() - 'a' + 10
                                                                        : -1;
        if (d < 0 || d >= base) {
            good = false;
            break;
        }
        value = value * base + d;
        // Checking after each digit keeps the 64-bit value from overflowing, however long the text
        // is.
        if (value > qint64(0xFFFFFFFFu)) {
            good = false;
            break;
        }
    }
    // Decimal text must fit a signed 32-bit number: -2147483648 passes and 2147483648 fails.
    // Hexadecimal text may use all 32 bits, so "$FFFFFFFF" gives -1.
    if (good && base == 10 && value > (negative ? qint64(2147483648LL) : qint64(2147483647LL)))
        good = false;
    if (ok)
        *ok = good;
    if (!good)
        return 0;
    // Hexadecimal text names the 32-bit pattern ($80000000 is the unset mark).
    const qint64 v = negative ? -value : value;
    return int(quint32(v));
}

int ToIntegerDef(const QString &text, int def)
{
    bool ok = false;
    const int v = ToInteger(text, &ok);
    return ok ? v : def;
}

QString ReadString(Node node, std::string_view name, const QString &def)
{
    Node c = Child(node, name);
    // Only a missing element gives `def`; an empty one gives an empty text. ReadInteger and
    // ReadBool return `def` for both.
    return c ? Text(c) : def;
}

int ReadInteger(Node node, std::string_view name, int def)
{
    Node c = Child(node, name);
    return c ? ToIntegerDef(Text(c), def) : def;
}

bool ReadBool(Node node, std::string_view name, bool def)
{
    Node c = Child(node, name);
    return c ? LenientBool(Text(c), def) : def;
}

void WriteString(Node node, std::string_view name, const QString &value)
{
    // With an empty `node` ChildOrAdd returns an empty node, which SetText ignores, so nothing is
    // written.
    SetText(ChildOrAdd(node, name), value);
}

void WriteInteger(Node node, std::string_view name, int value)
{
    WriteString(node, name, QString::number(value));
}

namespace {
struct StringWriter : pugi::xml_writer
{
    std::string out;
    void write(const void *data, size_t size) override
    {
        // pugi may hand over the output in several pieces, so each is appended.
        out.append(static_cast<const char *>(data), size);
    }
};
} // namespace

std::string ToXml(Node node)
{
    StringWriter w;
    if (node)
        node.print(w, "", pugi::format_raw, pugi::encoding_utf8);
    return std::move(w.out);
}

QString ToXmlText(Node node) { return QString::fromStdString(ToXml(node)); }

Node NextInSubtree(Node node, Node root)
{
    // Visits nodes of every kind, not only elements. `node` must be `root` or lie below it,
    // because the climb stops only at `root` or at a node with a next sibling.
    if (Node child = node.first_child())
        return child;
    while (node != root && !node.next_sibling())
        node = node.parent();
    if (node == root)
        return {};
    return node.next_sibling();
}

namespace {

std::atomic<quint64> g_removalEpoch{0};

} // namespace

quint64 RemovalEpoch() { return g_removalEpoch.load(std::memory_order_relaxed); }

// Relaxed order is enough for a plain count; it does not make changes to a tree visible to other
// threads.
void NoteRemoval() { g_removalEpoch.fetch_add(1, std::memory_order_relaxed); }

bool RemoveChild(Node parent, Node child)
{
    // Counted before the element goes away. An element counts once, whatever it contains, and text
    // or comments do not count.
    if (child.type() == pugi::node_element)
        NoteRemoval();
    return parent.remove_child(child);
}

void RemoveChildren(Node node)
{
    // Goes through RemoveChild so that each element removed here is counted.
    while (Node c = node.first_child())
        RemoveChild(node, c);
}

void AssignCopy(Node target, Node source)
{
    if (!target || !source || target == source)
        return;
    // Copy through a scratch document first: `source` may be inside `target`.
    Document scratch;
    Node copy = scratch.append_copy(source);
    RemoveChildren(target);
    while (Attribute a = target.first_attribute())
        target.remove_attribute(a);
    // From here on only `copy` is read, since `source` may have gone with the children of
    // `target`. The target node itself stays, so handles to it and its place in the parent remain
    // valid.
    target.set_name(copy.name());
    for (Attribute a = copy.first_attribute(); a; a = a.next_attribute())
        target.append_copy(a);
    for (Node c = copy.first_child(); c; c = c.next_sibling())
        target.append_copy(c);
}

namespace {

bool parseWith(Document &doc, std::string_view text, unsigned int options, std::string *error)
{
    doc.reset();
    // The bytes are read as UTF-8 whatever the declaration names. load_buffer works on its own
    // copy, so `text` need not outlive the call.
    const pugi::xml_parse_result r = doc.load_buffer(text.data(), text.size(), options, pugi::encoding_utf8);
    if (!r || !Root(doc)) {
        if (error) {
            std::ostringstream s;
            s << (r ? "no root element" : r.description()) << " at offset " << r.offset;
            *error = s.str();
        }
        // Drops whatever was read before the error, so that a caller does not find half a tree.
        doc.reset();
        return false;
    }
    return true;
}

// parse_default leaves out the declaration and comments. Here they become nodes of their own,
// which is one reason why the lookups test for elements.
constexpr unsigned int kParseOptions = pugi::parse_default | pugi::parse_declaration | pugi::parse_comments;

} // namespace

bool Parse(Document &doc, std::string_view text, std::string *error)
{
    return parseWith(doc, text, kParseOptions, error);
}

bool ParseKeepingBlanks(Document &doc, std::string_view text, std::string *error)
{
    // Keeps text made only of blanks where it is the sole content of an element; the indentation
    // between elements is still dropped.
    return parseWith(doc, text, kParseOptions | pugi::parse_ws_pcdata_single, error);
}

bool ParseFragment(Document &doc, std::string_view text, std::string *error)
{
    // A declaration in the fragment is skipped and leaves no node.
    return parseWith(doc, text, kParseOptions & ~pugi::parse_declaration, error);
}

Node Root(const Document &doc)
{
    // The declaration and comments may stand ahead of the root element.
    for (Node c = doc.first_child(); c; c = c.next_sibling())
        if (c.type() == pugi::node_element)
            return c;
    return {};
}

bool SaveFile(const Document &doc, const QString &path)
{
    return WriteFileSafely(path, QByteArray::fromStdString(SaveReadingBack(doc, pugi::encoding_utf8)));
}

OwnedNode::OwnedNode()
    : m_doc(std::make_unique<Document>())
{
}

OwnedNode::OwnedNode(std::string_view rootName)
    : OwnedNode()
{
    m_doc->append_child(std::string(rootName).c_str());
}

OwnedNode OwnedNode::copyOf(Node source)
{
    OwnedNode n;
    // An empty `source` gives a document without a root element.
    if (source)
        n.m_doc->append_copy(source);
    return n;
}

bool DeclaresAnsiEncoding(std::string_view bytes)
{
    // Only a declaration at the very start counts; a byte-order mark names
    // an encoding of its own.
    if (!bytes.starts_with("<?xml"))
        return false;
    const size_t close = bytes.find("?>");
    if (close == std::string_view::npos)
        return false;
    const std::string_view declaration = bytes.substr(0, close);
    const size_t key = declaration.find("encoding");
    if (key == std::string_view::npos)
        return false;
    // Either quote mark may open the value, and the same mark must close it: encoding='CP1252'
    // yields CP1252, which matches without regard to case.
    const size_t quote = declaration.find_first_of("\"'", key);
    if (quote == std::string_view::npos)
        return false;
    const size_t end = declaration.find(declaration[quote], quote + 1);
    if (end == std::string_view::npos)
        return false;
    const std::string_view name = declaration.substr(quote + 1, end - quote - 1);
    return SameText(name, "windows-1252") || SameText(name, "cp1252");
}

} // namespace korvel::xml
