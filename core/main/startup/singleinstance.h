#pragma once
// One running program per user. The first instance holds a lock file and
// listens on a local socket, both in the user's runtime folder; a second
// start finds the lock taken, asks the first instance to come to the front
// and ends.
#include <QLockFile>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;
class QLocalSocket;

namespace korvel {

class TSingleInstance : public QObject
{
    Q_OBJECT

public:
    // `folder` empty: the user's runtime folder.
    explicit TSingleInstance(const QString &name = QStringLiteral("Runboard4President"),
                             const QString &folder = QString());
    ~TSingleInstance() override;

    enum class TResult {
        First,      // this is the only instance; requests are being listened for
        Second,     // another instance holds the lock
        Unguarded,  // the lock could not be created: run without the guard
    };
    TResult Acquire();

    // Second instance: asks the first one to come to the front. True when the
    // request was delivered within `timeoutMs`.
    bool NotifyFirstInstance(int timeoutMs = 3000);

    QString lockPath() const;
    QString socketPath() const;

signals:
    // A second instance asked this one to come to the front.
    void bringToFrontRequested();

private:
    void onNewConnection();
    void onReadyRead(QLocalSocket *socket);

    QString m_folder;
    QString m_name;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
};

} // namespace korvel
