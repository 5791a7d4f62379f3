/*
 * Decides where the program keeps its data and builds paths under it. dataFolder answers the path
 * given to setDataFolder when there is one, and otherwise runs chooseDataFolder afresh on each
 * call. bookFolder and the picture lookups build on dataFolder and pass any name from a page
 * through safeFolderName, so each name stays one path segment. The remaining functions set file
 * permissions through the umask and chmod, hand out temporary folders, and provide a millisecond
 * tick and a shared mutex.
 */
#include "core/DataFolder.h"

#include "core/Text.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <atomic>
#include <chrono>
#include <map>
#include <memory>

#include <sys/stat.h>
#include <unistd.h>

namespace zvrd {
namespace {

// Guards folderOverride, which setDataFolder writes and dataFolder reads from any thread.
std::mutex& folderLock() {
    static std::mutex m;
    return m;
}

QString& folderOverride() {
    static QString folder;
    return folder;
}

QString withSlash(QString path) {
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString executableFolderOr(const QString& given) {
    if (!given.isEmpty())
        return withSlash(given);
    if (QCoreApplication::instance())
        return withSlash(QCoreApplication::applicationDirPath());
    return withSlash(QDir::currentPath());
}

} // namespace

QString dataFolder() {
    {
        std::lock_guard lock(folderLock());
        if (!folderOverride().isEmpty())
            return folderOverride();
    }
    // The lock is released first: chooseDataFolder reads only the environment and the file system.
    return chooseDataFolder().path;
}

bool isPortable(const QString& executableFolder) {
    return QFileInfo(executableFolderOr(executableFolder) + QStringLiteral("portable")).exists();
}

DataFolderChoice chooseDataFolder(const QString& commandLine, const QString& executableFolder) {
    auto absolute = [](const QString& path) { return withSlash(QDir(path).absolutePath()); };
    if (!commandLine.isEmpty())
        return {absolute(commandLine), QStringLiteral("--data")};
    const QString env = qEnvironmentVariable("ZVRD_DATA");
    if (!env.isEmpty())
        return {absolute(env), QStringLiteral("ZVRD_DATA")};
    if (isPortable(executableFolder))
        return {executableFolderOr(executableFolder), QStringLiteral("portable")};
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative XDG_DATA_HOME is ignored, so the folder never depends on the working directory.
    if (base.isEmpty() || !QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    return {absolute(base + QStringLiteral("/zvrd")), QStringLiteral("user")};
}

QString prepareDataFolder(const QString& path) {
    if (!QDir().mkpath(path))
        return QStringLiteral("cannot create the data folder %1").arg(path);
    const QFileInfo info(path);
    if (!info.isDir() || !info.isWritable())
        return QStringLiteral("the data folder %1 is not writable").arg(path);
    return QString();
}

void setDataFolder(const QString& folder) {
    std::lock_guard lock(folderLock());
    folderOverride() = folder.isEmpty() ? QString() : withSlash(QDir(folder).absolutePath());
}

namespace {

// A folder name cut to the file system's limit: at most this many UTF-8 bytes, cut at a
// character boundary and followed by a short hash of the whole name, so two long names that
// share their beginning still get two folders.
constexpr qsizetype kMaxFolderNameBytes = 200;

QString shortenedFolderName(const QString& name) {
    const QByteArray utf8 = name.toUtf8();
    if (utf8.size() <= kMaxFolderNameBytes)
        return name;
    const QString hash = QString::fromLatin1(
        QCryptographicHash::hash(utf8, QCryptographicHash::Sha1).toHex().left(8));
    // Room for the kept text is 200 bytes less '~' and 8 hex digits, i.e. 191. For example, 100
    // Chinese characters (300 bytes) keep their first 63 (189 bytes), because a 64th would need
    // 192; the final name is 198 bytes.
    const qsizetype room = kMaxFolderNameBytes - 1 - hash.size();
    QString kept;
    qsizetype bytes = 0;
    for (qsizetype i = 0; i < name.size();) {
        // A surrogate pair is measured and kept as one character, so the cut never leaves a lone
        // surrogate.
        const qsizetype len =
            (name[i].isHighSurrogate() && i + 1 < name.size() && name[i + 1].isLowSurrogate()) ? 2
                                                                                               : 1;
        const qsizetype size = name.mid(i, len).toUtf8().size();
        if (bytes + size > room)
            break;
        kept += name.mid(i, len);
        bytes += size;
        i += len;
    }
    return kept + QLatin1Char('~') + hash;
}

// A name from a web page as one safe folder name.
QString safeFolderName(const QString& name) {
    QString safe = name;
    for (QChar& c : safe) {
        if (c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7F)
            c = QLatin1Char('_');
    }
    // This check comes after the replacement, because ".." holds no replaced character and must be
    // caught here to keep the name inside book/.
    if (safe.isEmpty() || safe == QLatin1String(".") || safe == QLatin1String(".."))
        return QStringLiteral("_");
    return shortenedFolderName(safe);
}

} // namespace

QString bookFolder(const QString& siteName, const QString& novelName) {
    return dataFolder() + QStringLiteral("book/") + safeFolderName(siteName) + QLatin1Char('/') +
           safeFolderName(trimControl(novelName)) + QLatin1Char('/');
}

QString storedPicturePath(const QString& stored) {
    if (stored.isEmpty() || QFileInfo::exists(stored))
        return stored;
    // .../book/SITE/NOVEL/pic/FILE, also as a library of the Windows design wrote it
    static const QRegularExpression separators(QStringLiteral("[/\\\\]"));
    const QStringList parts = stored.split(separators);
    const qsizetype n = parts.size();
    // For "/old/data/book/s/n/pic/3_0.png" the parts are "", old, data, book, s, n, pic, 3_0.png
    // (n = 8). parts[3] is book and parts[6] is pic, which gives
    // dataFolder()+"book/s/n/pic/3_0.png".
    if (n < 5 || parts[n - 5] != QLatin1String("book") || parts[n - 2] != QLatin1String("pic"))
        return stored;
    // The site, novel and file segments must be plain names, so the rebuilt path stays under the
    // current book/.
    for (qsizetype i = n - 4; i < n; ++i) {
        if (parts[i].isEmpty() || parts[i] == QLatin1String(".") || parts[i] == QLatin1String(".."))
            return stored;
    }
    const QString moved = dataFolder() + QStringLiteral("book/") + parts[n - 4] + QLatin1Char('/') +
                          parts[n - 3] + QStringLiteral("/pic/") + parts[n - 1];
    return QFileInfo::exists(moved) ? moved : stored;
}

QString picturePath(const QString& stored, const QString& bookFolder) {
    if (QDir::isAbsolutePath(stored))
        return storedPicturePath(stored);
    // Every segment must be a plain name, so a relative path cannot reach outside bookFolder; an
    // empty stored name splits into one empty segment and gives an empty result.
    for (const QString& part : stored.split(QLatin1Char('/'))) {
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String(".."))
            return QString();
    }
    return stored.isEmpty() ? QString() : bookFolder + stored;
}

namespace {

// The umask the process started with. It is 022 until keepNewFilesPrivate runs, which makes
// userFileMode 0644 (0666 & ~022).
std::atomic<mode_t> gStartUmask{022};

} // namespace

void keepNewFilesPrivate() {
    // umask can only be read by setting it. 077 is set while the old mask is taken; the next call
    // keeps any bits of the old mask beyond 077.
    const mode_t before = ::umask(077);
    gStartUmask = before;
    ::umask(before | 077);
}

unsigned userFileMode() {
    return 0666 & ~gStartUmask.load();
}

void makeOwnerOnly(const QString& folder) {
    const QByteArray root = QFile::encodeName(folder);
    struct stat info {};
    // lstat does not follow links, so a root that is a link, not a directory, or owned by another
    // user is left alone altogether.
    if (::lstat(root.constData(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid())
        return;
    ::chmod(root.constData(), 0700);
    QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QByteArray path = QFile::encodeName(it.next());
        if (::lstat(path.constData(), &info) != 0 || S_ISLNK(info.st_mode) ||
            info.st_uid != ::geteuid())
            continue;
        ::chmod(path.constData(), S_ISDIR(info.st_mode) ? 0700 : 0600);
    }
}

QString tempFolder() {
    // Qt answers an empty path for a TMPDIR that does not exist; never let that become "/".
    QString temp = QDir::tempPath();
    if (temp.isEmpty())
        temp = QStringLiteral("/tmp");
    // The canonical path resolves links; it is empty when the folder does not exist, and the path
    // as given is used then.
    const QString canonical = QFileInfo(temp).canonicalFilePath();
    return withSlash(canonical.isEmpty() ? temp : canonical);
}

QString templateFolder() {
    static std::mutex lock;
    // Keyed by base, so a changed XDG_RUNTIME_DIR gets its own folder. Each folder is held for the
    // life of the process.
    static std::map<QString, std::unique_ptr<QTemporaryDir>> folders;
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    const QString base =
        !runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable()
            ? withSlash(runtime)
            : tempFolder();
    std::lock_guard guard(lock);
    auto& folder = folders[base];
    if (!folder)
        folder = std::make_unique<QTemporaryDir>(base + QStringLiteral("zvrd-XXXXXX"));
    // A folder that could not be created stays cached, and every later call for that base answers
    // the base itself.
    return folder->isValid() ? withSlash(folder->path()) : base;
}

uint32_t tickCount() {
    using namespace std::chrono;
    const auto ms = duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    // Only the low 32 bits are kept, so the counter wraps about every 49.7 days.
    return static_cast<uint32_t>(static_cast<uint64_t>(ms));
}

std::mutex& appMutex() {
    static std::mutex m;
    return m;
}

} // namespace zvrd
