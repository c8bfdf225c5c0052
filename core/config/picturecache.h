#pragma once
// Decoded pictures kept between menu showings, so that showing the same menu
// again does not decode its picture files again.
//
// A file's picture is taken from the cache only while the file is still the
// one that was decoded: same device, inode, size, change and modification
// time (nanoseconds), whatever name or link reaches it. Anything else
// decodes the file anew.
// Pictures from configuration data are kept by a hash of their bytes and
// kind. The cache is bounded in bytes; the least recently used pictures go
// first. Safe to use from any thread.
#include <QByteArray>
#include <QImage>
#include <QString>

namespace korvel {

// Decodes `fileName` (format detected from the contents), from the cache when
// the file has not changed. False, and `picture` untouched, when the file is
// missing or not a picture.
bool LoadCachedPictureFile(const QString &fileName, QImage &picture);

// Decodes `bytes` as a picture of `format`, from the cache when the same
// bytes were decoded before.
bool LoadCachedPictureData(const QByteArray &bytes, const char *format, QImage &picture);

// Drops every kept picture.
void ClearPictureCache();
// The byte budget (64 MiB unless set); a smaller one drops pictures at once.
void SetPictureCacheLimit(qint64 bytes);
qint64 PictureCacheBytes();

} // namespace korvel
