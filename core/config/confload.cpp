/*
 * Loads configuration XML from plain or packed files and resolves chains of parent files.
 * LoadConfigWithParent starts the chain and loadWithParent recurses: it loads a file, then its
 * parent with all ancestors merged, lays the file over that and hands the result back. LoadXmlFile
 * parses inside the buffer it read, but passes ANSI text to ParseConfigBytes, which packed files
 * also reach after InflateZlib. Both parsers end in finishParse, which records the last element
 * and throws on malformed text.
 */
#include "core/config/confload.h"

#include "core/common/ansicodec.h"
#include "core/common/pathbytes.h"
#include "core/common/textformat.h"
#include "core/config/conferrors.h"
#include "core/config/confmerge.h"

#include <QFile>
#include <QFileInfo>

#include <zlib.h>

#include <functional>
#include <limits>
#include <new>

namespace korvel {

namespace {

// A chain deeper than this is a loop through links or a generated chain
// that nobody means; either way the configuration cannot be used.
constexpr int MaxParentDepth = 64;

// Packed configurations inflate to a few megabytes; anything beyond this
// is a damaged or hostile stream.
constexpr qsizetype MaxUnpackedSize = qsizetype(1) << 30;

// Comments are dropped; CDATA sections, escapes and end-of-line
// normalisation as XML has them.
constexpr unsigned ParseOptions = pugi::parse_default;

const QString DamagedParent = QStringLiteral("Damaged parent file \"%s\"!");
const QString MissingParent = QStringLiteral("Can not find the parent file \"%s\"!");

bool isFile(const QString &path) { return IsPlainFile(path); }

// Resolves links and ".." so that two spellings of one file compare equal in the parent chain.
// canonicalFilePath is empty for a file that does not exist, hence the fallback.
QString canonical(const QString &path)
{
    const QString c = QFileInfo(path).canonicalFilePath();
    return c.isEmpty() ? QFileInfo(path).absoluteFilePath() : c;
}

QString position(const QByteArray &bytes, ptrdiff_t offset)
{
    // pugixml reports a byte offset; people editing the file want a line.
    const qsizetype end = qBound<qsizetype>(0, qsizetype(offset), bytes.size());
    qsizetype line = 1;
    qsizetype lineStart = 0;
    for (qsizetype i = 0; i < end; ++i) {
        if (bytes.at(i) == '\n') {
            ++line;
            lineStart = i + 1;
        }
    }
    return FormatText(QStringLiteral("line %d, column %d"),
                      {QString::number(line), QString::number(end - lineStart + 1)});
}

QByteArray readWholeFile(const QString &fileName)
{
    QFile file;
    if (!IsPlainFile(fileName) || !OpenForReading(file, fileName))
        throw EFileOpenError(FormatText(QStringLiteral("Cannot open file \"%s\""), {fileName}));
    QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw EXmlReadError(FormatText(QStringLiteral("Stream read error in \"%s\": %s"),
                                       {fileName, file.errorString()}));
    return bytes;
}

// Returns false, without throwing, for a missing file or a root that is not `configuration`; in
// the second case `xml` keeps what was parsed, so that a caller can report it. `chain` holds the
// canonical paths of the files visited so far.
bool loadWithParent(xml::Document &xml, const QString &fileName, QStringList &chain,
                    QString *lastLoadedNode)
{
    if (!isFile(fileName))
        return false;
    LoadXmlFile(xml, fileName, lastLoadedNode);
    const xml::Node root = xml::Root(xml);
    if (!root || !xml::NameIs(root, "configuration"))
        return false;
    const QString parentDoc = ConfigPath(xml::AttributeText(root, "parentdoc"));
    if (parentDoc.isEmpty())
        return true;

    // The parent is sought from the folder of the file that names it: "base.qcfg" in "conf/a.qcfg"
    // means "conf/base.qcfg".
    const QString parentPath = FolderOf(fileName) + parentDoc;
    if (!isFile(parentPath))
        throw EFileOpenError(FormatText(MissingParent, {parentPath}));
    const QString key = canonical(parentPath);
    // The starting file is already in the chain, so a file naming itself is caught here, and at
    // most 63 parents fit below the limit of 64.
    if (chain.contains(key) || chain.size() >= MaxParentDepth)
        throw EConfContent(FormatText(DamagedParent, {parentPath}));
    chain.append(key);

    xml::Document parent;
    // Passing nullptr keeps the caller's last element that of the starting file, not of a parent.
    loadWithParent(parent, parentPath, chain, nullptr);
    const xml::Node parentRoot = xml::Root(parent);
    if (!parentRoot)
        throw EConfContent(FormatText(DamagedParent, {parentPath}));
    // For a chain A, B, C the recursion has already laid B over C, and A now goes over that. The
    // result lives in `parent`, so it is moved out; the move destroys the old content of `xml`,
    // and `root` must not be used afterwards.
    MergeConfigNode(root, parentRoot, WholeReplaceLists());
    xml = std::move(parent);
    return true;
}

} // namespace

QString ConfigPath(const QString &text)
{
    QString path = text;
    path.replace(u'\\', u'/');
    return path;
}

QString ChangeFileExt(const QString &path, const QString &extension)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    const qsizetype dot = path.lastIndexOf(u'.');
    if (dot > slash)
        return path.left(dot) + extension;
    return path + extension;
}

QString FolderOf(const QString &path)
{
    const qsizetype slash = path.lastIndexOf(u'/');
    return slash >= 0 ? path.left(slash + 1) : QString();
}

// Follows the last child element at each level, skipping trailing text: <a><b/><c><d/>text</c></a>
// gives "/a/c/d". Without a root the path is empty.
QString LastElementPath(const xml::Document &doc)
{
    QString path;
    for (xml::Node n = xml::Root(doc); n;) {
        path += u'/';
        path += QString::fromUtf8(n.name());
        xml::Node last = n.last_child();
        while (last && last.type() != pugi::node_element)
            last = last.previous_sibling();
        n = last;
    }
    return path;
}

namespace {

// Shared tail of the two parsers: the last element read, and the error.
void finishParse(const xml::Document &doc, const pugi::xml_parse_result &result,
                 const QString &fileName, QString *lastLoadedNode,
                 const std::function<QByteArray()> &originalBytes)
{
    // Also a partly parsed document names the element where reading stopped.
    if (lastLoadedNode && xml::Root(doc))
        *lastLoadedNode = LastElementPath(doc);
    // A document without any element is let through here; the callers' root checks deal with it.
    if (result || result.status == pugi::status_no_document_element)
        return;
    throw EXmlReadError(FormatText(QStringLiteral("%s (%s of \"%s\")"),
                                   {QString::fromUtf8(result.description()),
                                    position(originalBytes(), result.offset), fileName}));
}

} // namespace

void ParseConfigBytes(xml::Document &doc, const QByteArray &bytes, const QString &fileName,
                      QString *lastLoadedNode)
{
    // ANSI bytes are converted to UTF-8 while the declaration in the text still names the old
    // encoding, so the parser is told the encoding instead of detecting it.
    const bool ansi = xml::DeclaresAnsiEncoding(std::string_view(bytes.constData(), size_t(bytes.size())));
    const QByteArray text = ansi ? FromAnsi(bytes).toUtf8() : bytes;
    doc.reset();
    const pugi::xml_parse_result result = doc.load_buffer(
        text.constData(), size_t(text.size()), ParseOptions, ansi ? pugi::encoding_utf8 : pugi::encoding_auto);
    finishParse(doc, result, fileName, lastLoadedNode, [&text] { return text; });
}

void LoadXmlFile(xml::Document &doc, const QString &fileName, QString *lastLoadedNode)
{
    QFile file;
    if (!IsPlainFile(fileName) || !OpenForReading(file, fileName))
        throw EFileOpenError(FormatText(QStringLiteral("Cannot open file \"%s\""), {fileName}));
    // Read straight into memory that the document takes over, so that the
    // parser works in place instead of on a copy of a file of megabytes.
    const qint64 size = file.size();
    if (size < 0 || quint64(size) >= std::numeric_limits<size_t>::max() / 2)
        throw EXmlReadError(FormatText(QStringLiteral("Stream read error in \"%s\""), {fileName}));
    // The document later frees this block itself, so it must come from pugixml's own allocator.
    // The extra byte keeps the request above zero for an empty file, so a null result means no
    // memory.
    char *buffer = static_cast<char *>(pugi::get_memory_allocation_function()(size_t(size) + 1));
    if (!buffer)
        throw std::bad_alloc();
    if (file.read(buffer, size) != size) {
        pugi::get_memory_deallocation_function()(buffer);
        throw EXmlReadError(FormatText(QStringLiteral("Stream read error in \"%s\": %s"),
                                       {fileName, file.errorString()}));
    }
    if (xml::DeclaresAnsiEncoding(std::string_view(buffer, size_t(size)))) {
        const QByteArray bytes(buffer, size);
        pugi::get_memory_deallocation_function()(buffer);
        ParseConfigBytes(doc, bytes, fileName, lastLoadedNode);
        return;
    }
    doc.reset();
    // The document owns the buffer from here on, also when parsing fails.
    const pugi::xml_parse_result result =
        doc.load_buffer_inplace_own(buffer, size_t(size), ParseOptions, pugi::encoding_auto);
    // Parsing in place has altered the buffer, so the line of an error is counted in a fresh read
    // of the file. This runs only on failure.
    finishParse(doc, result, fileName, lastLoadedNode, [&fileName] {
        QFile again;
        return OpenForReading(again, fileName) ? again.readAll() : QByteArray();
    });
}

QByteArray InflateZlib(const QByteArray &packed, qsizetype limit)
{
    if (quint64(packed.size()) > quint64(std::numeric_limits<uInt>::max()))
        throw EUnpackError(QStringLiteral("Packed configuration is too large"));
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        throw EUnpackError(QStringLiteral("zlib cannot be initialised"));
    struct End { z_stream &s; ~End() { inflateEnd(&s); } } end{stream};

    QByteArray out;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(packed.constData()));
    stream.avail_in = uInt(packed.size());
    qsizetype chunk = qMax<qsizetype>(packed.size() * 4, 64 * 1024);
    for (;;) {
        const qsizetype used = out.size();
        // Allows one byte beyond the limit, to tell a stream that just fits from one that is too
        // long. With a limit of 10, output may reach 11 bytes: a stream ending there fails the
        // check after the loop, a longer one finds no room in the next round.
        const qsizetype room = qMin(chunk, limit + 1 - used);
        if (room <= 0)
            throw EUnpackError(QStringLiteral("Packed configuration is too large"));
        out.resize(used + room);
        stream.next_out = reinterpret_cast<Bytef *>(out.data() + used);
        stream.avail_out = uInt(room);
        const int rc = inflate(&stream, Z_NO_FLUSH);
        out.resize(used + room - qsizetype(stream.avail_out));
        if (rc == Z_STREAM_END)
            break;
        if (rc != Z_OK && !(rc == Z_BUF_ERROR && stream.avail_out == 0))
            throw EUnpackError(FormatText(QStringLiteral("Damaged zlib stream (%s)"),
                                          {QString::fromLatin1(stream.msg ? stream.msg : "damaged")}));
        // Input used up with output space left means the end marker never came. If the output is
        // full instead, zlib may still hold data, so the loop goes on with a new chunk.
        if (stream.avail_in == 0 && stream.avail_out > 0)
            throw EUnpackError(QStringLiteral("Damaged zlib stream (truncated)"));
        chunk = qMin<qsizetype>(chunk * 2, 64 * 1024 * 1024);
    }
    if (out.size() > limit)
        throw EUnpackError(QStringLiteral("Packed configuration is too large"));
    return out;
}

void LoadPackedXmlFile(xml::Document &doc, const QString &fileName, QString *lastLoadedNode)
{
    const QByteArray text = InflateZlib(readWholeFile(fileName), MaxUnpackedSize);
    ParseConfigBytes(doc, text, fileName, lastLoadedNode);
}

bool LoadConfigWithParent(xml::Document &xml, const QString &fileName, QString *lastLoadedNode)
{
    QStringList chain{canonical(fileName)};
    return loadWithParent(xml, fileName, chain, lastLoadedNode);
}

} // namespace korvel
