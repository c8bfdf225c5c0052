/*
 * Loads a configuration into a pugixml tree and turns the tree back into bytes of the same
 * encoding. LoadDcfgFile chooses between the ANSI codec and pugixml's own detection, parses,
 * checks the depth and records the choice in a DcfgEncoding. SaveDcfgFile depends on that record,
 * so the two belong together as a pair.
 */
#include "tools/prefora/dcfgfile.h"

#include "core/common/ansicodec.h"
#include "core/common/pathbytes.h"
#include "core/common/safefile.h"
#include "core/common/xmlsave.h"
#include "core/config/confwrite.h"

#include <QFile>

#include <cerrno>
#include <cstring>


namespace korvel::prefora {

namespace {

// The default flags would drop the declaration, comments, document type and processing
// instructions while parsing, and a later save would lose them.
constexpr unsigned kParseOptions = pugi::parse_default | pugi::parse_declaration
                                   | pugi::parse_comments | pugi::parse_doctype | pugi::parse_pi;

// Finds the first element nested deeper than the limit, without recursion.
class DepthCheck : public pugi::xml_tree_walker
{
public:
    bool for_each(pugi::xml_node &) override
    {
        // The root element has depth 0, so a node at depth 255 passes and one at 256 ends the
        // walk. Text and comment nodes count as well.
        tooDeep = depth() >= kMaxDcfgDepth;
        return !tooDeep;
    }
    bool tooDeep = false;
};

bool hasByteOrderMark(const QByteArray &bytes)
{
    return bytes.startsWith("\xEF\xBB\xBF") || bytes.startsWith("\xFF\xFE")
           || bytes.startsWith("\xFE\xFF");
}

bool parse(xml::Document &doc, const QByteArray &bytes, pugi::xml_encoding encoding,
           pugi::xml_parse_result &result)
{
    result = doc.load_buffer(bytes.constData(), size_t(bytes.size()), kParseOptions, encoding);
    return result && xml::Root(doc);
}

QString parseError(const pugi::xml_parse_result &result)
{
    // A parse without an error can still arrive here, because parse() also asks for a root
    // element.
    if (!result)
        return QStringLiteral("%1 at offset %2")
            .arg(QString::fromUtf8(result.description()))
            .arg(result.offset);
    return QStringLiteral("The document has no root element.");
}

QByteArray dcfgBytes(const xml::Document &doc, const DcfgEncoding &encoding)
{
    // This test comes first: an ANSI file was parsed from recoded bytes, so its `encoding` field
    // says UTF-8 and the flag alone tells the difference.
    if (encoding.ansi)
        return SaveEightBit(doc, EightBitEncoding::Ansi);
    if (encoding.encoding == pugi::encoding_latin1)
        return SaveEightBit(doc, EightBitEncoding::Latin1);
    return QByteArray::fromStdString(
        xml::SaveReadingBack(doc, encoding.encoding, encoding.byteOrderMark ? pugi::format_write_bom : 0));
}

} // namespace

bool LoadDcfgFile(const QString &path, xml::Document &doc, DcfgEncoding &encoding, QString &error)
{
    QFile file;
    if (!OpenForReading(file, path)) {
        error = QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    const QByteArray bytes = file.readAll();
    pugi::xml_parse_result result;
    // The detection of the XML layer, as the program reads configurations.
    const bool ansi = xml::DeclaresAnsiEncoding(std::string_view(bytes.constData(), size_t(bytes.size())));
    const bool ok = ansi ? parse(doc, FromAnsi(bytes).toUtf8(), pugi::encoding_utf8, result)
                         : parse(doc, bytes, pugi::encoding_auto, result);
    encoding = DcfgEncoding{result.encoding, ansi, hasByteOrderMark(bytes)};
    if (!ok) {
        error = parseError(result);
        doc.reset();
        return false;
    }
    DepthCheck depth;
    doc.traverse(depth);
    if (depth.tooDeep) {
        error = QStringLiteral("Elements are nested deeper than %1 levels.").arg(kMaxDcfgDepth);
        doc.reset();
        return false;
    }
    return true;
}

bool SaveDcfgFile(const xml::Document &doc, const QString &path, const DcfgEncoding &encoding,
                  QString &error)
{
    return WriteFileSafely(path, dcfgBytes(doc, encoding), &error);
}

} // namespace korvel::prefora
