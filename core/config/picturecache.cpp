#include "core/config/picturecache.h"

#include <QCache>
#include <QCryptographicHash>
#include <QFile>
#include <QMutex>
#include <QMutexLocker>

#include <sys/stat.h>

namespace korvel {

namespace {

constexpr qint64 kDefaultLimit = 64 * 1024 * 1024;

// What tells one version of a file from another. The change time moves on
// every write, also one that restores the modification time.
struct FileStamp
{
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    timespec modified{};
    timespec changed{};

    bool operator==(const FileStamp &o) const
    {
        return device == o.device && inode == o.inode && size == o.size
               && modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec
               && changed.tv_sec == o.changed.tv_sec && changed.tv_nsec == o.changed.tv_nsec;
    }
};

bool stampOf(const QString &file, FileStamp &stamp)
{
    struct stat st {};
    if (::stat(QFile::encodeName(file).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    stamp.changed = st.st_ctim;
    return true;
}

struct Entry
{
    FileStamp stamp;
    QImage picture;
};

// Cost in KiB keeps large budgets within QCache's cost type.
qsizetype costOf(const QImage &picture)
{
    return qMax<qsizetype>(1, qsizetype(picture.sizeInBytes() / 1024));
}

struct Cache
{
    QMutex mutex;
    QCache<QString, Entry> entries{qsizetype(kDefaultLimit / 1024)};
};

Cache &cache()
{
    static Cache instance;
    return instance;
}

bool lookup(const QString &key, const FileStamp &stamp, QImage &picture)
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    const Entry *entry = c.entries.object(key);
    if (!entry)
        return false;
    if (!(entry->stamp == stamp)) {
        c.entries.remove(key);
        return false;
    }
    picture = entry->picture;
    return true;
}

void store(const QString &key, const FileStamp &stamp, const QImage &picture)
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    // A picture beyond the budget is not kept (insert deletes it).
    c.entries.insert(key, new Entry{stamp, picture}, costOf(picture));
}

} // namespace

bool LoadCachedPictureFile(const QString &fileName, QImage &picture)
{
    if (fileName.isEmpty())
        return false;
    // The file is known by its device and inode, whatever name (or link)
    // reaches it: one stat, where a canonical path would read every link on
    // the way. Each icon of a menu loads its pictures through here.
    FileStamp before;
    if (!stampOf(fileName, before))
        return false;
    const QString key = QStringLiteral("file:%1:%2").arg(quint64(before.device)).arg(quint64(before.inode));
    if (lookup(key, before, picture))
        return true;
    QImage image;
    if (!image.load(fileName))
        return false;
    // A file written or replaced while it was read is used, but not kept.
    FileStamp after;
    if (stampOf(fileName, after) && after == before)
        store(key, before, image);
    picture = std::move(image);
    return true;
}

bool LoadCachedPictureData(const QByteArray &bytes, const char *format, QImage &picture)
{
    const QString key = QStringLiteral("data:") + QString::fromLatin1(format ? format : "") + u':'
                        + QString::fromLatin1(
                            QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
    const FileStamp none;
    if (lookup(key, none, picture))
        return true;
    QImage image;
    if (!image.loadFromData(bytes, format))
        return false;
    store(key, none, image);
    picture = std::move(image);
    return true;
}

void ClearPictureCache()
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    c.entries.clear();
}

void SetPictureCacheLimit(qint64 bytes)
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    c.entries.setMaxCost(qsizetype(qMax<qint64>(0, bytes) / 1024));
}

qint64 PictureCacheBytes()
{
    Cache &c = cache();
    QMutexLocker lock(&c.mutex);
    return qint64(c.entries.totalCost()) * 1024;
}

} // namespace korvel
