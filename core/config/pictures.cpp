// Pictures and sounds named by configuration elements, and the files they
// point to.
#include "core/config/nodehelpers.h"

#include "core/common/tempfile.h"
#include "core/config/picturecache.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace korvel {

namespace {

// Object chains (`objectid`, `ref`) deeper than this are taken as a loop.
constexpr int kMaxObjectDepth = 16;

// Turns "pics\a.png" into "pics/a.png", so that the later checks for "/" and "../" have one
// separator to look for.
QString slashes(QString path)
{
    return path.replace(u'\\', u'/');
}

// Picture kinds come from configurations: only a plain name reaches Qt.
QByteArray pictureFormat(const QString &kind)
{
    // Case is folded and everything but ASCII letters and digits is dropped, so " .PNG " becomes
    // "png"; a kind with nothing left is read as bmp.
    QByteArray format;
    for (QChar c : kind.trimmed())
        if (c.unicode() < 0x80 && c.isLetterOrNumber())
            format.append(char(c.toLower().unicode()));
    return format.isEmpty() ? QByteArrayLiteral("bmp") : format;
}

bool loadPicture(xml::Node node, QImage &picture, const QString &picPath, xml::Node objectList,
                 int depth);

// Follows one reference and hands the object's img child back to loadPicture one level deeper.
// Counting starts at 0, so sixteen lookups in a row may succeed and the seventeenth is refused,
// which ends objects that refer to each other.
bool loadFromObject(const QString &id, QImage &picture, const QString &picPath,
                    xml::Node objectList, int depth)
{
    if (!objectList || depth >= kMaxObjectDepth)
        return false;
    xml::Node object = xml::ChildByAttribute(objectList, "object", "id", id.trimmed());
    if (!object)
        return false;
    return loadPicture(xml::Child(object, "img"), picture, picPath, objectList, depth + 1);
}

bool loadFromData(xml::Node node, xml::Node data, QImage &picture)
{
    bool ok = false;
    const QByteArray bytes = ReadNodeBinary(data, &ok);
    if (!ok)
        return false;
    // The kind stands on the picture element, not on its data child.
    const QByteArray format = pictureFormat(xml::ReadString(node, "type"));
    QImage image;
    if (!LoadCachedPictureData(bytes, format.constData(), image))
        return false;
    picture = std::move(image);
    return true;
}

// The first source present decides, in the order objectid, ref, path, data, and its failure is
// final: an element whose path cannot be loaded is not retried with its data. The picture changes
// only on success.
bool loadPicture(xml::Node node, QImage &picture, const QString &picPath, xml::Node objectList,
                 int depth)
{
    if (!node)
        return false;
    if (xml::AttributeIs(node, "type", "objectid"))
        return loadFromObject(xml::Text(node), picture, picPath, objectList, depth);
    if (xml::Node ref = xml::Child(node, "ref"))
        return loadFromObject(xml::Text(ref), picture, picPath, objectList, depth);
    if (xml::Node path = xml::Child(node, "path")) {
        const QString file = PathNodeFileName(path, picPath);
        QImage image;
        if (!LoadCachedPictureFile(file, image))
            return false;
        picture = std::move(image);
        return true;
    }
    if (xml::Node data = xml::Child(node, "data"))
        return loadFromData(node, data, picture);
    return false;
}

} // namespace

QString FileInFolder(const QString &folder, const QString &relative)
{
    const QString rel = slashes(relative);
    if (rel.isEmpty() || QDir::isAbsolutePath(rel))
        return {};
    // Cleaning comes before the check so that climbs inside the path show up: "a/../../b" becomes
    // "../b" and is refused, while "a/../b" becomes "b" and passes.
    const QString clean = QDir::cleanPath(rel);
    if (clean == QLatin1String("..") || clean.startsWith(QLatin1String("../")))
        return {};
    QString base = slashes(folder);
    if (!base.isEmpty() && !base.endsWith(u'/'))
        base += u'/';
    return base + clean;
}

// A path node of any other type yields an empty name, which PathNodeFileExists and the picture
// cache both answer with false.
QString PathNodeFileName(xml::Node pathNode, const QString &baseFolder)
{
    if (xml::AttributeIs(pathNode, "type", "absolute"))
        return slashes(xml::Text(pathNode));
    if (xml::AttributeIs(pathNode, "type", "relative"))
        return FileInFolder(baseFolder, xml::Text(pathNode));
    return {};
}

bool PathNodeFileExists(xml::Node node, const QString &baseFolder)
{
    const QString file = PathNodeFileName(node, baseFolder);
    return !file.isEmpty() && QFileInfo(file).isFile();
}

bool LoadPictureFromNode(xml::Node node, QImage &picture, const QString &picPath,
                         xml::Node objectList)
{
    return loadPicture(node, picture, picPath, objectList, 0);
}

QString SaveNodeToTempFile(xml::Node node, const QString &extension)
{
    bool ok = false;
    const QByteArray bytes = ReadNodeBinary(node, &ok);
    if (!ok)
        return {};
    const QString name = UniqueTempFileName(extension);
    if (name.isEmpty())
        return {};
    QFile file(name);
    // Flushing brings buffered write errors to light here, while the partial file can still be
    // removed and an empty name returned.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size()
        || !file.flush()) {
        file.close();
        QFile::remove(name);
        return {};
    }
    return name;
}

// lastTemp carries the temporary file of an earlier call: a mime sound deletes it before writing
// its own, and a failed save leaves both names empty. A path sound leaves it alone, and any type
// but absolute is joined to baseFolder.
void SoundFileFromNode(xml::Node node, const QString &baseFolder, QString &lastTemp,
                       QString &fileName)
{
    fileName.clear();
    if (!node)
        return;
    if (xml::Node path = xml::Child(node, "path")) {
        fileName = xml::AttributeIs(path, "type", "absolute") ? slashes(xml::Text(path))
                                                              : FileInFolder(baseFolder, xml::Text(path));
        return;
    }
    if (xml::Node mime = xml::Child(node, "mime")) {
        if (!lastTemp.isEmpty())
            QFile::remove(lastTemp);
        lastTemp = SaveNodeToTempFile(mime, QStringLiteral("wav"));
        fileName = lastTemp;
    }
}

} // namespace korvel
