#include "app/StartUp.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLoggingCategory>

#include <cerrno>
#include <cstdio>
#include <sys/stat.h>
#include <unistd.h>

namespace zvrd {

bool sandboxMustBeOff(unsigned effectiveUser, const QByteArray& chromiumFlags,
                      const QByteArray& disableSandbox) {
    if (effectiveUser != 0)
        return false;
    const bool userChose = chromiumFlags.contains("--no-sandbox") ||
                           (!disableSandbox.isEmpty() && disableSandbox != "0");
    return !userChose;
}

void prepareWebEngine() {
    if (sandboxMustBeOff(geteuid(), qgetenv("QTWEBENGINE_CHROMIUM_FLAGS"),
                         qgetenv("QTWEBENGINE_DISABLE_SANDBOX"))) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
        std::fprintf(stderr, "zvrd：以 root 身份运行，阅读页面的沙盒已关闭（Chromium 不能以 root "
                             "运行沙盒）；以普通用户运行可保留沙盒。\n");
    }
    if (qEnvironmentVariableIsEmpty("QT_LOGGING_RULES"))
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false\n"
                                                        "qt.webenginecontext.debug=false"));
}

namespace {

// Whether path is a real folder (no link) of this user that no other account may write into.
bool isPrivateFolder(const QString& path) {
    struct stat info {};
    const QByteArray name = QFile::encodeName(path);
    return !path.isEmpty() && lstat(name.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
           info.st_uid == geteuid() && (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// The longest socket path a sockaddr_un holds, with room to spare.
constexpr qsizetype kLongestSocketPath = 100;

} // namespace

QString privateSocketFolder(const QString& dataFolder) {
    // The runtime folder is the user's alone by definition, but only what is checked counts.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && isPrivateFolder(runtime))
        return QDir(runtime).absolutePath();
    // Else a folder of this user's own in the temporary folder: made here with mode 0700; one
    // another account made first under that name is never used.
    const QString temp = QDir::tempPath() + QStringLiteral("/zvrd-%1").arg(geteuid());
    if (mkdir(QFile::encodeName(temp).constData(), 0700) == 0 || errno == EEXIST) {
        if (isPrivateFolder(temp))
            return temp;
    }
    // Last, the data folder itself, which is the user's.
    const QString data = QDir(dataFolder).absolutePath();
    return isPrivateFolder(data) ? data : QString();
}

SingleInstance::SingleInstance(const QString& dataFolder) {
    // Per user and folder, in a folder only this user can make a socket in: nobody else can
    // take the name first.
    const QByteArray folder = QDir(dataFolder).canonicalPath().toUtf8();
    const QString socketFolder = privateSocketFolder(dataFolder);
    const QString name = QStringLiteral("zvrd-%1").arg(QString::fromLatin1(
        QCryptographicHash::hash(folder, QCryptographicHash::Sha1).toHex().left(16)));
    const QString path = socketFolder + QLatin1Char('/') + name;
    if (!socketFolder.isEmpty() && QFile::encodeName(path).size() <= kLongestSocketPath)
        m_name = path;
}

SingleInstance::~SingleInstance() = default;

bool SingleInstance::raiseRunning() {
    if (m_name.isEmpty())
        return false;
    // Only a socket this user made can be this user's window.
    struct stat info {};
    if (lstat(QFile::encodeName(m_name).constData(), &info) != 0 || !S_ISSOCK(info.st_mode) ||
        info.st_uid != geteuid())
        return false;
    QLocalSocket socket;
    socket.connectToServer(m_name);
    if (!socket.waitForConnected(1000))
        return false;
    socket.write("raise\n");
    socket.waitForBytesWritten(1000);
    socket.disconnectFromServer();
    return true;
}

bool SingleInstance::listen(std::function<void()> raise) {
    if (m_name.isEmpty())
        return false;
    m_server = std::make_unique<QLocalServer>();
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    // Nobody answered: a name left by a window that died is taken over.
    QLocalServer::removeServer(m_name);
    if (!m_server->listen(m_name))
        return false;
    connect(m_server.get(), &QLocalServer::newConnection, this, [this, raise] {
        while (QLocalSocket* peer = m_server->nextPendingConnection()) {
            connect(peer, &QLocalSocket::disconnected, peer, &QObject::deleteLater);
            raise();
        }
    });
    return true;
}

} // namespace zvrd
