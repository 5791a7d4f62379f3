/*
 * Tests of exporting a stored novel as an EPUB book or a text file, plus direct tests of
 * chapterParagraphs and pictureMediaType. The fixture prepares the library, then adds a novel
 * under kSite with a chapter list and saved chapters. It can also write picture files into the
 * temporary folder, and it calls exportNovel through exportAs. Results are checked from outside
 * the exporter: zip entries are read with libzip, text files are read back, rows are queried
 * straight from the novel database, and epubcheck is run on the book.
 */
#include "export/NovelExport.h"
#include "PictureData.h"
#include "core/DataFolder.h"
#include "net/WebFetch.h"
#include "pages/PageAddress.h"
#include "pages/PageRenderer.h"
#include "store/NovelLibrary.h"
#include "store/Schema.h"
#include "store/SqliteTable.h"
#include "support/Epubcheck.h"
#include "support/TempDataFolder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <zip.h>

using namespace zvrd;

namespace {

// Short names for the chapter kinds, so the chapter tables stay on one line each.
constexpr ChapterKind kText = ChapterKind::Text;
constexpr ChapterKind kPicture = ChapterKind::Picture;
constexpr ChapterKind kFailed = ChapterKind::Failed;

// Every novel is added under this site and exported from it, so the tests name novels by their
// name alone.
const QString kSite = QStringLiteral("书海阁");

// The bytes of one entry of a zip file; empty when it is not there.
QByteArray zipEntry(const QString& book, const QString& name) {
    // libzip's error code is written here but never read; only a null archive is acted on.
    int error = 0;
    zip_t* archive = zip_open(QFile::encodeName(book).constData(), ZIP_RDONLY, &error);
    if (!archive)
        return QByteArray();
    QByteArray bytes;
    zip_stat_t st;
    // The size from zip_stat sizes the buffer before the read; if there is no such entry, the
    // empty array is returned.
    if (zip_stat(archive, name.toUtf8().constData(), 0, &st) == 0) {
        if (zip_file_t* file = zip_fopen(archive, name.toUtf8().constData(), 0)) {
            bytes.resize(static_cast<qsizetype>(st.size));
            const zip_int64_t n = zip_fread(file, bytes.data(), st.size);
            // zip_fread returns -1 on failure, which leaves the buffer empty; a short read trims
            // it to the bytes actually read.
            bytes.resize(n < 0 ? 0 : static_cast<qsizetype>(n));
            zip_fclose(file);
        }
    }
    // zip_discard closes the archive without writing anything back, which fits the read-only open.
    zip_discard(archive);
    return bytes;
}

// Collects the first capture group of each match, in text order, so every pattern passed here
// needs one group; for example, itemref idrefs give the spine order.
QStringList matches(const QString& text, const QString& pattern) {
    QStringList found;
    for (const auto& m : QRegularExpression(pattern).globalMatch(text))
        found.append(m.captured(1));
    return found;
}

// The fixture's folder member is constructed before SetUp runs, so the library is prepared after
// the temporary folder exists.
class NovelExportTest : public ::testing::Test {
protected:
    void SetUp() override { prepareLibrary(); }

    // A novel with the given chapter contents (type, content), named 第i章 "i".
    NovelId addNovel(const QString& name,
                     const std::vector<std::pair<ChapterKind, QString>>& chapters,
                     const QString& author = QStringLiteral("作者甲")) {
        // The address ends in the novel's name, so each name gets its own book address; the id is
        // then looked up again by site and name.
        addRecentRead(kSite, name, author, QString(),
                      QStringLiteral("http://example.com/book/") + name);
        const NovelId id = recentReadId(kSite, name);
        ChapterList list;
        for (size_t i = 0; i < chapters.size(); ++i) {
            // Every chapter name holds quotes and angle brackets, so each exported name has to be
            // escaped; names count from 1, while chapter indexes count from 0.
            list.names.append(QStringLiteral("第%1章 \"起\" <初>").arg(i + 1));
            list.urls.append(QStringLiteral("http://example.com/c/%1.html").arg(i));
        }
        // The count is set to match names and urls, which hold one entry per chapter.
        list.count = static_cast<int32_t>(chapters.size());
        addChapterList(id, list);
        for (size_t i = 0; i < chapters.size(); ++i) {
            const auto& [type, content] = chapters[i];
            // Failed chapters are saved with 0 in the fourth argument, and every other kind with
            // 1.
            saveChapter(id, static_cast<int32_t>(i), type, type == kFailed ? 0 : 1, content);
        }
        return id;
    }

    // Writes the bytes into the temporary folder and returns the absolute path, the form picture
    // chapters store; a failed open is recorded but does not stop the test.
    QString picture(const QString& fileName, const QByteArray& bytes) {
        const QString path = folder.file(fileName);
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        return path;
    }

    // By default an export refuses missing chapters and writes UTF-8.
    ExportResult exportAs(const QString& name, ExportFormat format, const QString& file,
                          bool allowMissing = false, TextEncoding encoding = TextEncoding::Utf8) {
        ExportOptions options;
        options.format = format;
        options.fileName = file;
        options.allowMissing = allowMissing;
        options.encoding = encoding;
        return exportNovel(kSite, name, options);
    }

    test::TempDataFolder folder;
};

TEST(ChapterParagraphsTest, SiteMarkupBecomesPlainParagraphs) {
    const struct {
        const char* html;
        QStringList paragraphs;
    } cases[] = {
        {"第一段<br/>第二段<br><br />第三段", {"第一段", "第二段", "第三段"}},
        {"<p>未闭合<p>又一段</P><div class=\"x\">块</div>", {"未闭合", "又一段", "块"}},
        {"正文<script>document.write('<p>广告</p>')</script>后文<style>p{}</style>", {"正文后文"}},
        {"a&nbsp;&amp;&lt;b&gt;&#20013;&#x6587;&unknown;", {"a\u00A0&<b>中文&unknown;"}},
        {"数学 a < b && c > d", {"数学 a < b && c > d"}},
        {"控制\x01字符\x1b[0m\x7f与\xef\xbf\xbe", {"控制字符[0m与"}},
        {"<!-- 注释 <p> -->\r\n　　缩进的段落　\r\n\r\n", {"缩进的段落"}},
        {"<a href=\"x\" onclick=\"evil()\">链接</a><img src=x>", {"链接"}},
    };
    // Each case prints its input on failure, so a broken table row can be found.
    for (const auto& c : cases)
        EXPECT_EQ(chapterParagraphs(QString::fromUtf8(c.html)), c.paragraphs) << c.html;
}

// Only the leading signature counts: a WEBP header and HTML both give an empty media type.
TEST(PictureMediaTypeTest, TheFirstBytesDecide) {
    EXPECT_EQ(pictureMediaType(QByteArray("\x89PNG\r\n\x1a\n....", 12)), "image/png");
    EXPECT_EQ(pictureMediaType(QByteArray("\xff\xd8\xff\xe0", 4)), "image/jpeg");
    EXPECT_EQ(pictureMediaType(QByteArray("GIF89a")), "image/gif");
    EXPECT_EQ(pictureMediaType(QByteArray("RIFF\0\0\0\0WEBP", 12)), QString());
    EXPECT_EQ(pictureMediaType(QByteArray("<html>")), QString());
}

// A 2,000-chapter novel with hostile text and names, pictures of three kinds (one a GIF named
// .png, one not a picture at all) and a missing chapter: the book passes epubcheck without a
// warning, and its reading order is the chapter order.
TEST_F(NovelExportTest, ALongHostileNovelIsAValidBookInChapterOrder) {
    // The PNG comes from the test site's picture data, so it is a real picture.
    const QByteArray png(reinterpret_cast<const char*>(testsite::kPicturePng0),
                         sizeof(testsite::kPicturePng0));
    // The length is given explicitly because the literal contains zero bytes, which would
    // otherwise end it early.
    const QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01"
                         "\x00\x00\x00\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;",
                         43);
    std::vector<std::pair<ChapterKind, QString>> chapters;
    for (int i = 0; i < 2000; ++i)
        chapters.emplace_back(kText, QStringLiteral("第%1章的正文。<br/>第二段&nbsp;<p>三").arg(i));
    // Chapter index 1 is the page c00002.xhtml checked below; it mixes script, iframe, a control
    // byte and a CDATA end marker.
    chapters[1] = {kText, QStringLiteral("<script>alert('x')</script><p>一<p>二&nbsp;&copy;\x01"
                                         "<iframe src=//evil></iframe><br>]]>&lt;/p&gt;")};
    // A picture chapter stores paths joined by '|': a real PNG, a GIF under a .png name, and a
    // text file under a .jpg name.
    chapters[2] = {kPicture, picture(QStringLiteral("a.png"), png) + QLatin1Char('|') +
                                 picture(QStringLiteral("b.png"), gif) + QLatin1Char('|') +
                                 picture(QStringLiteral("c.jpg"), "not a picture")};
    // The one failed chapter, which makes the first export below refuse.
    chapters[3] = {kFailed, QString()};
    addNovel(QStringLiteral("名字\"带<引号>&符号"), chapters, QString());
    const QString book = folder.file(QStringLiteral("long.epub"));

    // Without allowMissing the export reports the missing chapter and leaves no file at the
    // target.
    EXPECT_EQ(exportAs(QStringLiteral("名字\"带<引号>&符号"), ExportFormat::Epub, book).kind,
              ExportResult::Kind::MissingChapters);
    EXPECT_FALSE(QFile::exists(book));
    // With allowMissing the book is written, and result.missing counts the single failed chapter.
    const ExportResult result =
        exportAs(QStringLiteral("名字\"带<引号>&符号"), ExportFormat::Epub, book, true);
    ASSERT_EQ(result.kind, ExportResult::Kind::Written) << result.error.toStdString();
    EXPECT_EQ(result.missing, 1);

    const test::EpubcheckRun check = test::runEpubcheck(book);
    EXPECT_TRUE(check.clean) << check.output.toStdString();

    const QString opf = QString::fromUtf8(zipEntry(book, QStringLiteral("OEBPS/content.opf")));
    const QStringList spine = matches(opf, QStringLiteral("<itemref idref=\"([^\"]+)\""));
    // 2001 itemrefs for 2000 chapters: one entry comes before the chapters, so chapter i is
    // spine[i + 1] with id c(i + 1); the step of 397 samples i = 0, 397, …, 1985.
    ASSERT_EQ(spine.size(), 2001);
    for (int i = 0; i < 2000; i += 397)
        EXPECT_EQ(spine[i + 1], QStringLiteral("c%1").arg(i + 1));
    // Page files are numbered from 1 with five digits, so c00003 is chapter index 2, the picture
    // chapter.
    const QString picturePage =
        QString::fromUtf8(zipEntry(book, QStringLiteral("OEBPS/text/c00003.xhtml")));
    // The manifest lists only the PNG and the GIF, in that order, so the text file named .jpg is
    // not put in as a picture; it becomes the placeholder instead.
    EXPECT_EQ(matches(opf, QStringLiteral("media-type=\"(image/[a-z]+)\"")),
              (QStringList{"image/png", "image/gif"}));
    EXPECT_EQ(picturePage.count(QStringLiteral("<img ")), 2);
    EXPECT_TRUE(picturePage.contains(QStringLiteral("（图片缺失）")));
    const QString hostile =
        QString::fromUtf8(zipEntry(book, QStringLiteral("OEBPS/text/c00002.xhtml")));
    EXPECT_FALSE(hostile.contains(QStringLiteral("alert")));
    EXPECT_FALSE(hostile.contains(QStringLiteral("iframe")));
    // &nbsp; becomes U+00A0, &copy; becomes ©, and the \x01 byte is dropped.
    EXPECT_TRUE(hostile.contains(QStringLiteral("<p>二\u00A0©</p>"))) << hostile.toStdString();
}

// Text export: every stored chapter's paragraphs in order, placeholders for missing ones only
// when allowed; GBK on request, with "?" for each character GBK lacks; the identifier of a book
// stays the same from one export to the next.
TEST_F(NovelExportTest, TextHoldsEveryChapterInOrderAndTheBookKeepsItsIdentifier) {
    // Chapter two carries Korean and an emoji, which the GBK export further down cannot encode.
    const NovelId id =
        addNovel(QStringLiteral("凡人"), {{kText, QStringLiteral("甲一<br>甲二")},
                                          {kText, QStringLiteral("<p>乙一</p><p>한국어😀乙二</p>")},
                                          {kText, QStringLiteral("丙一&nbsp;")}});
    const QString txt = folder.file(QStringLiteral("凡人.txt"));
    ASSERT_EQ(exportAs(QStringLiteral("凡人"), ExportFormat::Text, txt).kind,
              ExportResult::Kind::Written);
    QFile file(txt);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    file.close();
    // UTF-8 text is written without a byte-order mark.
    EXPECT_FALSE(bytes.startsWith("\xEF\xBB\xBF"));
    const QString text = QString::fromUtf8(bytes);
    EXPECT_TRUE(text.startsWith(QStringLiteral("凡人\n作者：作者甲\n")));
    // In the database's order, each chapter's name and then its paragraphs.
    qsizetype at = 0;
    // The expected order is read from the database itself, with directory rows joined to chapter
    // rows by index.
    SqliteDatabase db(novelDatabasePath());
    auto rows = db.query(QStringLiteral("select d.chapter_name,c.chapter_content from "
                                        "novel_directory d join novel_chapter c on "
                                        "c.novel_id=d.novel_id and c.chapter_id=d.chapter_index "
                                        "where d.novel_id=%1 order by d.chapter_index")
                             .arg(id.value()));
    int chapters = 0;
    for (; !rows->atEnd(); rows->next(), ++chapters) {
        for (const QString& piece :
             QStringList{rows->fieldAsString(0)} + chapterParagraphs(rows->fieldAsString(1))) {
            const qsizetype next = text.indexOf(QLatin1Char('\n') + piece + QLatin1Char('\n'), at);
            ASSERT_GE(next, at) << piece.toStdString();
            // Moving to next + 1 lets one piece's closing newline serve as the next piece's
            // opening one.
            at = next + 1;
        }
    }
    EXPECT_EQ(chapters, 3);

    const QString gbk = folder.file(QStringLiteral("凡人.gbk.txt"));
    ASSERT_EQ(
        exportAs(QStringLiteral("凡人"), ExportFormat::Text, gbk, false, TextEncoding::Gbk).kind,
        ExportResult::Kind::Written);
    QFile gbkFile(gbk);
    ASSERT_TRUE(gbkFile.open(QIODevice::ReadOnly));
    // 한국어😀 is four characters that GBK lacks, the emoji being one character despite its two UTF-16
    // units, so they come back as four '?'.
    EXPECT_TRUE(decodeGbk(gbkFile.readAll()).contains(QStringLiteral("\n????乙二\n")));

    const QString first = folder.file(QStringLiteral("1.epub"));
    const QString second = folder.file(QStringLiteral("2.epub"));
    ASSERT_EQ(exportAs(QStringLiteral("凡人"), ExportFormat::Epub, first).kind,
              ExportResult::Kind::Written);
    ASSERT_EQ(exportAs(QStringLiteral("凡人"), ExportFormat::Epub, second).kind,
              ExportResult::Kind::Written);
    // Two exports of the same novel must carry the same identifier, which is read from each book's
    // OPF.
    const QString pattern = QStringLiteral("<dc:identifier id=\"book-id\">([^<]+)<");
    const QStringList one =
        matches(QString::fromUtf8(zipEntry(first, QStringLiteral("OEBPS/content.opf"))), pattern);
    ASSERT_EQ(one.size(), 1);
    EXPECT_TRUE(one[0].startsWith(QStringLiteral("urn:uuid:")));
    EXPECT_EQ(one, matches(QString::fromUtf8(zipEntry(second, QStringLiteral("OEBPS/content.opf"))),
                           pattern));
}

// A book in traditional characters, made from the chapters as stored, which stay as they were.
TEST_F(NovelExportTest, TheBookIsInTheChosenScript) {
    const NovelId id =
        addNovel(QStringLiteral("这本书"), {{kText, QStringLiteral("<p>悠扬的钟声</p>")}});
    ExportOptions options;
    options.format = ExportFormat::Text;
    options.fileName = folder.file(QStringLiteral("book.txt"));
    // Only the script differs from a default text export.
    options.script = ChineseScript::Traditional;
    ASSERT_EQ(exportNovel(kSite, QStringLiteral("这本书"), options).kind,
              ExportResult::Kind::Written);
    QFile file(options.fileName);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(file.readAll());
    EXPECT_TRUE(text.startsWith(QStringLiteral("這本書\n"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("\n悠揚的鐘聲\n")));
    // The conversion is applied to the output only; the stored chapter keeps its simplified text.
    EXPECT_EQ(storedChapter(id, 0).content, QStringLiteral("<p>悠扬的钟声</p>"));
}

// A target that cannot be written leaves nothing: no book, no half-written temporary file, and
// a file that stood there before stays as it was.
TEST_F(NovelExportTest, AFailedExportLeavesNoFile) {
    addNovel(QStringLiteral("凡人"), {{kText, QStringLiteral("正文")}});
    // An existing directory with something inside, so no file can be put in its place.
    const QString folderTarget = folder.file(QStringLiteral("a-folder"));
    ASSERT_TRUE(QDir().mkpath(folderTarget + QStringLiteral("/inside")));
    for (const ExportFormat format : {ExportFormat::Epub, ExportFormat::Text}) {
        for (const QString& target :
             {folder.file(QStringLiteral("no/such/folder/book")), folderTarget}) {
            const ExportResult result = exportAs(QStringLiteral("凡人"), format, target);
            EXPECT_EQ(result.kind, ExportResult::Kind::Failed) << target.toStdString();
            EXPECT_FALSE(result.error.isEmpty());
        }
    }
    // Each failed export leaves the directory as it was, and never creates the missing "no" folder
    // path.
    EXPECT_TRUE(QFileInfo(folderTarget).isDir());
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("no"))));
    // Only database files and their side files, named .db or containing .db-, may remain in the
    // folder.
    const QStringList left = QDir(folder.path()).entryList(QDir::Files);
    for (const QString& name : left)
        EXPECT_TRUE(name.endsWith(QLatin1String(".db")) || name.contains(QLatin1String(".db-")))
            << name.toStdString();
    // A name never added gives UnknownNovel rather than Failed.
    EXPECT_EQ(exportAs(QStringLiteral("没有这本"), ExportFormat::Epub,
                       folder.file(QStringLiteral("x.epub")))
                  .kind,
              ExportResult::Kind::UnknownNovel);
}

// What an export killed while it wrote left beside the book goes with the next export of it;
// a temporary file still being written (changed within the minute) and other files stay.
TEST_F(NovelExportTest, TheNextExportRemovesWhatAKilledOneLeft) {
    addNovel(QStringLiteral("凡人"), {{kText, QStringLiteral("正文")}});
    const QString book = folder.file(QStringLiteral("凡人.epub"));
    const auto make = [&](const QString& name, int ageSeconds) {
        QFile file(folder.file(name));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("PK half a book");
        file.flush();
        file.setFileTime(QDateTime::currentDateTime().addSecs(-ageSeconds),
                         QFileDevice::FileModificationTime);
    };
    // Only this file is removed: it has the book's name with a six-letter suffix and is ten
    // minutes old.
    make(QStringLiteral("凡人.epub.Ab12Cd"), 600);
    // Same shape as the previous file, but changed just now, so it may still be being written.
    make(QStringLiteral("凡人.epub.Xy98Zz"), 0);
    make(QStringLiteral("凡人.epub.notes"), 600);
    make(QStringLiteral("其他.epub.Ab12Cd"), 600);
    ASSERT_EQ(exportAs(QStringLiteral("凡人"), ExportFormat::Epub, book).kind,
              ExportResult::Kind::Written);
    EXPECT_FALSE(QFileInfo::exists(folder.file(QStringLiteral("凡人.epub.Ab12Cd"))));
    for (const char* kept : {"凡人.epub.Xy98Zz", "凡人.epub.notes", "其他.epub.Ab12Cd"})
        EXPECT_TRUE(QFileInfo::exists(folder.file(QString::fromUtf8(kept)))) << kept;
}

// Picture chapters store absolute paths. A library copied to another data folder (the original
// gone) still shows its pictures and exports them, from the copy.
TEST_F(NovelExportTest, ACopiedLibraryShowsAndExportsItsPictureChapters) {
    // Pictures sit under book/<site>/<novel>/pic/, relative to the data folder.
    const QString pic = QStringLiteral("book/书海阁/凡人/pic/");
    ASSERT_TRUE(QDir().mkpath(folder.file(pic)));
    const QByteArray png(reinterpret_cast<const char*>(testsite::kPicturePng0),
                         sizeof(testsite::kPicturePng0));
    const QString stored = picture(pic + QStringLiteral("0_0.png"), png);
    addNovel(QStringLiteral("凡人"), {{kPicture, stored}});

    // The copy takes the two databases and the picture; the original book folder is then deleted,
    // so only the copy can supply the picture.
    QTemporaryDir copy;
    ASSERT_TRUE(QDir().mkpath(copy.filePath(pic)));
    for (const QString& name : {QStringLiteral("zvrd.db"), QStringLiteral("novel_info.db"),
                                pic + QStringLiteral("0_0.png")})
        ASSERT_TRUE(QFile::copy(folder.file(name), copy.filePath(name)));
    ASSERT_TRUE(QDir(folder.file(QStringLiteral("book"))).removeRecursively());
    setDataFolder(copy.path());
    const QString moved = copy.filePath(pic + QStringLiteral("0_0.png"));
    // The stored absolute path still points into the old folder; storedPicturePath maps it to the
    // same place under the new data folder.
    EXPECT_EQ(storedPicturePath(stored), moved);
    EXPECT_TRUE(pictureChapterHtml(stored, copy.filePath(QStringLiteral("book/书海阁/凡人/")))
                    .contains(pageUrl(moved)));
    const QString book = copy.filePath(QStringLiteral("凡人.epub"));
    const ExportResult result = exportAs(QStringLiteral("凡人"), ExportFormat::Epub, book);
    ASSERT_EQ(result.kind, ExportResult::Kind::Written) << result.error.toStdString();
    // The exported image is byte-identical to the source PNG.
    EXPECT_EQ(zipEntry(book, QStringLiteral("OEBPS/images/p00001_0.png")), png);
    // Paths outside a book folder, or leading out of one, are left as they are.
    for (const QString& other : {QStringLiteral("/elsewhere/pic/0_0.png"),
                                 QStringLiteral("/old/book/书海阁/../pic/0_0.png")})
        EXPECT_EQ(storedPicturePath(other), other);
    // Points the data folder back at the fixture's folder before copy, a QTemporaryDir, is deleted
    // at the end of the scope.
    setDataFolder(folder.path());
}

} // namespace
