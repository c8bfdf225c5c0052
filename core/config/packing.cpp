// Packed configuration data: an element's XML text in Windows-1252,
// compressed as one zlib stream (level 9) and stored as base64 text.
#include "core/config/nodehelpers.h"

#include "core/common/ansicodec.h"

#include <zlib.h>

#include <limits>

namespace korvel {

namespace {

// Unpacked configurations are a few megabytes at most; a larger result is
// taken as damaged or hostile data.
constexpr qsizetype kMaxUnpackedSize = 64 * 1024 * 1024;

bool deflateBytes(const QByteArray &in, QByteArray &out)
{
    uLongf size = compressBound(uLong(in.size()));
    out.resize(qsizetype(size));
    if (compress2(reinterpret_cast<Bytef *>(out.data()), &size,
                  reinterpret_cast<const Bytef *>(in.constData()), uLong(in.size()), 9)
        != Z_OK)
        return false;
    out.resize(qsizetype(size));
    return true;
}

bool inflateBytes(const QByteArray &in, QByteArray &out)
{
    z_stream stream{};
    if (inflateInit(&stream) != Z_OK)
        return false;
    stream.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(in.constData()));
    stream.avail_in = uInt(in.size());
    char chunk[64 * 1024];
    int status = Z_OK;
    out.clear();
    while (status == Z_OK) {
        stream.next_out = reinterpret_cast<Bytef *>(chunk);
        stream.avail_out = sizeof chunk;
        status = inflate(&stream, Z_NO_FLUSH);
        if (status != Z_OK && status != Z_STREAM_END)
            break;
        const qsizetype produced = qsizetype(sizeof chunk - stream.avail_out);
        if (out.size() + produced > kMaxUnpackedSize) {
            status = Z_MEM_ERROR;
            break;
        }
        out.append(chunk, produced);
        // Out of input before the stream's end: the data is cut short.
        if (status == Z_OK && stream.avail_in == 0 && produced == 0)
            status = Z_BUF_ERROR;
    }
    inflateEnd(&stream);
    return status == Z_STREAM_END;
}

} // namespace

bool CompressNodeInto(xml::Node source, xml::Node target)
{
    if (!source || !target)
        return false;
    QByteArray packed;
    if (!deflateBytes(ToAnsi(xml::ToXmlText(source)), packed))
        return false;
    WriteNodeBinary(target, packed);
    return true;
}

QString DecompressNodeText(xml::Node node)
{
    bool ok = false;
    const QByteArray packed = ReadNodeBinary(node, &ok);
    if (!ok || packed.size() > std::numeric_limits<uInt>::max())
        return {};
    QByteArray text;
    if (!inflateBytes(packed, text))
        return {};
    return FromAnsi(text);
}

} // namespace korvel
