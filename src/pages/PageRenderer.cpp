/*
 * Builds the finished table-of-contents and chapter pages from the templates, and handles the text
 * files and book folders they live in. renderDirectoryPage and renderContentPage each read their
 * template through readTextFile and build placeholder/value pairs from the small builders such as
 * directoryRows, continueLink, siteLine and the previous/next URL functions. They hand these pairs
 * to fillTemplate, which substitutes them in one pass. Both renderers read from templateFolder()
 * and throw PageFileError when the template is missing, so extractTemplates has to have written
 * the files first. Chapter links use the form chapterLink writes and linkedChapter parses back.
 */
#include "pages/PageRenderer.h"

#include "pages/PageAddress.h"
#include "pages/ReadingStyle.h"

#include "core/ChapterText.h"
#include "core/DataFolder.h"
#include "core/Text.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QStringDecoder>
#include <QUrl>

namespace zvrd {
namespace {

// The Qt resource path of a bundled template; for example, "wait.htm" gives
// ":/templates/wait.htm".
QString resourcePath(const QString& fileName) {
    return QStringLiteral(":/templates/") + fileName;
}

// The value as the body of a JavaScript string literal: quotes, backslashes, line ends and
// "<" escaped, so the script reads back exactly the value and nothing closes the script early.
QString jsStringBody(const QString& value) {
    QString out;
    out.reserve(value.size() + 8);
    for (const QChar c : value) {
        switch (c.unicode()) {
        case '\\':
            out += QStringLiteral("\\\\");
            break;
        case '"':
            out += QStringLiteral("\\\"");
            break;
        case '\'':
            out += QStringLiteral("\\'");
            break;
        case '\n':
            out += QStringLiteral("\\n");
            break;
        case '\r':
            out += QStringLiteral("\\r");
            break;
        case '<':
            out += QStringLiteral("\\u003C");
            break;
        case '>':
            out += QStringLiteral("\\u003E");
            break;
        case '&':
            out += QStringLiteral("\\u0026");
            break;
        case 0x2028:
            out += QStringLiteral("\\u2028");
            break;
        case 0x2029:
            out += QStringLiteral("\\u2029");
            break;
        default:
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
            else
                out += c;
        }
    }
    return out;
}

// Four 32-bit values from the system generator, each written in base 36 and concatenated. A value
// takes at most 7 digits, since 36^7 exceeds 2^32, so the nonce has at most 28 characters and is
// shorter when values are small.
QString newNonce() {
    QString nonce;
    for (int i = 0; i < 4; ++i)
        nonce += QString::number(QRandomGenerator::system()->generate(), 36);
    return nonce;
}

// The template with every "{Name}" placeholder of values replaced in one pass over the template
// text, so text that came from a web page is never searched for placeholders again. Inside the
// region [scriptBegin, scriptEnd) of the template a placeholder gets its JavaScript form.
QString fillTemplate(const QString& page, const QList<std::pair<QString, QString>>& values,
                     qsizetype scriptBegin = -1, qsizetype scriptEnd = -1) {
    QString out;
    out.reserve(page.size() + 4096);
    qsizetype from = 0;
    for (;;) {
        const qsizetype open = page.indexOf(QLatin1Char('{'), from);
        if (open < 0)
            break;
        const qsizetype close = page.indexOf(QLatin1Char('}'), open + 1);
        if (close < 0)
            break;
        // The name includes both braces, so it compares directly with keys written as "{Name}".
        const QStringView name = QStringView(page).mid(open, close - open + 1);
        const QString* value = nullptr;
        for (const auto& [placeholder, text] : values) {
            if (name == placeholder) {
                value = &text;
                break;
            }
        }
        // A "{" that starts no known placeholder is copied alone and scanning resumes right after
        // it. In "{a{Nonce}", the first candidate "{a{Nonce}" fails, the "{" is copied, and
        // "{Nonce}" is still found at the next "{".
        if (!value) {
            out += QStringView(page).mid(from, open + 1 - from);
            from = open + 1;
            continue;
        }
        // The text before the placeholder is copied, then from jumps past the "}", so the inserted
        // value itself is never scanned for placeholders.
        out += QStringView(page).mid(from, open - from);
        // With the default range of -1 and -1, open >= -1 always holds but open < -1 never does,
        // so every value is inserted unchanged.
        out += (open >= scriptBegin && open < scriptEnd) ? jsStringBody(*value) : *value;
        from = close + 1;
    }
    // The tail after the last substitution is copied here, including any "{" that has no closing
    // "}".
    out += QStringView(page).mid(from);
    return out;
}

} // namespace

// The QString message is carried as UTF-8 through toStdString, so what() returns UTF-8 text.
PageFileError::PageFileError(const QString& message) : std::runtime_error(message.toStdString()) {}

// Built once, on the first call, and shared by every later call.
const QStringList& templateFileNames() {
    static const QStringList names = {QStringLiteral("wait.htm"), QStringLiteral("loading.gif"),
                                      QStringLiteral("directory_page.htm"),
                                      QStringLiteral("content_page.htm")};
    return names;
}

// Each template is copied from its resource through a QSaveFile and committed whole. A failure is
// recorded and the loop moves on to the next name, so one bad file does not stop the rest. The
// stylesheet is written last, from the stored reading settings, and is reported as reading.css.
QStringList extractTemplates() {
    QStringList failed;
    const QString folder = templateFolder();
    for (const QString& name : templateFileNames()) {
        QFile resource(resourcePath(name));
        QSaveFile file(folder + name);
        // Short-circuiting means commit runs only after a full-length write. An uncommitted
        // QSaveFile is discarded, leaving any earlier file untouched.
        if (!resource.open(QIODevice::ReadOnly) || !file.open(QIODevice::WriteOnly) ||
            file.write(resource.readAll()) != resource.size() || !file.commit())
            failed << folder + name;
    }
    if (!writeReadingStyleSheet(readingSettings()))
        failed << folder + QStringLiteral("reading.css");
    return failed;
}

bool removeBookFolder(const QString& siteName, const QString& novelName) {
    // The canonical path is empty when book/ does not exist; the check below then refuses
    // everything.
    const QString root = QDir(dataFolder() + QStringLiteral("book")).canonicalPath();
    const QFileInfo folder(bookFolder(siteName, novelName));
    // A folder that is already missing counts as removed.
    if (!folder.exists())
        return true;
    // Only a folder two levels inside book/, also after links are resolved: never the book
    // folder itself, a site's folder or anything outside.
    const QString path = folder.canonicalFilePath();
    // For example, with root /d/book, the path /d/book/site/novel leaves "site/novel", which has
    // one "/" and is accepted. /d/book/site (no "/") and /d/book/a/b/c (two) are refused, as is a
    // folder that is itself a symbolic link.
    if (root.isEmpty() || !path.startsWith(root + QLatin1Char('/')) ||
        QStringView(path).mid(root.size() + 1).count(QLatin1Char('/')) != 1 || folder.isSymLink())
        return false;
    return QDir(path).removeRecursively();
}

QString readTextFile(const QString& fileName) {
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw PageFileError(
            QStringLiteral("Cannot open file \"%1\": %2").arg(fileName, file.errorString()));
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError)
        throw PageFileError(
            QStringLiteral("Cannot read file \"%1\": %2").arg(fileName, file.errorString()));
    // Only the byte-order mark is cut off; bytes with no mark at all are decoded as UTF-8 too.
    if (bytes.startsWith("\xEF\xBB\xBF"))
        return QString::fromUtf8(bytes.mid(3));
    if (bytes.startsWith("\xFF\xFE")) {
        QStringDecoder decode(QStringDecoder::Utf16LE);
        return decode(bytes.mid(2));
    }
    if (bytes.startsWith("\xFE\xFF")) {
        QStringDecoder decode(QStringDecoder::Utf16BE);
        return decode(bytes.mid(2));
    }
    return QString::fromUtf8(bytes);
}

void writeTextFile(const QString& text, const QString& fileName) {
    // Written whole under a temporary name, then renamed: a reader never sees half a page.
    QSaveFile file(fileName);
    // With the fallback off, open fails where no temporary file can be made, instead of writing
    // straight into the target.
    file.setDirectWriteFallback(false);
    if (!file.open(QIODevice::WriteOnly))
        throw PageFileError(
            QStringLiteral("Cannot create file \"%1\": %2").arg(fileName, file.errorString()));
    // Every page starts with a UTF-8 mark, which readTextFile strips again on reading.
    const QByteArray bytes = QByteArray("\xEF\xBB\xBF") + text.toUtf8();
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw PageFileError(
            QStringLiteral("Cannot write file \"%1\": %2").arg(fileName, file.errorString()));
}

// Turns writeTextFile's exception into false. mkpath also succeeds when the folder already exists.
bool writePage(const QString& page, const QString& folder, const QString& fileName) {
    if (!QDir().mkpath(folder))
        return false;
    try {
        writeTextFile(page, folder + fileName);
    } catch (const PageFileError&) {
        return false;
    }
    return true;
}

// For example, novel 7 and chapter 12 give "directory_info#7#12".
QString chapterLink(ChapterRef chapter) {
    return QStringLiteral("directory_info#%1#%2").arg(chapter.novel.value()).arg(chapter.index);
}

ChapterRef linkedChapter(const QString& url) {
    const qsizetype link = url.lastIndexOf(QLatin1String("directory_info#"));
    const QStringList pieces = (link < 0 ? url : url.mid(link)).split(QLatin1Char('#'));
    // Any other piece count, such as an address with no "#", gives the empty ChapterRef.
    if (pieces.size() != 3)
        return {};
    return {NovelId(pieces[1].toInt()), pieces[2].toInt()};
}

// Chapters fill two cells per row: even indexes open a <tr>, odd ones close it. With 3 chapters
// the result is <tr>c0 c1</tr><tr>c2<td></td></tr>, the empty cell completing the last row.
QString directoryRows(NovelId novelId, const QStringList& chapterNames, const ReadingMarks& marks) {
    QString rows;
    for (qsizetype i = 0; i < chapterNames.size(); ++i) {
        const auto index = static_cast<int32_t>(i);
        // A chapter can carry both classes at once, as in "chapter last-read not-stored".
        const bool lastRead = index == marks.lastRead;
        const bool notStored = marks.notStored.contains(index);
        const QString cls = QStringLiteral("chapter") +
                            (lastRead ? QStringLiteral(" last-read") : QString()) +
                            (notStored ? QStringLiteral(" not-stored") : QString());
        const QString cell =
            QStringLiteral("<td class=\"") + cls + QStringLiteral("\"><a href=\"") +
            chapterLink({novelId, index}) + QStringLiteral("\">") +
            chapterNames[i].toHtmlEscaped() + QStringLiteral("</a>") +
            (lastRead ? QStringLiteral(" <span class=\"mark\">（上次读到这里）</span>")
                      : QString()) +
            QStringLiteral("</td>");
        if (i % 2 == 0)
            rows += QStringLiteral("<tr>") + cell;
        else
            rows += cell + QStringLiteral("</tr>");
    }
    if (chapterNames.size() % 2 == 1)
        rows += QStringLiteral("<td></td></tr>");
    return rows;
}

QString continueLink(NovelId novelId, const QStringList& chapterNames, int32_t lastRead) {
    // The default lastRead of -1, or an index past the end of the list, gives no link at all.
    if (lastRead < 0 || lastRead >= chapterNames.size())
        return QString();
    return QStringLiteral("<a class=\"continue\" href=\"") + chapterLink({novelId, lastRead}) +
           QStringLiteral("\">继续阅读：") + chapterNames[lastRead].toHtmlEscaped() +
           QStringLiteral("</a>");
}

QString exportLinks(NovelId novelId) {
    // The %1 in all three addresses is the same novel id.
    return QStringLiteral("<a class=\"export\" href=\"directory_switch#%1\">换源…</a>&nbsp;&nbsp;"
                          "<a class=\"export\" href=\"directory_export#epub#%1\">导出 EPUB…</a>"
                          "&nbsp;&nbsp;<a class=\"export\" href=\"directory_export#txt#%1\">"
                          "导出 TXT…</a>")
        .arg(novelId.value());
}

QString siteLine(const QString& siteName, const QString& siteUrl, const QString& infoPageUrl) {
    // Addresses from a rule or a page stay inside their attribute.
    const QString site = siteUrl.toHtmlEscaped();
    const QString info = infoPageUrl.toHtmlEscaped();
    return QStringLiteral("目标站 ： ") + siteName.toHtmlEscaped() +
           QStringLiteral("  网址 ： <a href=\"") + site + QStringLiteral("\">") + site +
           QStringLiteral("</a> 小说URL地址 ： <a href=\"") + info + QStringLiteral("\">") + info +
           QStringLiteral("</a> ");
}

QString renderDirectoryPage(NovelId novelId, const QStringList& chapterNames,
                            const QString& novelName, const QString& siteName,
                            const QString& siteUrl, const QString& infoPageUrl,
                            const ReadingMarks& marks) {
    // Chapter names are converted to the reading script once for each of the two builders that use
    // them, and names are escaped only after conversion. No script range is passed, so every value
    // goes in as HTML.
    const QString page = readTextFile(templateFolder() + QStringLiteral("directory_page.htm"));
    const ChineseScript script = readingSettings().script;
    return fillTemplate(
        page, {{QStringLiteral("{Nonce}"), newNonce()},
               {QStringLiteral("{NovelName}"), inScript(novelName, script).toHtmlEscaped()},
               {QStringLiteral("{StyleSheet}"), readingStyleSheetUrl()},
               {QStringLiteral("{Continue}"),
                continueLink(novelId, inScript(chapterNames, script), marks.lastRead)},
               {QStringLiteral("{Export}"), exportLinks(novelId)},
               {QStringLiteral("{Contents}"),
                directoryRows(novelId, inScript(chapterNames, script), marks)},
               {QStringLiteral("{SiteInfo}"), siteLine(siteName, siteUrl, infoPageUrl)}});
}

QString prevChapterUrl(NovelId novelId, int32_t chapterIndex, const QString& bookFolder) {
    // Chapter 0 leads back to the table of contents as a file address; otherwise the link is one
    // index down, so 5 gives chapter 4.
    if (chapterIndex == 0)
        return pageUrl(bookFolder + QStringLiteral("directory_page.htm"));
    return chapterLink({novelId, chapterIndex - 1});
}

QString nextChapterUrl(NovelId novelId, int32_t chapterIndex, int32_t chapterCount,
                       const QString& bookFolder) {
    // The last chapter (index chapterCount - 1, for example 9 of 10) leads to the table of
    // contents.
    if (chapterCount == chapterIndex + 1)
        return pageUrl(bookFolder + QStringLiteral("directory_page.htm"));
    return chapterLink({novelId, chapterIndex + 1});
}

namespace {

// What a chapter shows: paragraphs of its text, never the site's markup; or its pictures.
QString chapterContentHtml(ChapterKind kind, const QString& stored, const QString& bookFolder,
                           ChineseScript script) {
    // A Failed chapter shows nothing: the switch breaks out and the function returns an empty
    // string.
    switch (kind) {
    case ChapterKind::Text:
        return paragraphsMarkup(chapterParagraphs(inScript(stored, script)));
    case ChapterKind::Picture:
        return pictureChapterHtml(stored, bookFolder);
    case ChapterKind::Failed:
        break;
    }
    return QString();
}

} // namespace

QString renderContentPage(NovelId novelId, int32_t chapterIndex, int32_t chapterCount,
                          const QString& bookFolder, const QString& novelName,
                          const QString& chapterName, ChapterKind kind, const QString& stored,
                          int32_t startAt) {
    const QString page = readTextFile(templateFolder() + QStringLiteral("content_page.htm"));
    // The page's own key script is the template's script that carries the nonce placeholder.
    const qsizetype scriptBegin =
        page.indexOf(QStringLiteral("<script type=\"text/javascript\" nonce=\"{Nonce}\""));
    const qsizetype scriptEnd =
        scriptBegin < 0 ? -1 : page.indexOf(QLatin1String("</script>"), scriptBegin);
    // One nonce serves every {Nonce} in the page, so the script tag and the policy naming it carry
    // the same value.
    const QString nonce = newNonce();
    const ChineseScript script = readingSettings().script;
    // {Place} is "novel#index", for example "7#12", and {PrevPlace} is "7#11"; for chapter 0 it is
    // "7#-1". Values falling inside the key script, such as these, are written as JavaScript
    // string bodies rather than HTML.
    return fillTemplate(
        page,
        {{QStringLiteral("{Nonce}"), nonce},
         {QStringLiteral("{StyleSheet}"), readingStyleSheetUrl()},
         {QStringLiteral("{PictureFolder}"), pageUrl(bookFolder + QStringLiteral("pic/"))},
         {QStringLiteral("{Place}"),
          QStringLiteral("%1#%2").arg(novelId.value()).arg(chapterIndex)},
         {QStringLiteral("{PrevPlace}"),
          QStringLiteral("%1#%2").arg(novelId.value()).arg(chapterIndex - 1)},
         {QStringLiteral("{StartAt}"), QString::number(startAt)},
         {QStringLiteral("{NovelName}"), inScript(novelName, script).toHtmlEscaped()},
         {QStringLiteral("{ChapterName}"), inScript(chapterName, script).toHtmlEscaped()},
         {QStringLiteral("{ChapterContent}"), chapterContentHtml(kind, stored, bookFolder, script)},
         {QStringLiteral("{PrevChapterUrl}"), prevChapterUrl(novelId, chapterIndex, bookFolder)},
         {QStringLiteral("{NextChapterUrl}"),
          nextChapterUrl(novelId, chapterIndex, chapterCount, bookFolder)}},
        scriptBegin, scriptEnd < 0 ? -1 : scriptEnd);
}

QString pictureChapterHtml(const QString& storedPictures, const QString& bookFolder) {
    QString html;
    // Empty pieces, as from "a.jpg||b.jpg" or a trailing "|", are skipped.
    for (const QString& stored : storedPictures.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        // Only a picture of this book's folder: any other address is no picture of ours.
        const QString url = pageUrl(picturePath(stored, bookFolder));
        // The comparison is between file: URLs. A stored name that picturePath resolves anywhere
        // outside bookFolder/pic/ gives a URL without that prefix, and the picture is dropped.
        if (url.startsWith(pageUrl(bookFolder + QStringLiteral("pic/"))))
            html += QStringLiteral("<div class=\"picture\"><img src=\"") + url +
                    QStringLiteral("\" border=\"0\"></div><br />");
    }
    return html;
}

} // namespace zvrd
