#include "pages/PageAddress.h"

#include "core/DataFolder.h"
#include "core/PictureType.h"

#include <QFileInfo>
#include <QStringList>

namespace zvrd {
namespace {

QString bookRoot() {
    return dataFolder() + QStringLiteral("book/");
}

// Splitting on "/" before encoding keeps the separators, which toPercentEncoding would turn into
// "%2F": "site/a b/x.htm" becomes "site/a%20b/x.htm".
QString encodedSegments(const QString& relative) {
    QStringList segments = relative.split(QLatin1Char('/'));
    for (QString& segment : segments)
        segment = QString::fromLatin1(QUrl::toPercentEncoding(segment));
    return segments.join(QLatin1Char('/'));
}

QString prefix() {
    return QLatin1String(kPageScheme) + QStringLiteral("://") + QLatin1String(kPageHost) +
           QLatin1Char('/');
}

// The decoded segments of url's path; empty when one is empty, "." or "..", or holds a "/" or a
// control character once decoded.
QStringList safeSegments(const QUrl& url) {
    if (url.scheme() != QLatin1String(kPageScheme) || url.host() != QLatin1String(kPageHost))
        return {};
    // Taken still encoded, so an encoded "%2F" stays inside its segment until it is decoded below
    // and refused there.
    const QString path = url.path(QUrl::FullyEncoded);
    if (!path.startsWith(QLatin1Char('/')))
        return {};
    QStringList segments;
    // mid(1) drops the leading "/"; a trailing "/" or a "//" gives an empty segment, which refuses
    // the whole address.
    for (const QString& encoded : path.mid(1).split(QLatin1Char('/'))) {
        const QString segment = QUrl::fromPercentEncoding(encoded.toUtf8());
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return {};
        for (const QChar c : segment) {
            if (c == QLatin1Char('/') || c.unicode() < 0x20 || c.unicode() == 0x7F)
                return {};
        }
        segments.append(segment);
    }
    return segments;
}

// The file when it is a regular file inside root also after links are resolved.
QString insideRoot(const QString& root, const QString& path) {
    const QFileInfo file(path);
    // canonicalFilePath is empty for a path that does not exist, so a missing root or file also
    // ends in an empty result.
    const QString canonicalRoot = QFileInfo(root).canonicalFilePath();
    const QString canonical = file.canonicalFilePath();
    // The "/" added to the root makes the prefix test whole-folder: with root "/d/book",
    // "/d/book2/x" does not pass.
    if (canonicalRoot.isEmpty() || canonical.isEmpty() || !file.isFile() ||
        !canonical.startsWith(canonicalRoot + QLatin1Char('/')))
        return QString();
    return canonical;
}

} // namespace

QString pageUrl(const QString& localPath) {
    const QString book = bookRoot();
    if (localPath.startsWith(book))
        return prefix() + QStringLiteral("book/") + encodedSegments(localPath.mid(book.size()));
    const QString templates = templateFolder();
    if (localPath.startsWith(templates))
        return prefix() + QStringLiteral("templates/") +
               encodedSegments(localPath.mid(templates.size()));
    return QString();
}

ServedFile servedFile(const QUrl& url) {
    const QStringList s = safeSegments(url);
    if (s.size() == 2 && s[0] == QLatin1String("templates")) {
        static const QList<std::pair<QString, QByteArray>> files = {
            {QStringLiteral("wait.htm"), "text/html"},
            {QStringLiteral("loading.gif"), "image/gif"},
            {QStringLiteral("reading.css"), "text/css"}};
        for (const auto& [name, type] : files) {
            if (s[1] == name) {
                const QString path = insideRoot(templateFolder(), templateFolder() + name);
                return path.isEmpty() ? ServedFile{} : ServedFile{path, type};
            }
        }
        return {};
    }
    if (s.size() < 4 || s[0] != QLatin1String("book"))
        return {};
    // s[1] and s[2] name the site and novel folders; safeSegments already refused "..", and
    // insideRoot checks again after links are resolved.
    const QString novelFolder = bookRoot() + s[1] + QLatin1Char('/') + s[2] + QLatin1Char('/');
    if (s.size() == 4 && (s[3] == QLatin1String("directory_page.htm") ||
                          s[3] == QLatin1String("content_page.htm"))) {
        const QString path = insideRoot(bookRoot(), novelFolder + s[3]);
        return path.isEmpty() ? ServedFile{} : ServedFile{path, "text/html"};
    }
    if (s.size() == 5 && s[3] == QLatin1String("pic")) {
        const QString path = insideRoot(bookRoot(), novelFolder + QStringLiteral("pic/") + s[4]);
        // A file whose type pictureTypeOfFile gives as None is refused even when it exists.
        const PictureType type = path.isEmpty() ? PictureType::None : pictureTypeOfFile(path);
        if (type == PictureType::None)
            return {};
        return {path, pictureMimeType(type).toLatin1()};
    }
    return {};
}

bool isGeneratedPage(const QUrl& url) {
    // Stylesheets and pictures have other types and a refused address an empty one, so only
    // wait.htm and the two book pages count.
    return servedFile(url).mimeType == "text/html";
}

} // namespace zvrd
