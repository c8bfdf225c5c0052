#pragma once
// The one XML layer of the program, over pugixml.
//
// Configurations are written by hand, so the program is lenient in the way
// its users expect: element and attribute names and every keyword compare
// ignoring case, settings are the text of a named child with a default, and
// an element's text is its first child's CDATA section when it has one.
//
// A pugixml document has one allocator and is not thread-safe. A node that
// travels between threads therefore owns its own document (`OwnedNode`).
// The configuration document belongs to the GUI thread.

#include <QString>

#include <pugixml.hpp>

#include <memory>
#include <string>
#include <string_view>

namespace korvel::xml {

using Node = pugi::xml_node;
using Attribute = pugi::xml_attribute;
using Document = pugi::xml_document;

// ---------------------------------------------------------------------------
// Keywords

// ASCII letters compare ignoring case; other bytes compare as they are, and a
// non-ASCII text falls back to Unicode case folding.
bool SameText(std::string_view a, std::string_view b);
bool SameText(const QString &a, const QString &b);
// As above for a zero-terminated text (null reads as empty), compared
// without measuring it first: the lookups of children and attributes compare
// pugixml's texts this way.
bool SameText(const char *a, std::string_view b);

// True when the element's name equals `name`, ignoring case.
bool NameIs(Node node, std::string_view name);

// ---------------------------------------------------------------------------
// Finding

// The first child element named `name` (ignoring case); empty node if none.
Node Child(Node parent, std::string_view name);

// The first child element named `name`, appended when missing. Empty when
// `parent` is empty.
Node ChildOrAdd(Node parent, std::string_view name);

// Iterates the child elements named `name` (ignoring case), in order.
class NamedChildren
{
public:
    class iterator
    {
    public:
        iterator(Node n, std::string_view name) : m_node(n), m_name(name) { skip(); }
        Node operator*() const { return m_node; }
        iterator &operator++()
        {
            m_node = m_node.next_sibling();
            skip();
            return *this;
        }
        bool operator!=(const iterator &o) const { return m_node != o.m_node; }

    private:
        void skip()
        {
            while (m_node && !(m_node.type() == pugi::node_element && NameIs(m_node, m_name)))
                m_node = m_node.next_sibling();
        }
        Node m_node;
        std::string_view m_name;
    };
    NamedChildren(Node parent, std::string_view name) : m_parent(parent), m_name(name) {}
    iterator begin() const { return iterator(m_parent.first_child(), m_name); }
    iterator end() const { return iterator(Node(), m_name); }

private:
    Node m_parent;
    std::string_view m_name;
};
inline NamedChildren Children(Node parent, std::string_view name) { return {parent, name}; }

// Elements below `scope` in document order, one step at a time and without
// recursion: configurations may nest deeper than the call stack reaches.
// NextElementBelow(scope, scope) is the first; empty after the last.
Node NextElementBelow(Node scope, Node node);
// As above, but passing over the elements inside `node`.
Node NextElementAfter(Node scope, Node node);

// The first child element whose attribute `attr` equals `value` (ignoring
// case); when `elementName` is not empty the element must also carry it.
Node ChildByAttribute(Node parent, std::string_view elementName, std::string_view attr,
                      const QString &value);

// ---------------------------------------------------------------------------
// Attributes

Attribute FindAttribute(Node node, std::string_view name);
bool HasAttribute(Node node, std::string_view name);
QString AttributeText(Node node, std::string_view name, const QString &def = QString());
// True when the attribute exists and equals `value`, ignoring case.
bool AttributeIs(Node node, std::string_view name, std::string_view value);
// Writes the attribute, reusing an existing one of any case.
void SetAttribute(Node node, std::string_view name, const QString &value);
void RemoveAttribute(Node node, std::string_view name);

// ---------------------------------------------------------------------------
// Texts and settings

// The element's text: its first child's CDATA section when that exists,
// otherwise its own character data. Decoded from UTF-8.
QString Text(Node node);
// Text() as UTF-8 where it lies, without making a text of it: true when
// the element's text is one piece (a leading CDATA section, one piece of
// character data, or nothing). False when it would have to be joined.
bool TextInPlace(Node node, std::string_view &text);
// Replaces the element's character data (and CDATA) with `value`.
void SetText(Node node, const QString &value);

// The two Boolean rules of the configuration.
// Begins with T or Y: true; with F or N: false; anything else: `def`.
bool LenientBool(const QString &text, bool def);
// True only for the trimmed text "true", in any case.
bool TrimmedTrue(const QString &text);

// Integer text as configurations write it: optional blanks and sign, then
// decimal digits, or hexadecimal after `$` or `0x`. `ok` tells success.
int ToInteger(const QString &text, bool *ok = nullptr);
int ToIntegerDef(const QString &text, int def);

// Settings: the text of the named child, with a default when the child is
// missing (ReadString) or its text does not convert (ReadInteger, ReadBool).
QString ReadString(Node node, std::string_view name, const QString &def = QString());
int ReadInteger(Node node, std::string_view name, int def = 0);
bool ReadBool(Node node, std::string_view name, bool def = false);

void WriteString(Node node, std::string_view name, const QString &value);
void WriteInteger(Node node, std::string_view name, int value);

// ---------------------------------------------------------------------------
// Copying and serialising

// The element with all its content as unindented XML, without declaration.
std::string ToXml(Node node);
QString ToXmlText(Node node);

// Makes `target` a complete copy of `source`: name, attributes and children
// of every node type. Both may live in different documents.
void AssignCopy(Node target, Node source);

// The node after `node` in document order, staying inside the subtree of
// `root` (which `node` must lie in); empty at the subtree's end. Walks a
// subtree without recursion: `for (n = root; n; n = NextInSubtree(n, root))`.
Node NextInSubtree(Node node, Node root);

// Removes every child node (of any type) of `node`.
void RemoveChildren(Node node);

// Parses UTF-8 XML text into `doc`; false (and `doc` empty) on error.
// `error` receives pugixml's description and offset when not null.
bool Parse(Document &doc, std::string_view text, std::string *error = nullptr);
// As `Parse`, but an element whose only content is blanks keeps them: for
// text that this program wrote itself, where a blank text is a value.
bool ParseKeepingBlanks(Document &doc, std::string_view text, std::string *error = nullptr);
// As `Parse`, for XML that a plug-in hands over: an XML declaration is passed
// over wherever it stands, since a whole configuration, declaration and all,
// may sit inside one of its elements.
bool ParseFragment(Document &doc, std::string_view text, std::string *error = nullptr);

// The root element of a document (its first element child).
Node Root(const Document &doc);

// True when the bytes open with an XML declaration that names the Windows
// "ANSI" code page (windows-1252 or cp1252). pugixml does not know it and
// would read such a file as UTF-8, so its readers decode it first.
bool DeclaresAnsiEncoding(std::string_view bytes);

// Writes the document to `path` in readable form (indented, UTF-8, with an
// XML declaration), replacing the file only when all of it was written.
bool SaveFile(const Document &doc, const QString &path);

// ---------------------------------------------------------------------------
// Nodes that own their document

// A single element that owns its document, so it may be moved between
// threads. The element is the document's root.
class OwnedNode
{
public:
    OwnedNode();
    explicit OwnedNode(std::string_view rootName);
    static OwnedNode copyOf(Node source);

    Node node() const { return Root(*m_doc); }
    Document &document() { return *m_doc; }
    explicit operator bool() const { return bool(node()); }
    // Keeps `token` alive as long as this node: whoever holds a weak
    // reference to it learns when the node is gone (a queued command run).
    void holdWhileAlive(std::shared_ptr<void> token) { m_token = std::move(token); }

private:
    std::unique_ptr<Document> m_doc;
    std::shared_ptr<void> m_token;
};

} // namespace korvel::xml
