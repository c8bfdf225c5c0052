#include "intdrivers/news/feedencoding.h"

#include <QHash>
#include <QRegularExpression>

#include <array>
#include <cerrno>
#include <cstring>
#include <iconv.h>

namespace korvel {

namespace {

struct NamedCodePage
{
    const char *name;
    int codePage;
};

// In the order of entry: a name already present keeps its first code page.
constexpr NamedCodePage kEncodings[] = {
    {"IBM037", 37}, {"IBM437", 437}, {"IBM500", 500}, {"ASMO-708", 708}, {"ASMO-449+", 709},
    {"BCON V4", 709}, {"Arabic", 710}, {"DOS-720", 720}, {"ibm737", 737}, {"ibm775", 775},
    {"ibm850", 850}, {"ibm852", 852}, {"IBM855", 855}, {"ibm857", 857}, {"IBM00858", 858},
    {"IBM860", 860}, {"ibm861", 861}, {"DOS-862", 862}, {"IBM863", 863}, {"IBM864", 864},
    {"IBM865", 865}, {"cp866", 866}, {"ibm869", 869}, {"IBM870", 870}, {"windows-874", 874},
    {"cp875", 875}, {"shift_jis", 932}, {"gb2312", 936}, {"ks_c_5601-1987", 949}, {"big5", 950},
    {"IBM1026", 1026}, {"IBM01047", 1047}, {"IBM01140", 1140}, {"IBM01141", 1141},
    {"IBM01142", 1142}, {"IBM01143", 1143}, {"IBM01144", 1144}, {"IBM01145", 1145},
    {"IBM01146", 1146}, {"IBM01147", 1147}, {"IBM01148", 1148}, {"IBM01149", 1149},
    {"utf-16", 1200}, {"unicodeFFFE", 1201}, {"windows-1250", 1250}, {"windows-1251", 1251},
    {"windows-1252", 1252}, {"windows-1253", 1253}, {"windows-1254", 1254},
    {"windows-1255", 1255}, {"windows-1256", 1256}, {"windows-1257", 1257},
    {"windows-1258", 1258}, {"Johab", 1361}, {"macintosh", 10000}, {"x-mac-japanese", 10001},
    {"x-mac-chinesetrad", 10002}, {"x-mac-korean", 10003}, {"x-mac-arabic", 10004},
    {"x-mac-hebrew", 10005}, {"x-mac-greek", 10006}, {"x-mac-cyrillic", 10007},
    {"x-mac-chinesesimp", 10008}, {"x-mac-romanian", 10010}, {"x-mac-ukrainian", 10017},
    {"x-mac-thai", 10021}, {"x-mac-ce", 10029}, {"x-mac-icelandic", 10079},
    {"x-mac-turkish", 10081}, {"x-mac-croatian", 10082}, {"utf-32", 12000}, {"utf-32BE", 12001},
    {"x-Chinese_CNS", 20000}, {"x-cp20001", 20001}, {"x_Chinese-Eten", 20002},
    {"x-cp20003", 20003}, {"x-cp20004", 20004}, {"x-cp20005", 20005}, {"x-IA5", 20105},
    {"x-IA5-German", 20106}, {"x-IA5-Swedish", 20107}, {"x-IA5-Norwegian", 20108},
    {"us-ascii", 20127}, {"x-cp20261", 20261}, {"x-cp20269", 20269}, {"IBM273", 20273},
    {"IBM277", 20277}, {"IBM278", 20278}, {"IBM280", 20280}, {"IBM284", 20284},
    {"IBM285", 20285}, {"IBM290", 20290}, {"IBM297", 20297}, {"IBM420", 20420},
    {"IBM423", 20423}, {"IBM424", 20424}, {"x-EBCDIC-KoreanExtended", 20833},
    {"IBM-Thai", 20838}, {"koi8-r", 20866}, {"IBM871", 20871}, {"IBM880", 20880},
    {"IBM905", 20905}, {"IBM00924", 20924}, {"EUC-JP", 20932}, {"x-cp20936", 20936},
    {"x-cp20949", 20949}, {"cp1025", 21025}, {"koi8-u", 21866}, {"iso-8859-1", 28591},
    {"iso-8859-2", 28592}, {"iso-8859-3", 28593}, {"iso-8859-4", 28594}, {"iso-8859-5", 28595},
    {"iso-8859-6", 28596}, {"iso-8859-7", 28597}, {"iso-8859-8", 28598}, {"iso-8859-9", 28599},
    {"iso-8859-13", 28603}, {"iso-8859-15", 28605}, {"x-Europa", 29001},
    {"iso-8859-8-i", 38598}, {"iso-2022-jp", 50220}, {"csISO2022JP", 50221},
    {"iso-2022-jp", 50222}, {"iso-2022-kr", 50225}, {"x-cp50227", 50227}, {"euc-jp", 51932},
    {"EUC-CN", 51936}, {"euc-kr", 51949}, {"hz-gb-2312", 52936}, {"GB18030", 54936},
    {"x-iscii-de", 57002}, {"x-iscii-be", 57003}, {"x-iscii-ta", 57004}, {"x-iscii-te", 57005},
    {"x-iscii-as", 57006}, {"x-iscii-or", 57007}, {"x-iscii-ka", 57008}, {"x-iscii-ma", 57009},
    {"x-iscii-gu", 57010}, {"x-iscii-pa", 57011}, {"utf-7", 65000}, {"utf-8", 65001},
};

constexpr int kUtf8 = 65001;

const QHash<QString, int> &EncodingTable()
{
    static const QHash<QString, int> table = [] {
        QHash<QString, int> t;
        for (const NamedCodePage &e : kEncodings) {
            const QString key = QString::fromLatin1(e.name).toLower();
            if (!t.contains(key))
                t.insert(key, e.codePage);
        }
        return t;
    }();
    return table;
}

// Code pages whose converter this system names differently from "CPnnn".
struct CodePageCharset
{
    int codePage;
    const char *charset;
};
constexpr CodePageCharset kCharsets[] = {
    {708, "ISO-8859-6"},  {950, "BIG5"},         {1200, "UTF-16LE"},     {1201, "UTF-16BE"},
    {1361, "JOHAB"},      {10000, "MACINTOSH"},  {10007, "MACCYRILLIC"}, {10017, "MAC-UK"},
    {12000, "UTF-32LE"},  {12001, "UTF-32BE"},   {20127, "ASCII"},       {20269, "ISO_6937"},
    {20866, "KOI8-R"},    {20932, "EUC-JP"},     {20936, "EUC-CN"},      {20949, "EUC-KR"},
    {21025, "CP1025"},    {21866, "KOI8-U"},     {28591, "ISO-8859-1"},  {28592, "ISO-8859-2"},
    {28593, "ISO-8859-3"}, {28594, "ISO-8859-4"}, {28595, "ISO-8859-5"}, {28596, "ISO-8859-6"},
    {28597, "ISO-8859-7"}, {28598, "ISO-8859-8"}, {28599, "ISO-8859-9"}, {28603, "ISO-8859-13"},
    {28605, "ISO-8859-15"}, {38598, "ISO-8859-8"}, {50220, "ISO-2022-JP"},
    {50221, "ISO-2022-JP"}, {50222, "ISO-2022-JP"}, {50225, "ISO-2022-KR"},
    {50227, "ISO-2022-CN"}, {51932, "EUC-JP"},   {51936, "EUC-CN"},      {51949, "EUC-KR"},
    {54936, "GB18030"},   {65000, "UTF-7"},
};

// Opens a converter from the code page to UTF-8; (iconv_t)-1 when none.
iconv_t OpenConverter(int codePage)
{
    QList<QByteArray> names;
    for (const CodePageCharset &c : kCharsets)
        if (c.codePage == codePage)
            names.append(c.charset);
    // The EBCDIC pages 20273 to 20905 are IBM's 273 to 905.
    if (codePage > 20000 && codePage < 21000)
        names.append("IBM" + QByteArray::number(codePage - 20000));
    names.append("CP" + QByteArray::number(codePage));
    names.append("IBM" + QByteArray::number(codePage));
    for (const QByteArray &name : names) {
        const iconv_t cd = iconv_open("UTF-8", name.constData());
        if (cd != iconv_t(-1))
            return cd;
    }
    return iconv_t(-1);
}

const char kReplacement[] = "\xEF\xBF\xBD";

// A text with more than this many bytes that cannot be read, which are
// more than one in kUnreadableShare of the bytes read so far, is taken to
// be in another encoding than it declares; its rest is read byte by byte
// (see Convert).
constexpr qsizetype kMaxUnreadable = 256;
constexpr qsizetype kUnreadableShare = 8;

// The UTF-8 text of one byte.
struct ByteText
{
    char bytes[8] = {};
    qsizetype size = 0;
    void set(const char *text, qsizetype n)
    {
        std::memcpy(bytes, text, size_t(n));
        size = n;
    }
};
using ByteTable = std::array<ByteText, 256>;

// The UTF-8 text of each byte of a single-byte code page, U+FFFD for the
// bytes it does not define; false for a code page whose bytes may begin a
// longer sequence or shift a state.
bool ReadByteTable(iconv_t cd, ByteTable &table)
{
    for (int b = 0; b < 256; ++b) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char byte = char(b);
        char *in = &byte;
        size_t inLeft = 1;
        char buffer[16];
        char *out = buffer;
        size_t outLeft = sizeof buffer;
        if (iconv(cd, &in, &inLeft, &out, &outLeft) == size_t(-1)) {
            if (errno != EILSEQ)
                return false;
            table[size_t(b)].set(kReplacement, 3);
            continue;
        }
        const qsizetype written = qsizetype(sizeof buffer - outLeft);
        // A byte that writes nothing, or whose end writes more, shifts a state.
        if (written == 0 || written > qsizetype(sizeof table[0].bytes)
            || iconv(cd, nullptr, nullptr, &out, &outLeft) == size_t(-1)
            || qsizetype(sizeof buffer - outLeft) != written)
            return false;
        table[size_t(b)].set(buffer, written);
    }
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    return true;
}

void ConvertByTable(const ByteTable &table, const char *in, size_t length, QByteArray &utf8)
{
    const qsizetype start = utf8.size();
    utf8.resize(start + qsizetype(length) * qsizetype(sizeof table[0].bytes));
    char *out = utf8.data() + start;
    for (size_t i = 0; i < length; ++i) {
        const ByteText &text = table[static_cast<unsigned char>(in[i])];
        std::memcpy(out, text.bytes, sizeof text.bytes);
        out += text.size;
    }
    utf8.truncate(out - utf8.constData());
}

// Converts with iconv; a byte that cannot be read becomes U+FFFD, at no
// more cost than one that can: single-byte code pages go through a table,
// and a multi-byte text where such bytes are many has its rest read as
// ASCII, every other byte unreadable.
bool Convert(iconv_t cd, const QByteArray &raw, QByteArray &utf8)
{
    utf8.clear();
    utf8.reserve(raw.size() + raw.size() / 2 + 16);
    ByteTable table;
    if (ReadByteTable(cd, table)) {
        ConvertByTable(table, raw.constData(), size_t(raw.size()), utf8);
        return true;
    }
    char *in = const_cast<char *>(raw.constData());
    size_t inLeft = size_t(raw.size());
    char buffer[4096];
    qsizetype unreadable = 0;
    while (inLeft > 0) {
        const qsizetype done = raw.size() - qsizetype(inLeft);
        if (unreadable > kMaxUnreadable && unreadable * kUnreadableShare > done) {
            for (int b = 0; b < 256; ++b) {
                const char ascii = char(b);
                table[size_t(b)].set(b < 0x80 ? &ascii : kReplacement, b < 0x80 ? 1 : 3);
            }
            ConvertByTable(table, in, inLeft, utf8);
            return true;
        }
        char *out = buffer;
        size_t outLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &out, &outLeft);
        utf8.append(buffer, qsizetype(sizeof buffer - outLeft));
        if (r != size_t(-1) || errno == E2BIG)
            continue;
        if (errno != EILSEQ && errno != EINVAL)
            return false;
        utf8.append(kReplacement);
        ++unreadable;
        ++in;
        --inLeft;
    }
    // The end of a stateful encoding (ISO-2022) may still write bytes.
    char *out = buffer;
    size_t outLeft = sizeof buffer;
    iconv(cd, nullptr, nullptr, &out, &outLeft);
    utf8.append(buffer, qsizetype(sizeof buffer - outLeft));
    return true;
}

bool ConvertFrom(int codePage, const QByteArray &raw, QByteArray &utf8)
{
    const iconv_t cd = OpenConverter(codePage);
    if (cd == iconv_t(-1))
        return false;
    const bool ok = Convert(cd, raw, utf8);
    iconv_close(cd);
    return ok;
}

bool StartsWith(const QByteArray &raw, const char *bytes, int n)
{
    return raw.size() >= n && std::memcmp(raw.constData(), bytes, size_t(n)) == 0;
}

} // namespace

int CodePageOf(const QString &encodingName)
{
    return EncodingTable().value(encodingName.trimmed().toLower(), -1);
}

QString DeclaredEncoding(const QByteArray &document)
{
    // One per thread: documents are read on worker threads.
    thread_local const QRegularExpression declaration(
        QStringLiteral(R"(^\s*<\?xml\s[^>]*?\bencoding\s*=\s*["']([^"']*)["'])"));
    const QString head = QString::fromLatin1(document.left(512));
    const QRegularExpressionMatch m = declaration.match(head);
    return m.hasMatch() ? m.captured(1) : QString();
}

bool DecodeFeedDocument(const QByteArray &raw, QByteArray &utf8)
{
    // Byte-order marks and wide text speak for themselves.
    if (StartsWith(raw, "\xEF\xBB\xBF", 3)) {
        utf8 = raw.mid(3);
        return true;
    }
    if (StartsWith(raw, "\x00\x00\xFE\xFF", 4) || StartsWith(raw, "\xFF\xFE\x00\x00", 4))
        return ConvertFrom(StartsWith(raw, "\xFF", 1) ? 12000 : 12001, raw.mid(4), utf8);
    if (StartsWith(raw, "\xFE\xFF", 2) || StartsWith(raw, "\xFF\xFE", 2))
        return ConvertFrom(StartsWith(raw, "\xFF", 1) ? 1200 : 1201, raw.mid(2), utf8);
    if (StartsWith(raw, "<\x00?\x00", 4))
        return ConvertFrom(1200, raw, utf8);
    if (StartsWith(raw, "\x00<\x00?", 4))
        return ConvertFrom(1201, raw, utf8);

    const int codePage = CodePageOf(DeclaredEncoding(raw));
    if (codePage < 0 || codePage == kUtf8) {
        utf8 = raw;
        return true;
    }
    return ConvertFrom(codePage, raw, utf8);
}

} // namespace korvel
