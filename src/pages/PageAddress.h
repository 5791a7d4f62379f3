// pages: where the page view finds the generated pages. It never loads a local file by a file:
// address (a page there could read any file the user can); every page, its stylesheet and its
// pictures are served at zvrd://library/…, and only these:
//   zvrd://library/templates/{wait.htm, loading.gif, reading.css}
//   zvrd://library/book/SITE/NOVEL/{directory_page.htm, content_page.htm}
//   zvrd://library/book/SITE/NOVEL/pic/FILE   (a picture by its first bytes, nothing else)
#pragma once

#include <QByteArray>
#include <QString>
#include <QUrl>

namespace zvrd {

// The scheme and host of the generated pages.
inline constexpr char kPageScheme[] = "zvrd";
inline constexpr char kPageHost[] = "library";

// The address of a local file of the book folder or the templates' folder; every path segment
// percent-encoded (so that it fits in a link, a script and a content security policy). Empty
// for any other path.
QString pageUrl(const QString& localPath);

// What the page view may be given at an address of ours: the local file and its media type.
// Empty for anything else (another scheme or host, a file not in the list above, "." or ".."
// segments, a path that leaves its folder through a link, a "picture" that is none).
struct ServedFile {
    QString path;
    QByteArray mimeType;
    bool isEmpty() const { return path.isEmpty(); }
};
ServedFile servedFile(const QUrl& url);

// Whether url is one of our pages (a table of contents, a chapter or the wait page).
bool isGeneratedPage(const QUrl& url);

} // namespace zvrd
