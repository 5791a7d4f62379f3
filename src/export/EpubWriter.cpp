/*
 * Writes a novel plan as an EPUB archive through libzip, making each entry's bytes only while
 * zip_close writes it. EpubBook turns the plan into the title page, the chapter pages and the
 * package, NCX and navigation documents. LazyEntry adapts a generator to a libzip source function;
 * whole() feeds it single pages, and pieces() streams a Document in chunks. Because entries are
 * produced inside zip_close, the book and its StoredTextReader must stay alive until that call
 * returns.
 */
#include "core/Cancellation.h"
#include "core/ChapterText.h"
#include "core/ChineseScript.h"
#include "export/ExportParts.h"
#include "export/NovelExport.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <zip.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <functional>
#include <memory>
#include <vector>

namespace zvrd {
namespace {

// Opening shared by every XHTML page up to the title text; xhtmlHead adds the escaped title, the
// stylesheet link and an open body.
const char* const kXhtmlHead = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE html>\n"
                               "<html xmlns=\"http://www.w3.org/1999/xhtml\" "
                               "xmlns:epub=\"http://www.idpf.org/2007/ops\" xml:lang=\"zh\" "
                               "lang=\"zh\">\n<head>\n<title>";

// Archive path of a chapter page, padded to five digits: index 0 gives text/c00001.xhtml. The
// manifest, NCX, navigation and writeEpub all take the name from here, so they agree.
QString chapterEntry(size_t index) {
    return QStringLiteral("text/c%1.xhtml").arg(index + 1, 5, 10, QLatin1Char('0'));
}

// cssPath is relative to the page: the title and navigation pages sit beside style.css, while
// chapter pages in text/ use ../style.css. The body is left open so navigation can stream its
// middle part before xhtmlTail.
QString xhtmlHead(const QString& title, const QString& cssPath) {
    return QString::fromLatin1(kXhtmlHead) + title.toHtmlEscaped() +
           QStringLiteral("</title>\n<link rel=\"stylesheet\" type=\"text/css\" href=\"") +
           cssPath + QStringLiteral("\"/>\n</head>\n<body>\n");
}

const QString& xhtmlTail() {
    static const QString tail = QStringLiteral("</body>\n</html>\n");
    return tail;
}

QByteArray xhtmlPage(const QString& title, const QString& cssPath, const QString& body) {
    return (xhtmlHead(title, cssPath) + body + xhtmlTail()).toUtf8();
}

} // namespace

QString paragraphsXhtml(const QStringList& paragraphs) {
    return paragraphsMarkup(paragraphs);
}

// The name is escaped for the heading; content is inserted as given and must already be XHTML.
QByteArray chapterPage(const QString& name, const QString& content) {
    return xhtmlPage(name, QStringLiteral("../style.css"),
                     QStringLiteral("<section epub:type=\"chapter\">\n<h2>") +
                         name.toHtmlEscaped() + QStringLiteral("</h2>\n") + content +
                         QStringLiteral("</section>\n"));
}

namespace {

// A document made in pieces while it is written: fixed text, or one line per chapter. The
// package, the NCX and the navigation document grow with the chapter count; made this way, no
// one of them is ever whole in memory.
struct DocumentPart {
    // Not explicit, so a braced QString in a Document list becomes a fixed part.
    DocumentPart(QString text) : fixed(std::move(text)) {}
    DocumentPart(size_t lines, std::function<QString(size_t)> make)
        : count(lines), line(std::move(make)) {}
    QString fixed;
    size_t count = 0;
    std::function<QString(size_t)> line; // when set: count lines, line(0) .. line(count - 1)
};
using Document = std::vector<DocumentPart>;

// Holds references to the plan and the reader, so it must not outlive either of them; the lambdas
// in its Documents capture this and share that limit.
class EpubBook {
public:
    EpubBook(const NovelPlan& plan, StoredTextReader& reader) : m_plan(plan), m_reader(reader) {
        // Derived from the site and the info page, so exporting the same novel again gives the
        // same urn:uuid; the package and the NCX both embed it.
        m_identifier =
            QStringLiteral("urn:uuid:") +
            bookIdentifier(plan.siteName, plan.info.infoPageUrl).toString(QUuid::WithoutBraces);
        m_title = cleanName(plan.info.name, QStringLiteral("无题"));
        m_author = cleanName(plan.info.author, QString());
        m_site = cleanName(plan.siteName, QString());
    }

    // Three cases: a chapter that is not stored gets a missing notice; a picture chapter gets one
    // img per picture, with a notice where the entry is empty; a text chapter gets its stored HTML
    // in the plan's script, split into paragraphs.
    QByteArray chapter(size_t index) const {
        const ChapterPlan& chapter = m_plan.chapters[index];
        const QString name = cleanName(chapter.name, chapterFallbackName(int32_t(index)));
        QString content;
        if (!chapter.stored) {
            content =
                QStringLiteral("<p class=\"missing\">") + missingText() + QStringLiteral("</p>\n");
        } else if (chapter.picture) {
            // Image paths start with ../ because the pages live in text/, while picture entries
            // are relative to OEBPS, where writeEpub adds them.
            for (const Picture& picture : chapter.pictures) {
                if (picture.entry.isEmpty())
                    content += QStringLiteral("<p class=\"missing\">（图片缺失）</p>\n");
                else
                    content += QStringLiteral("<div class=\"picture\"><img src=\"../") +
                               picture.entry + QStringLiteral("\" alt=\"") + name.toHtmlEscaped() +
                               QStringLiteral("\"/></div>\n");
            }
        } else {
            content = paragraphsXhtml(chapterParagraphs(
                inScript(m_reader.html(static_cast<int32_t>(index)), m_plan.script)));
        }
        return chapterPage(name, content);
    }

    // The author line is left out when it is empty; the site line is always written.
    QByteArray titlePage() const {
        QString body = QStringLiteral("<section epub:type=\"titlepage\" class=\"title\">\n<h1>") +
                       m_title.toHtmlEscaped() + QStringLiteral("</h1>\n");
        if (!m_author.isEmpty())
            body += QStringLiteral("<p class=\"author\">") + m_author.toHtmlEscaped() +
                    QStringLiteral("</p>\n");
        body += QStringLiteral("<p class=\"site\">") + m_site.toHtmlEscaped() +
                QStringLiteral("</p>\n");
        body += QStringLiteral("</section>\n");
        return xhtmlPage(m_title, QStringLiteral("style.css"), body);
    }

    // Three parts: the head with a link to the title page, one list item per chapter made on
    // demand, and the closing tags.
    Document navigation() const {
        return {{xhtmlHead(QStringLiteral("目录"), QStringLiteral("style.css")) +
                 QStringLiteral("<nav epub:type=\"toc\" id=\"toc\">\n<h1>目录</h1>\n<ol>\n"
                                "<li><a href=\"title.xhtml\">") +
                 m_title.toHtmlEscaped() + QStringLiteral("</a></li>\n")},
                {m_plan.chapters.size(),
                 [this](size_t i) {
                     return QStringLiteral("<li><a href=\"") + chapterEntry(i) +
                            QStringLiteral("\">") + chapterName(i).toHtmlEscaped() +
                            QStringLiteral("</a></li>\n");
                 }},
                {QStringLiteral("</ol>\n</nav>\n") + xhtmlTail()}};
    }

    // playOrder and id start at 1 for the title page; chapter i gets i + 2, so the first chapter
    // is n2.
    Document ncx() const {
        auto point = [](size_t order, const QString& label, const QString& src) {
            return QStringLiteral("<navPoint id=\"n%1\" playOrder=\"%1\"><navLabel><text>")
                       .arg(order) +
                   label.toHtmlEscaped() + QStringLiteral("</text></navLabel><content src=\"") +
                   src + QStringLiteral("\"/></navPoint>\n");
        };
        return {{QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<ncx "
                                "xmlns=\"http://www.daisy.org/z3986/2005/ncx/\" version=\"2005-1\" "
                                "xml:lang=\"zh\">\n<head>\n<meta name=\"dtb:uid\" content=\"") +
                 m_identifier +
                 QStringLiteral("\"/>\n<meta name=\"dtb:depth\" content=\"1\"/>\n<meta "
                                "name=\"dtb:totalPageCount\" content=\"0\"/>\n<meta "
                                "name=\"dtb:maxPageNumber\" content=\"0\"/>\n</head>\n"
                                "<docTitle><text>") +
                 m_title.toHtmlEscaped() + QStringLiteral("</text></docTitle>\n<navMap>\n") +
                 point(1, m_title, QStringLiteral("title.xhtml"))},
                {m_plan.chapters.size(),
                 [this, point](size_t i) { return point(i + 2, chapterName(i), chapterEntry(i)); }},
                {QStringLiteral("</navMap>\n</ncx>\n")}};
    }

    // Metadata and the fixed manifest items are built at once; chapter items and spine references
    // are made line by line. dcterms:modified is the UTC time of this call, to the second. The
    // spine holds the title page, then the chapters in plan order.
    Document package() const {
        QString head =
            QStringLiteral("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<package "
                           "xmlns=\"http://www.idpf.org/2007/opf\" version=\"3.0\" "
                           "unique-identifier=\"book-id\" xml:lang=\"zh\">\n<metadata "
                           "xmlns:dc=\"http://purl.org/dc/elements/1.1/\">\n<dc:identifier "
                           "id=\"book-id\">") +
            m_identifier + QStringLiteral("</dc:identifier>\n<dc:title>") +
            m_title.toHtmlEscaped() + QStringLiteral("</dc:title>\n");
        if (!m_author.isEmpty())
            head += QStringLiteral("<dc:creator>") + m_author.toHtmlEscaped() +
                    QStringLiteral("</dc:creator>\n");
        head += QStringLiteral("<dc:language>zh</dc:language>\n");
        if (!m_site.isEmpty())
            head += QStringLiteral("<dc:publisher>") + m_site.toHtmlEscaped() +
                    QStringLiteral("</dc:publisher>\n");
        head +=
            QStringLiteral("<meta property=\"dcterms:modified\">") +
            QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd'T'HH:mm:ss'Z'")) +
            QStringLiteral("</meta>\n</metadata>\n<manifest>\n"
                           "<item id=\"nav\" href=\"nav.xhtml\" "
                           "media-type=\"application/xhtml+xml\" properties=\"nav\"/>\n"
                           "<item id=\"ncx\" href=\"toc.ncx\" "
                           "media-type=\"application/x-dtbncx+xml\"/>\n"
                           "<item id=\"css\" href=\"style.css\" media-type=\"text/css\"/>\n"
                           "<item id=\"title\" href=\"title.xhtml\" "
                           "media-type=\"application/xhtml+xml\"/>\n");
        // Pictures with an empty entry are skipped here, as in chapter() and writeEpub, so the
        // manifest names exactly the files that are added; their ids come from pictureId and must
        // differ across the book.
        auto items = [this](size_t i) {
            QString lines = QStringLiteral("<item id=\"c%1\" href=\"").arg(i + 1) +
                            chapterEntry(i) +
                            QStringLiteral("\" media-type=\"application/xhtml+xml\"/>\n");
            for (const Picture& picture : m_plan.chapters[i].pictures) {
                if (!picture.entry.isEmpty())
                    lines += QStringLiteral("<item id=\"") + pictureId(picture) +
                             QStringLiteral("\" href=\"") + picture.entry +
                             QStringLiteral("\" media-type=\"") + picture.mediaType +
                             QStringLiteral("\"/>\n");
            }
            return lines;
        };
        return {{head},
                {m_plan.chapters.size(), items},
                {QStringLiteral("</manifest>\n<spine toc=\"ncx\">\n<itemref idref=\"title\"/>\n")},
                {m_plan.chapters.size(),
                 [](size_t i) { return QStringLiteral("<itemref idref=\"c%1\"/>\n").arg(i + 1); }},
                {QStringLiteral("</spine>\n</package>\n")}};
    }

    // Static, so whole() can take it as a plain function pointer.
    static QByteArray style() {
        return QByteArrayLiteral("body { margin: 0 5%; line-height: 1.6; }\n"
                                 "h1, h2 { text-align: center; }\n"
                                 "p { text-indent: 2em; margin: 0.4em 0; }\n"
                                 "p.author, p.site { text-align: center; text-indent: 0; }\n"
                                 "p.missing { color: #888; }\n"
                                 "div.picture { text-align: center; }\n"
                                 "div.picture img { max-width: 100%; }\n");
    }

private:
    // Uses the same fallback as chapter(), so the navigation and NCX labels match the page
    // headings.
    QString chapterName(size_t i) const {
        return cleanName(m_plan.chapters[i].name, chapterFallbackName(static_cast<int32_t>(i)));
    }

    // The entry's file name without its last extension: pictures/a.b.png gives a.b.
    static QString pictureId(const Picture& picture) {
        return QFileInfo(picture.entry).completeBaseName();
    }

    const NovelPlan& m_plan;
    StoredTextReader& m_reader;
    QString m_identifier;
    QString m_title;
    QString m_author;
    QString m_site;
};

// Deleter for the archive handle: an archive that was not closed successfully is thrown away with
// zip_discard, and nothing is written.
struct ZipDiscarder {
    void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscarder>;

// One entry whose bytes are made when libzip writes it (all of them at zip_close, one after
// another), piece by piece, so a book of any length holds one chapter, or one piece of an
// index document, in memory at a time.
class LazyEntry {
public:
    // Gives the next piece; false when there is none left.
    using Pieces = std::function<bool(QByteArray& piece)>;
    // Starts the pieces from the beginning (libzip may open an entry more than once).
    using Start = std::function<Pieces()>;
    explicit LazyEntry(Start start) : m_start(std::move(start)) { zip_error_init(&m_error); }
    ~LazyEntry() { zip_error_fini(&m_error); }

    // Trampoline registered with zip_source_function; state is the LazyEntry. No exception may
    // cross into libzip's C code, so any exception becomes a read error and -1.
    static zip_int64_t callback(void* state, void* data, zip_uint64_t length,
                                zip_source_cmd_t command) {
        auto* self = static_cast<LazyEntry*>(state);
        try {
            return self->handle(data, length, command);
        } catch (...) {
            zip_error_set(&self->m_error, ZIP_ER_READ, 0);
            return -1;
        }
    }

private:
    zip_int64_t handle(void* data, zip_uint64_t length, zip_source_cmd_t command) {
        switch (command) {
        // Each open starts a fresh generator from m_start, so a reopened entry yields the same
        // bytes from the beginning.
        case ZIP_SOURCE_OPEN:
            m_pieces = m_start();
            m_bytes.clear();
            m_offset = 0;
            return 0;
        case ZIP_SOURCE_READ: {
            // Checked on every read, so a stop request aborts in the middle of an entry, not only
            // between entries.
            if (stopRequested()) { // the program closes: zip_close fails, its temporary goes
                zip_error_set(&m_error, ZIP_ER_CANCELLED, 0);
                return -1;
            }
            // Fetches pieces until one has unread bytes, skipping empty pieces; an exhausted or
            // missing generator returns 0, which libzip takes as the end of the data.
            while (m_offset == m_bytes.size()) {
                m_offset = 0;
                if (!m_pieces || !m_pieces(m_bytes)) {
                    m_bytes.clear();
                    return 0;
                }
            }
            // Copies at most length bytes and keeps the rest for the next read: a 40000-byte piece
            // read 8192 bytes at a time goes out as four full reads and one of 7232.
            const auto left = static_cast<zip_uint64_t>(m_bytes.size() - m_offset);
            const zip_uint64_t n = std::min(left, length);
            std::memcpy(data, m_bytes.constData() + m_offset, n);
            m_offset += static_cast<qsizetype>(n);
            return static_cast<zip_int64_t>(n);
        }
        // Drops the generator and the buffer, so a written entry holds no memory until it is
        // freed.
        case ZIP_SOURCE_CLOSE:
            m_pieces = nullptr;
            m_bytes = QByteArray();
            return 0;
        // Only a modification time is known; no size is given, because the bytes do not exist
        // until they are read.
        case ZIP_SOURCE_STAT: {
            auto* st = static_cast<zip_stat_t*>(data);
            zip_stat_init(st);
            st->mtime = std::time(nullptr);
            st->valid |= ZIP_STAT_MTIME;
            return sizeof(zip_stat_t);
        }
        case ZIP_SOURCE_ERROR:
            return zip_error_to_data(&m_error, data, length);
        // libzip ends the entry's life here, once it is done with the source.
        case ZIP_SOURCE_FREE:
            delete this;
            return 0;
        // Exactly the commands handled above; -1 ends the list.
        case ZIP_SOURCE_SUPPORTS:
            return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ,
                                                  ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                                  ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
        default:
            zip_error_set(&m_error, ZIP_ER_OPNOTSUPP, 0);
            return -1;
        }
    }

    Start m_start;
    Pieces m_pieces;
    QByteArray m_bytes;
    // The bytes of m_bytes already handed out, from 0 up to its size.
    qsizetype m_offset = 0;
    zip_error_t m_error;
};

// An entry made whole at once (a chapter, the title page).
LazyEntry::Start whole(std::function<QByteArray()> make) {
    // Each start gets its own done flag, so make runs once per open and again if libzip reopens
    // the entry.
    return [make] {
        return LazyEntry::Pieces([make, done = false](QByteArray& piece) mutable {
            if (done)
                return false;
            piece = make();
            done = true;
            return true;
        });
    };
}

// An entry made of a document's parts, some 16,000 characters at a time.
LazyEntry::Start pieces(Document document) {
    // Each generator copies the document and keeps its own part and line cursor. It gathers text
    // until the text reaches 16384 characters or the parts run out. A line or a fixed part is
    // added whole, so a piece can run past that size. A part with a count of 0 adds nothing, and
    // empty text means every part is done.
    return [document] {
        return LazyEntry::Pieces(
            [document, part = size_t(0), line = size_t(0)](QByteArray& piece) mutable {
                QString text;
                while (part < document.size() && text.size() < 16384) {
                    const DocumentPart& current = document[part];
                    if (current.line && line < current.count) {
                        text += current.line(line++);
                        continue;
                    }
                    if (!current.line)
                        text += current.fixed;
                    ++part;
                    line = 0;
                }
                if (text.isEmpty())
                    return false;
                piece = text.toUtf8();
                return true;
            });
    };
}

QString zipErrorText(zip_t* archive) {
    return QString::fromLocal8Bit(zip_strerror(archive));
}

// Adds an entry; false (with the archive's error) when libzip refuses it.
bool addEntry(zip_t* archive, const QString& name, zip_source_t* source, bool compress) {
    // A null source means its creation already failed, so nothing is added.
    if (!source)
        return false;
    const zip_int64_t index =
        zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    // zip_file_add does not take the source when it fails, so the source is freed here; on success
    // the archive owns it.
    if (index < 0) {
        zip_source_free(source);
        return false;
    }
    return zip_set_file_compression(archive, static_cast<zip_uint64_t>(index),
                                    compress ? ZIP_CM_DEFLATE : ZIP_CM_STORE, 0) == 0;
}

bool addLazy(zip_t* archive, const QString& name, LazyEntry::Start start) {
    // The LazyEntry is deleted here only if the source cannot be made. After that the source owns
    // it and deletes it on ZIP_SOURCE_FREE, also when addEntry frees a refused source.
    auto* entry = new LazyEntry(std::move(start));
    zip_source_t* source = zip_source_function(archive, &LazyEntry::callback, entry);
    if (!source) {
        delete entry;
        return false;
    }
    return addEntry(archive, name, source, true);
}

} // namespace

// Returns an empty string on success, otherwise the error text.
QString writeEpub(const NovelPlan& plan, const QString& fileName) {
    // The reader must outlive zip_close, because that is when chapter pages read their text.
    StoredTextReader reader(plan.novelId);
    const EpubBook book(plan, reader);
    int errorCode = 0;
    // libzip writes the archive to a temporary file beside fileName at zip_close and renames it.
    ZipArchive archive(
        zip_open(QFile::encodeName(fileName).constData(), ZIP_CREATE | ZIP_TRUNCATE, &errorCode));
    // A failed open gives only an error code, which is turned into text through a temporary
    // zip_error_t.
    if (!archive) {
        zip_error_t error;
        zip_error_init_with_code(&error, errorCode);
        const QString text = QString::fromLocal8Bit(zip_error_strerror(&error));
        zip_error_fini(&error);
        return text;
    }
    zip_t* za = archive.get();
    // Static, so its bytes outlive zip_close, since zip_source_buffer borrows them without
    // copying. The EPUB container format requires mimetype as the first entry, stored
    // uncompressed.
    static const QByteArray mimetype("application/epub+zip");
    bool ok = addEntry(
        za, QStringLiteral("mimetype"),
        zip_source_buffer(za, mimetype.constData(), static_cast<zip_uint64_t>(mimetype.size()), 0),
        false);
    // The container names OEBPS/content.opf, which is the package entry added next.
    ok =
        ok &&
        addLazy(
            za, QStringLiteral("META-INF/container.xml"), whole([] {
                return QByteArrayLiteral(
                    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<container version=\"1.0\" "
                    "xmlns=\"urn:oasis:names:tc:opendocument:xmlns:container\">\n<rootfiles>\n"
                    "<rootfile full-path=\"OEBPS/content.opf\" "
                    "media-type=\"application/oebps-package+xml\"/>\n</rootfiles>\n</container>\n");
            }));
    ok = ok && addLazy(za, QStringLiteral("OEBPS/content.opf"), pieces(book.package()));
    ok = ok && addLazy(za, QStringLiteral("OEBPS/toc.ncx"), pieces(book.ncx()));
    ok = ok && addLazy(za, QStringLiteral("OEBPS/nav.xhtml"), pieces(book.navigation()));
    ok = ok && addLazy(za, QStringLiteral("OEBPS/style.css"), whole(&EpubBook::style));
    ok = ok &&
         addLazy(za, QStringLiteral("OEBPS/title.xhtml"), whole([&] { return book.titlePage(); }));
    // Stops at the first failure. Each chapter page is followed by its picture files, added under
    // OEBPS/ with the same entry that the manifest and the img tags use, stored uncompressed from
    // their path on disk.
    for (size_t i = 0; ok && i < plan.chapters.size(); ++i) {
        ok = addLazy(za, QStringLiteral("OEBPS/") + chapterEntry(i),
                     whole([&book, i] { return book.chapter(i); }));
        for (const Picture& picture : plan.chapters[i].pictures) {
            if (ok && !picture.entry.isEmpty())
                ok = addEntry(
                    za, QStringLiteral("OEBPS/") + picture.entry,
                    zip_source_file(za, QFile::encodeName(picture.path).constData(), 0, -1), false);
        }
    }
    // After a failed add nothing is written: the ZipArchive discards the archive on return.
    if (!ok)
        return zipErrorText(za);
    // Every lazy entry is made here. A stop request seen during reads makes the close fail, and it
    // is reported as cancellation rather than as the zip error.
    if (zip_close(za) != 0) // the archive (and its temporary file) go with zip_discard
        return stopRequested() ? cancelledText() : zipErrorText(za);
    // zip_close has freed the archive, so the deleter must not run.
    archive.release();
    return QString();
}

// Version 5 UUID over the site name, a newline and the info page address, under a fixed namespace:
// the same pair always gives the same identifier. The newline keeps site ab with address c apart
// from site a with address bc.
QUuid bookIdentifier(const QString& siteName, const QString& infoPageUrl) {
    static const QUuid urlNamespace(QStringLiteral("6ba7b811-9dad-11d1-80b4-00c04fd430c8"));
    return QUuid::createUuidV5(urlNamespace, siteName + QLatin1Char('\n') + infoPageUrl);
}

} // namespace zvrd
