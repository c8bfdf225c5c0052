/*
 * Moves a page to another entry of its history by rewriting the saved form of that history. The
 * history is written to bytes, its header is checked and every entry is read through once; then a
 * header with the new index is put before the unchanged entry bytes and the result is read back
 * into the page.
 */
#include "platform/webview/historyrestore.h"

#include <QDataStream>
#include <QIODevice>
#include <QWebEngineHistory>
#include <QWebEnginePage>

namespace korvel {

namespace {

// The engine's history stream: a version, the number of entries, the index
// of the current one, then the entries. Only the versions known here are
// rewritten.
constexpr int kFirstVersion = 3;
// From this version on, an entry ends with the address of its icon.
constexpr int kIconVersion = 4;

bool SkipEntry(QDataStream &in, int version)
{
    QUrl url, referrer, original, icon;
    QString title;
    QByteArray state;
    qint32 transition = 0, policy = 0;
    bool post = false, agent = false;
    qint64 stamp = 0;
    int status = 0;
    in >> url >> title >> state >> transition >> post >> referrer >> policy >> original >> agent >> stamp >> status;
    if (version >= kIconVersion)
        in >> icon;
    return in.status() == QDataStream::Ok;
}

} // namespace

bool RestoreHistoryAt(QWebEnginePage *page, int index)
{
    if (!page)
        return false;
    QByteArray data;
    {
        QDataStream out(&data, QIODevice::WriteOnly);
        out << *page->history();
    }
    QDataStream in(data);
    int version = 0, count = 0, current = -1;
    in >> version >> count >> current;
    if (in.status() != QDataStream::Ok || version < kFirstVersion || version > kIconVersion || index < 0
        || index >= count)
        return false;
    // The entries start behind three 4-byte integers, at byte 12.
    const qint64 entries = in.device()->pos();
    for (int i = 0; i < count; ++i) {
        if (!SkipEntry(in, version))
            return false;
    }
    QByteArray restored;
    {
        QDataStream out(&restored, QIODevice::WriteOnly);
        out << version << count << index;
    }
    restored += data.mid(entries);
    QDataStream from(restored);
    // The first step that touches the page: the failure returns above leave its history as it was.
    from >> *page->history();
    return true;
}

} // namespace korvel
