/*
 * Keeps the texts in two parallel lists, where one index in m_tags and m_texts makes a pair, and
 * finds a tag by a linear scan that ignores case. LoadProgramStrings refills the table from
 * kBuiltinTexts and then lays XML elements over it; both XML sources end in ReadXMLNode, which
 * hands its elements to Add, so a later layer wins over an earlier one. GetString gives out a
 * single text, while DumpXMLFile turns the whole table into a document and saves it through
 * CarriageReturnEscaper.
 */
#include "core/common/resstring.h"

#include "core/common/machinebound.h"
#include "core/common/safefile.h"

#include <QDir>
#include <QFile>

#include <string>

namespace korvel {

namespace {

// ResetList reads both strings as UTF-8. Tags must differ in more than case: ResetList appends
// without the search that Add makes, and a lookup would reach only the first of two equal tags.
struct BuiltinText
{
    const char *tag;
    const char *text;
};

// The defaults of every tag, in table order. Wording is the program's own and
// stays as it is (translations go into globalstr.scfg).
constexpr BuiltinText kBuiltinTexts[] = {
    {"msg_about", "About this program..."},
    {"msg_noalt", "Picture without Alt-Text"},
    {"msg_unknlink", "Unknown link"},
    {"err_error", "Error"},
    {"err_error_ok", "Terminate program"},
    {"err_fileopen", "The configuration file \"%s\" could not be found."},
    {"err_xmlread", "The configuration \"%s\" could not be loaded (Error: %s @ %s)."},
    {"err_xmldamaged", "The configuration \"%s\" seem to be damaged (Error: %s @ %s)."},
    {"err_xmldamagedone", "The configuration \"%s\" seem to be damaged (%s)."},
    {"err_xmlnoroot", "No root element found in \"%s\""},
    {"err_xmlnoconf", "The root element in \"%s\" is named \"%s\" instead of \"%s\""},
    {"err_xmlmissnode", "One or more main nodes are missing"},
    {"err_xmlnostartmenu", "The Configuration does not contain a proper startmenu entry"},
    {"err_xmlmissmenu", "The referenced menu can not be found in the configuration"},
    {"err_xmlnoentry", "The start menu has no entry!"},
    {"err_xmlwrongver",
     "The %s-file asks for a minimum program version of %s. Please upgrade your runtime program."},
    {"err_confcontent",
     "The configuration \"%s\" can not be used with this version of the runtime program (Error: %s)."},
    {"err_drivercreate", "An error occured during the initalization of the driver-manager (%s)."},
    {"err_driverload", "An error occured during the loading of the drivers (%s)."},
    {"err_loadconf",
     "Couldn't load the given Configuration and couldn't revert to the old configuration!"},
    {"err_drv_notfound", "The internal driver \"%s\" is not supported by this version."},
    {"err_drv_aloaded", "The internal driver \"%s\" is already loaded."},
    {"err_drv_loaddrv", "The internal drivers could not be loaded (Error: %s)."},
    {"err_restart", "Could not restart the Configuration!"},
    {"res_initializing", "Initializing..."},
    {"res_init_wait", "Waiting for network..."},
    {"res_init_driv", "Initializing drivers..."},
    {"res_init_setscreen", "Loading screen settings..."},
    {"res_init_earlystartcmdlist", "Running early startup commandlist..."},
    {"res_init_startcmdlist", "Running startup commandlist..."},
    {"res_unloading", "Unloading current configuration..."},
    {"res_waitingforcmd", "Waiting for commands..."},
    {"res_loading", "Loading configuration..."},
    {"res_readingconf", "Reading configuration file..."},
    {"res_launchconf", "Launching the loaded configuration..."},
    {"res_loadedrv", "Loading the external driver \"%s\" ..."},
    {"res_losdidrv", "Loading the internal driver \"%s\" ..."},
    {"res_uprun", "<p align=\"center\">The Zephyn Korvel is up and running!</p>"},
    {"res_ask_quithead", "Close program?"},
    {"res_ask_quit", "Dou you want to close the program?"},
    {"res_ask_yes", "Yes"},
    {"res_ask_no", "No"},
    {"msg_shutdownsys",
     "The configuration of the running TAVU will shut down the system in a few seconds."},
    {"msg_rebootsys",
     "The configuration of the running TAVU will reboot the system in a few seconds."},
    {"msg_sipinfoins", "SIP Information"},
    {"msg_sipinfocon", "ID: %s\r\nDisplayname: %s\r\nRegistered: %s\r\nIP: %s:%d"},
    {"msg_ok", "Ok"},
};

qsizetype indexOfTag(const QStringList &tags, const QString &tag)
{
    for (qsizetype i = 0; i < tags.size(); ++i)
        if (tags.at(i).compare(tag, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

// True when `parent` and its ancestors, nearest first, carry the names
// `names[count - 1]` down to `names[0]`, none of them being `top` itself.
bool ancestorsMatch(xml::Node parent, xml::Node top, const QStringList &names, qsizetype count)
{
    // With a count of 0 the loop does not run and any parent will do. For "a/b/c" the count is 2:
    // the parent must be named b, then its parent a.
    for (qsizetype i = count - 1; i >= 0; --i, parent = parent.parent()) {
        // The test for `top` comes first, so the name of the top element never counts as a step of
        // the path and the climb cannot leave the subtree.
        if (parent == top || !xml::NameIs(parent, names.at(i).toStdString()))
            return false;
    }
    return true;
}

// The first element below `top`, depth first, whose name is the path's last
// name and whose parents carry the names before it: a single name is found
// at any depth, "a/b" finds a `b` directly inside an `a`.
xml::Node findPath(xml::Node top, const QString &path)
{
    // Empty parts drop out: "/a//b" means "a/b", and a lone "/" has no names and finds nothing.
    const QStringList names = path.split(u'/', Qt::SkipEmptyParts);
    if (names.isEmpty())
        return {};
    const std::string last = names.constLast().toStdString();
    const qsizetype before = names.size() - 1;
    // Walks by child, sibling and parent links instead of recursion, so deep nesting costs no
    // stack. An empty `top` has no first child and skips the loop.
    for (xml::Node n = top.first_child(); n;) {
        if (n.type() == pugi::node_element && xml::NameIs(n, last)
            && ancestorsMatch(n.parent(), top, names, before))
            return n;
        if (n.first_child()) {
            n = n.first_child();
            continue;
        }
        // A finished branch climbs to the nearest ancestor that still has a sibling. Stopping at
        // `top` keeps the search from running on into the siblings of `top` itself.
        while (n != top && !n.next_sibling())
            n = n.parent();
        if (n == top)
            break;
        n = n.next_sibling();
    }
    return {};
}

// XML turns a literal CR LF into LF when it reads a file, so CR is written as
// a character reference to survive the round trip. Only element text can
// hold a CR here: markup and indentation never contain one.
struct CarriageReturnEscaper : pugi::xml_writer
{
    // Collects the whole output in memory, because WriteFileSafely wants all bytes at once.
    QByteArray out;
    void write(const void *data, size_t size) override
    {
        const char *p = static_cast<const char *>(data);
        // Data may arrive in pieces cut anywhere. Going byte by byte is enough, since in UTF-8 a
        // CR is one byte and never part of a longer character.
        for (size_t i = 0; i < size; ++i) {
            if (p[i] == '\r')
                out.append("&#13;");
            else
                out.append(p[i]);
        }
    }
};

bool isNameStart(QChar c)
{
    // Works on UTF-16 units: everything from 0x80 up passes, so a character outside the basic
    // plane is accepted as its two surrogate halves.
    return c.isLetter() || c == u'_' || c == u':' || c.unicode() >= 0x80;
}

// Element names as the string list file needs them: an XML name that is not
// reserved for XML itself.
bool isElementName(const QString &tag)
{
    // Digits, '-' and '.' may follow but not lead: "a1" passes, "1a" does not. "XmlText" fails for
    // its reserved beginning, while "err_xmlread" is fine.
    if (tag.isEmpty() || !isNameStart(tag.at(0))
        || tag.startsWith(QLatin1String("xml"), Qt::CaseInsensitive))
        return false;
    for (QChar c : tag)
        if (!isNameStart(c) && !c.isDigit() && c != u'-' && c != u'.')
            return false;
    return true;
}

} // namespace

TResString::TResString() = default;

void TResString::ResetList()
{
    m_tags.clear();
    m_texts.clear();
    for (const BuiltinText &b : kBuiltinTexts) {
        m_tags.append(QString::fromUtf8(b.tag));
        m_texts.append(QString::fromUtf8(b.text));
    }
}

void TResString::Add(const QString &tag, const QString &text)
{
    const qsizetype i = indexOfTag(m_tags, tag);
    if (i >= 0) {
        // Only the text changes. The pair keeps its place and the first spelling of its tag, so
        // the order in a dump stays stable.
        m_texts[i] = text;
        return;
    }
    m_tags.append(tag);
    m_texts.append(text);
}

QString TResString::GetString(const QString &tag) const
{
    const qsizetype i = indexOfTag(m_tags, tag);
    return i >= 0 ? m_texts.at(i) : QString();
}

bool TResString::ReadXMLNode(xml::Node node)
{
    if (!node)
        return false;
    for (xml::Node c = node.first_child(); c; c = c.next_sibling()) {
        // Comments and loose text between the entries are skipped. Of two elements with the same
        // name the later one wins, through Add.
        if (c.type() != pugi::node_element)
            continue;
        Add(QString::fromUtf8(c.name()), ReadNodeText(c));
    }
    return true;
}

bool TResString::ReadXMLFile(const QString &path, const QString &nodePath)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    xml::Document doc;
    // The table is not touched until parsing and the node search have succeeded, which is what
    // keeps it whole on a failure.
    if (!xml::Parse(doc, std::string_view(bytes.constData(), size_t(bytes.size()))))
        return false;
    // The nodes belong to `doc`, so they must be used up before it goes out of scope.
    xml::Node node = xml::Root(doc);
    if (!nodePath.isEmpty())
        node = findPath(node, nodePath);
    return node && ReadXMLNode(node);
}

bool TResString::DumpXMLFile(const QString &path) const
{
    xml::Document doc;
    xml::Node decl = doc.append_child(pugi::node_declaration);
    decl.append_attribute("version") = "1.0";
    decl.append_attribute("encoding") = "utf-8";
    xml::Node root = doc.append_child("stringlist");
    bool complete = true;
    for (qsizetype i = 0; i < m_tags.size(); ++i) {
        if (!isElementName(m_tags.at(i))) {
            // The remaining pairs are still written, so a false result can also come with a new
            // file on the disk.
            complete = false;
            continue;
        }
        // pugixml copies the name, so the temporary UTF-8 bytes need to last only for this
        // statement.
        xml::Node entry = root.append_child(m_tags.at(i).toUtf8().constData());
        if (!m_texts.at(i).isEmpty())
            entry.append_child(pugi::node_pcdata).set_value(m_texts.at(i).toUtf8().constData());
    }

    // The escaping has to happen behind pugixml: a "&#13;" put into the node's text would be saved
    // as "&amp;#13;".
    CarriageReturnEscaper writer;
    doc.save(writer, "  ", pugi::format_indent, pugi::encoding_utf8);
    // The write stands first so that an incomplete table does not short-circuit it away.
    return WriteFileSafely(path, writer.out) && complete;
}

TResString &gResString()
{
    // Made on the first call, and empty until LoadProgramStrings fills it; before that GetString
    // finds no tag.
    static TResString table;
    return table;
}

void LoadProgramStrings(TResString &table, const QString &appPath, xml::Node stringList)
{
    table.ResetList();
    // A missing or malformed file leaves the built-in texts.
    table.ReadXMLFile(QDir(appPath).filePath(QLatin1String(kGlobalStringFile)));
    // Comes last to override the file: if the file sets msg_ok to "Fine" and this list sets MSG_OK
    // to "Go", GetString("msg_ok") gives "Go".
    if (stringList)
        table.ReadXMLNode(stringList);
}

} // namespace korvel
