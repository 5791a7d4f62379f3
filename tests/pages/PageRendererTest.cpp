// Templates, rendering, the book folder and text files.
#include "pages/PageRenderer.h"
#include "core/DataFolder.h"
#include "pages/PageAddress.h"
#include "pages/ReadingStyle.h"
#include "support/TempDataFolder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace zvrd;

namespace {

// A file that cannot be opened gives an empty array, so a missing template compares as empty and
// fails the byte check.
QByteArray bytes(const QString& file) {
    QFile f(file);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class PageRendererTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A private temporary folder, so the test does not race other programs' templates.
        ASSERT_TRUE(temp.isValid());
        // TMPDIR must point at the private folder before extractTemplates runs, because the
        // template folder is placed under it. An empty list back means no template failed.
        qputenv("TMPDIR", temp.path().toUtf8());
        ASSERT_TRUE(extractTemplates().isEmpty());
    }
    // Only TMPDIR is unset here; the other environment changes the tests make are left as they
    // are.
    void TearDown() override { qunsetenv("TMPDIR"); }

    QTemporaryDir temp;
    test::TempDataFolder folder;
};

TEST_F(PageRendererTest, TemplatesAreWrittenOverOlderFilesByteForByte) {
    // An older file with other content is put in place first, to show that extraction overwrites
    // it rather than keeping it.
    QFile old(templateFolder() + QStringLiteral("content_page.htm"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("an older template");
    old.close();
    ASSERT_TRUE(extractTemplates().isEmpty());
    for (const QString& name : templateFileNames()) {
        const QByteArray written = bytes(templateFolder() + name);
        // Each extracted file must equal its copy among the Qt resources under :/templates/, byte
        // for byte.
        EXPECT_EQ(written, bytes(QStringLiteral(":/templates/") + name)) << name.toStdString();
        EXPECT_FALSE(written.isEmpty());
        // The BOM, charset and line-end checks apply only to the .htm templates, not to the
        // picture or the stylesheet.
        if (!name.endsWith(QLatin1String(".htm")))
            continue;
        EXPECT_FALSE(written.startsWith("\xEF\xBB\xBF")) << "no BOM in " << name.toStdString();
        EXPECT_TRUE(written.contains("charset=utf-8"));
        // Equal counts of "\n" and "\r\n" mean every line feed is preceded by a carriage return.
        EXPECT_EQ(written.count("\n"), written.count("\r\n")) << "CR LF line ends";
    }
    const QByteArray content = bytes(templateFolder() + QStringLiteral("content_page.htm"));
    // The two rows of links and the key script (arrows, and paging past either end).
    EXPECT_EQ(content.count("{PrevChapterUrl}"), 4);
    EXPECT_EQ(content.count("{NextChapterUrl}"), 4);
}

TEST_F(PageRendererTest, TheLoadingPictureIsALoopingProgressBar) {
    QImageReader reader(templateFolder() + QStringLiteral("loading.gif"));
    EXPECT_EQ(reader.format(), QByteArray("gif"));
    // The picture must be a 280 by 13 GIF with 39 frames, and every frame must decode.
    EXPECT_EQ(reader.size(), QSize(280, 13));
    EXPECT_EQ(reader.imageCount(), 39);
    for (int frame = 0; frame < 39; ++frame)
        EXPECT_FALSE(reader.read().isNull()) << frame;
    // The application extension that makes it loop endlessly (a loop count of 0).
    EXPECT_TRUE(bytes(templateFolder() + QStringLiteral("loading.gif"))
                    .contains(QByteArray("NETSCAPE2.0\x03\x01\x00\x00", 16)));
}

TEST_F(PageRendererTest, ATemplateThatCannotBeWrittenIsNamed) {
    // A temporary "folder" that is a file: nothing can be written into it, even by root.
    const QString notAFolder = temp.filePath(QStringLiteral("plain-file"));
    QFile file(notAFolder);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();
    // TMPDIR names a plain file, so the template folder cannot be made under it and every
    // extraction fails.
    qputenv("TMPDIR", notAFolder.toUtf8());
    qunsetenv("XDG_RUNTIME_DIR"); // the templates' folder is made under TMPDIR then
    const QStringList failed = extractTemplates();
    EXPECT_EQ(failed.size(), 5); // the four templates and the reading stylesheet
    // The failed names come back in extraction order, from wait.htm first to reading.css last.
    EXPECT_TRUE(failed.first().endsWith(QStringLiteral("wait.htm")));
    EXPECT_TRUE(failed.last().endsWith(QStringLiteral("reading.css")));
}

// Links take the form directory_info#<novel id>#<zero-based chapter index>. An odd last chapter
// gets an empty second cell, so three names make two rows.
TEST(DirectoryRowsTest, TwoChaptersPerRow) {
    EXPECT_EQ(directoryRows(NovelId(5), {QStringLiteral("甲")}),
              QStringLiteral("<tr><td class=\"chapter\"><a href=\"directory_info#5#0\">甲</a></td>"
                             "<td></td></tr>"));
    EXPECT_EQ(directoryRows(NovelId(5), {QStringLiteral("甲"), QStringLiteral("乙")}),
              QStringLiteral("<tr><td class=\"chapter\"><a href=\"directory_info#5#0\">甲</a></td>"
                             "<td class=\"chapter\"><a href=\"directory_info#5#1\">乙</a></td>"
                             "</tr>"));
    // A chapter name is text, whatever it holds.
    EXPECT_EQ(directoryRows(NovelId(5),
                            {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("<b>&丙")}),
              directoryRows(NovelId(5), {QStringLiteral("甲"), QStringLiteral("乙")}) +
                  QStringLiteral("<tr><td class=\"chapter\"><a href=\"directory_info#5#2\">"
                                 "&lt;b&gt;&amp;丙</a></td><td></td></tr>"));
    // An empty chapter list gives an empty text, not an empty table row.
    EXPECT_EQ(directoryRows(NovelId(5), {}), QString());
}

// The reader's marks: the last chapter read is highlighted and offered as 继续阅读 at the top;
// chapters not stored yet are muted.
TEST_F(PageRendererTest, TheLastChapterReadIsMarkedAndMissingOnesMuted) {
    const QStringList names = {QStringLiteral("甲"), QStringLiteral("乙"), QStringLiteral("丙")};
    ReadingMarks marks;
    marks.lastRead = 1;
    // notStored holds chapter indices, so it covers the second and third chapters, while lastRead
    // marks the second.
    marks.notStored = {1, 2};
    const QString rows = directoryRows(NovelId(5), names, marks);
    // The first chapter has neither mark and keeps the plain class.
    EXPECT_TRUE(rows.contains(
        QStringLiteral("<td class=\"chapter\"><a href=\"directory_info#5#0\">甲</a></td>")));
    // A chapter with both marks carries both classes, last-read first, and its link is followed by
    // the mark text.
    EXPECT_TRUE(rows.contains(QStringLiteral(
        "class=\"chapter last-read not-stored\"><a href=\"directory_info#5#1\">乙</a> <span "
        "class=\"mark\">（上次读到这里）</span></td>")));
    EXPECT_TRUE(rows.contains(
        QStringLiteral("class=\"chapter not-stored\"><a href=\"directory_info#5#2\">丙</a></td>")));
    EXPECT_EQ(continueLink(NovelId(5), names, 1),
              QStringLiteral("<a class=\"continue\" href=\"directory_info#5#1\">继续阅读：乙</a>"));
    // Both -1 and 3, one past the last index of three names, lie outside the list and give no
    // link.
    for (const int32_t none : {-1, 3})
        EXPECT_EQ(continueLink(NovelId(5), names, none), QString());
    const QString page = renderDirectoryPage(NovelId(5), names, QStringLiteral("书"),
                                             QStringLiteral("站"), QString(), QString(), marks);
    // The continue link is placed on the page followed by a non-breaking space.
    EXPECT_TRUE(page.contains(continueLink(NovelId(5), names, 1) + QStringLiteral("&nbsp;")));
    // Without the marks argument, the page offers no 继续阅读 link.
    EXPECT_FALSE(renderDirectoryPage(NovelId(5), names, QStringLiteral("书"), QStringLiteral("站"),
                                     QString(), QString())
                     .contains(QStringLiteral("继续阅读")));
}

TEST(SiteLineTest, ExactFormat) {
    // The spacing is part of the format: blanks around each full-width colon, two blanks before
    // 网址, and a trailing blank after the last link.
    EXPECT_EQ(siteLine(QStringLiteral("书海阁"), QStringLiteral("http://s/"),
                       QStringLiteral("http://s/b/1/")),
              QStringLiteral(
                  "目标站 ： 书海阁  网址 ： <a href=\"http://s/\">http://s/</a> 小说URL地址 ： "
                  "<a href=\"http://s/b/1/\">http://s/b/1/</a> "));
}

TEST(ChapterLinksTest, FirstAndLastChapterPointAtTheDirectoryPage) {
    test::TempDataFolder folder;
    const QString book = folder.path() + QStringLiteral("book/站/书/");
    // The ends lead to the table of contents at its page address, safe in any attribute or
    // script.
    const QString directory =
        QStringLiteral("zvrd://library/book/%E7%AB%99/%E4%B9%A6/directory_page.htm");
    // The directory page URL carries the site and book folder names percent-encoded as UTF-8. The
    // first chapter's previous link points there instead of at index -1.
    EXPECT_EQ(prevChapterUrl(NovelId(4), 0, book), directory);
    EXPECT_EQ(prevChapterUrl(NovelId(4), 3, book), QStringLiteral("directory_info#4#2"));
    EXPECT_EQ(nextChapterUrl(NovelId(4), 3, 10, book), QStringLiteral("directory_info#4#4"));
    // From chapter 9 of 10, the last one, the next link leads to the directory. The same happens
    // for the only chapter of one.
    EXPECT_EQ(nextChapterUrl(NovelId(4), 9, 10, book), directory);
    EXPECT_EQ(nextChapterUrl(NovelId(4), 0, 1, book), directory);
    // With a chapter count of 0, the next link is simply the following index, 6.
    EXPECT_EQ(nextChapterUrl(NovelId(4), 5, 0, book), QStringLiteral("directory_info#4#6"));
}

TEST_F(PageRendererTest, ContentPageFillsEveryPlaceholderInOrder) {
    // The folder names hold a blank and double quotes, to test that the directory URL stays valid
    // inside an attribute and a script string.
    const QString book = folder.path() + QStringLiteral("book/站 名/\"引\"号/");
    const QString page = renderContentPage(NovelId(4), 0, 10, book, QStringLiteral(" 书 "),
                                           QStringLiteral("第一章 <开始>"), ChapterKind::Text,
                                           QStringLiteral("<p>正文 {PrevChapterUrl} {Nonce}</p>"));
    EXPECT_FALSE(page.contains(QStringLiteral("{NovelName}")));
    EXPECT_FALSE(page.contains(QStringLiteral("{ChapterName}")));
    EXPECT_EQ(page.count(QStringLiteral("{PrevChapterUrl}")), 1); // the one of the chapter text
    EXPECT_FALSE(page.contains(QStringLiteral("{NextChapterUrl}")));
    // The novel name keeps its surrounding blanks, so it is not trimmed.
    EXPECT_TRUE(page.contains(QStringLiteral("<span class=\"STYLE5\"> 书 </span>")));
    // The chapter name is HTML-escaped, so its angle brackets show as text.
    EXPECT_TRUE(page.contains(QStringLiteral("第一章 &lt;开始&gt;")));
    // Placeholders are filled in one pass over the template: those inside the chapter text
    // stay literal.
    EXPECT_TRUE(page.contains(QStringLiteral("<p>正文 {PrevChapterUrl} {Nonce}</p>")));
    EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"directory_info#4#1\">下一章</a>")));
    // The directory's page address has its quotes encoded, so it can sit inside the double-quoted
    // href and the script.
    const QString directory = pageUrl(book + QStringLiteral("directory_page.htm"));
    EXPECT_TRUE(directory.startsWith(QStringLiteral("zvrd://library/book/")));
    EXPECT_FALSE(directory.contains(QLatin1Char('"')));
    // Chapter 0 has no previous chapter, so both 上一章 links lead to the directory page.
    EXPECT_EQ(page.count(QStringLiteral("href=\"") + directory + QStringLiteral("\">上一章")), 2);
    // Key codes 37 and 39 are the left and right arrow keys in the browser's key events.
    EXPECT_TRUE(page.contains(QStringLiteral("if (key == 37) document.location = \"") + directory +
                              QStringLiteral("\";")));
    EXPECT_TRUE(page.contains(
        QStringLiteral("if (key == 39) document.location = \"directory_info#4#1\";")));
}

TEST_F(PageRendererTest, EachRenderingHasItsOwnNonce) {
    const QString a = renderContentPage(NovelId(1), 1, 3, folder.path(), QStringLiteral("n"),
                                        QStringLiteral("c"), ChapterKind::Text, QString());
    const QString b = renderContentPage(NovelId(1), 1, 3, folder.path(), QStringLiteral("n"),
                                        QStringLiteral("c"), ChapterKind::Text, QString());
    // The nonce is taken from the page's script-src 'nonce-…' source. It must be at least 16
    // lowercase letters or digits, differ between two renderings, and match the nonce attribute on
    // the script.
    const QRegularExpression nonce(QStringLiteral("script-src 'nonce-([0-9a-z]+)'"));
    const QString na = nonce.match(a).captured(1);
    EXPECT_GE(na.size(), 16);
    EXPECT_NE(na, nonce.match(b).captured(1));
    EXPECT_TRUE(a.contains(QStringLiteral("nonce=\"") + na + QLatin1Char('"')));
}

TEST_F(PageRendererTest, DirectoryPageFillsNameRowsAndSiteLine) {
    const QString page = renderDirectoryPage(
        NovelId(3), {QStringLiteral("甲"), QStringLiteral("乙")}, QStringLiteral(" 书 "),
        QStringLiteral("站"), QStringLiteral("http://s/"), QStringLiteral("http://s/b/"));
    EXPECT_TRUE(
        page.contains(directoryRows(NovelId(3), {QStringLiteral("甲"), QStringLiteral("乙")})));
    EXPECT_TRUE(page.contains(siteLine(QStringLiteral("站"), QStringLiteral("http://s/"),
                                       QStringLiteral("http://s/b/"))));
    EXPECT_TRUE(page.contains(QStringLiteral("<span class=\"STYLE5\"> 书 </span>")));
    // No {Name} placeholder of letters is left anywhere on the rendered page.
    EXPECT_FALSE(page.contains(QRegularExpression(QStringLiteral("\\{[A-Za-z]+\\}"))));
}

// Text from a web page is never expanded as a template: a novel named after the placeholders.
TEST_F(PageRendererTest, PlaceholdersInSiteTextStayLiteral) {
    const QString name = QStringLiteral("{Contents}{SiteInfo}{NovelName}");
    const QString page = renderDirectoryPage(
        NovelId(3), {QStringLiteral("甲"), QStringLiteral("乙")}, name,
        QStringLiteral("{NovelName}"), QStringLiteral("http://s/"), QStringLiteral("http://s/b/"));
    // The contents rows appear only once, so the {Contents} inside the novel name was not filled
    // in.
    EXPECT_EQ(page.count(directoryRows(NovelId(3), {QStringLiteral("甲"), QStringLiteral("乙")})),
              1);
    EXPECT_TRUE(page.contains(QStringLiteral("<span class=\"STYLE5\">") + name));
    // The site line appears once, so neither {SiteInfo} in the name nor the site called
    // {NovelName} was expanded.
    EXPECT_EQ(page.count(QStringLiteral("目标站 ： ")), 1);
}

TEST_F(PageRendererTest, MissingTemplatesRaise) {
    // Rendering reads the template from the template folder, so removing it makes the next render
    // throw PageFileError.
    QFile::remove(templateFolder() + QStringLiteral("content_page.htm"));
    EXPECT_THROW(renderContentPage(NovelId(1), 0, 1, folder.path(), QString(), QString(),
                                   ChapterKind::Text, QString()),
                 PageFileError);
}

// Pictures are shown from the book's own picture folder, at their page address; a stored path
// that would lead elsewhere shows nothing.
TEST(PictureMarkupTest, OneCentredPicturePerStoredFileOfTheBook) {
    test::TempDataFolder folder;
    // The site folder name holds a quote, a hash, a question mark and a percent sign, each of
    // which must be percent-encoded in the picture URL.
    const QString book = folder.path() + QStringLiteral("book/a\"#?%/书/");
    const QString pic = QStringLiteral("zvrd://library/book/a%22%23%3F%25/%E4%B9%A6/pic/");
    EXPECT_EQ(pictureChapterHtml(QString(), book), QString());
    // Stored paths are separated by "|"; one relative to the book and one absolute inside it both
    // work. Each becomes a centred picture followed by a <br />.
    EXPECT_EQ(pictureChapterHtml(
                  QStringLiteral("pic/3_0.png|") + book + QStringLiteral("pic/3_1.jpg"), book),
              QStringLiteral("<div class=\"picture\"><img src=\"") + pic +
                  QStringLiteral("3_0.png\" border=\"0\"></div><br /><div class=\"picture\">"
                                 "<img src=\"") +
                  pic + QStringLiteral("3_1.jpg\" border=\"0\"></div><br />"));
    // Paths that climb out of the pic folder, point outside the data folder, or name a file that
    // is not in pic/ produce no markup.
    for (const char* elsewhere :
         {"pic/../../other/pic/1.png", "../../x.png", "/etc/hostname", "directory_page.htm"})
        EXPECT_EQ(pictureChapterHtml(QLatin1String(elsewhere), book), QString()) << elsewhere;
}

TEST(BookFolderTest, NamesFromWebPagesStayInsideTheBookFolder) {
    test::TempDataFolder folder;
    const QString root = folder.path() + QStringLiteral("book/");
    // Surrounding blanks, tabs, CR and LF are trimmed from the name.
    EXPECT_EQ(bookFolder(QStringLiteral("站"), QStringLiteral("  书名\t\r\n")),
              root + QStringLiteral("站/书名/"));
    // Blanks inside the name are kept.
    EXPECT_EQ(bookFolder(QStringLiteral("站"), QStringLiteral(" 书 名 ")),
              root + QStringLiteral("站/书 名/"));
    // Each slash becomes "_", so "../../etc" turns into a single harmless name instead of climbing
    // up.
    EXPECT_EQ(bookFolder(QStringLiteral("a/b"), QStringLiteral("../../etc")),
              root + QStringLiteral("a_b/.._.._etc/"));
    // A name of ".." or ".", or one that is empty or blank after trimming, becomes "_".
    EXPECT_EQ(bookFolder(QStringLiteral(".."), QStringLiteral("..")),
              root + QStringLiteral("_/_/"));
    EXPECT_EQ(bookFolder(QString(), QStringLiteral("   ")), root + QStringLiteral("_/_/"));
    EXPECT_EQ(bookFolder(QStringLiteral("站"), QStringLiteral(".")),
              root + QStringLiteral("站/_/"));
    // A control character is replaced by "_".
    EXPECT_EQ(bookFolder(QStringLiteral("站"), QStringLiteral("a\x01"
                                                              "b")),
              root + QStringLiteral("站/a_b/"));
}

// Removing a novel's folder takes that folder only: a book folder that is a link to somewhere
// else is refused and what it points at stays.
TEST(BookFolderTest, RemovalStaysInsideTheBookFolder) {
    test::TempDataFolder folder;
    QTemporaryDir outside;
    QFile keep(outside.filePath(QStringLiteral("keep.txt")));
    ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
    keep.close();
    // writePage creates the 甲 folder with a file in it, so the later removal has a real folder to
    // delete.
    ASSERT_TRUE(writePage(QStringLiteral("x"),
                          bookFolder(QStringLiteral("站"), QStringLiteral("甲")),
                          QStringLiteral("directory_page.htm")));
    ASSERT_TRUE(QDir().mkpath(folder.path() + QStringLiteral("book/站")));
    // 乙 is a symbolic link to a folder outside the data folder.
    ASSERT_TRUE(QFile::link(outside.path(), folder.path() + QStringLiteral("book/站/乙")));

    EXPECT_FALSE(removeBookFolder(QStringLiteral("站"), QStringLiteral("乙")));
    EXPECT_TRUE(QFile::exists(outside.filePath(QStringLiteral("keep.txt"))));
    EXPECT_TRUE(removeBookFolder(QStringLiteral("站"), QStringLiteral("甲")));
    EXPECT_FALSE(QFileInfo::exists(bookFolder(QStringLiteral("站"), QStringLiteral("甲"))));
    // Only the book's folder goes; the site folder above it stays.
    EXPECT_TRUE(QFileInfo::exists(folder.path() + QStringLiteral("book/站")));
    // Removing a folder that was never made counts as success.
    EXPECT_TRUE(removeBookFolder(QStringLiteral("站"), QStringLiteral("丙"))); // never made
}

// Names longer than a file name may be are cut at a character boundary, with a hash of the
// whole name, so two long names never share a folder.
TEST(BookFolderTest, LongNamesAreCutWithAHashOfTheWholeName) {
    test::TempDataFolder folder;
    const QString root = folder.path() + QStringLiteral("book/站/");
    // U+4E66 takes three bytes in UTF-8, so 87 characters make 261 bytes, well over the 200-byte
    // limit checked below.
    const QString a = QString(86, QChar(0x4E66)) + QStringLiteral("甲");
    const QString b = QString(86, QChar(0x4E66)) + QStringLiteral("乙");
    const QString folderA = bookFolder(QStringLiteral("站"), a).mid(root.size()).chopped(1);
    const QString folderB = bookFolder(QStringLiteral("站"), b).mid(root.size()).chopped(1);
    EXPECT_LE(folderA.toUtf8().size(), 200);
    // The first 60 characters (180 bytes) are kept, and the rest of the 200 bytes holds the hash
    // that tells a and b apart.
    EXPECT_TRUE(folderA.startsWith(QString(60, QChar(0x4E66))));
    EXPECT_NE(folderA, folderB);
    // The same name always maps to the same folder, so a book is found again.
    EXPECT_EQ(bookFolder(QStringLiteral("站"), a), bookFolder(QStringLiteral("站"), a));
    // 66 characters (198 bytes) still fit and stay as they are.
    EXPECT_EQ(bookFolder(QStringLiteral("站"), QString(66, QChar(0x4E66))),
              root + QString(66, QChar(0x4E66)) + QLatin1Char('/'));
    // The shortened name must also be accepted by the file system.
    EXPECT_TRUE(QDir().mkpath(bookFolder(QStringLiteral("站"), a)));
}

TEST(TextFileTest, WrittenWithBomAndReadBackByBom) {
    test::TempDataFolder folder;
    const QString file = folder.file(QStringLiteral("page.htm"));
    writeTextFile(QStringLiteral("正文\r\nline"), file);
    // The file starts with the UTF-8 BOM, EF BB BF, followed by the text in UTF-8 with its CR LF
    // untouched.
    EXPECT_EQ(bytes(file), QByteArray("\xEF\xBB\xBF") + QStringLiteral("正文\r\nline").toUtf8());
    EXPECT_EQ(readTextFile(file), QStringLiteral("正文\r\nline"));
    writeTextFile(QStringLiteral("短"), file); // truncates
    EXPECT_EQ(readTextFile(file), QStringLiteral("短"));

    QFile le(folder.file(QStringLiteral("le.txt")));
    ASSERT_TRUE(le.open(QIODevice::WriteOnly));
    // FF FE marks little-endian UTF-16, and the 4 bytes that follow are the two UTF-16 units of
    // the literal.
    le.write(QByteArray("\xFF\xFE") + QByteArray(reinterpret_cast<const char*>(u"中文"), 4));
    le.close();
    EXPECT_EQ(readTextFile(le.fileName()), QStringLiteral("中文"));
    QFile be(folder.file(QStringLiteral("be.txt")));
    ASSERT_TRUE(be.open(QIODevice::WriteOnly));
    // FE FF marks big-endian UTF-16, followed by the single unit 4E 2D.
    be.write(QByteArray("\xFE\xFF\x4E\x2D", 4));
    be.close();
    EXPECT_EQ(readTextFile(be.fileName()), QStringLiteral("中"));

    EXPECT_THROW(
        writeTextFile(QStringLiteral("x"), folder.file(QStringLiteral("no/folder/page.htm"))),
        PageFileError);
    // The failed write leaves no folder behind.
    EXPECT_FALSE(QDir(folder.file(QStringLiteral("no"))).exists());
    // Reading a missing file throws rather than returning an empty text.
    EXPECT_THROW(readTextFile(folder.file(QStringLiteral("missing.htm"))), PageFileError);
}

} // namespace

// 简繁: a real chapter shown in traditional characters, a traditional one in simplified; the
// page shows the script chosen, made from the text as stored.
TEST_F(PageRendererTest, ChaptersAreShownInTheChosenScript) {
    // A saved chapter page from a real site is checked only when the file is present; the rest of
    // the test runs either way.
    QFile real(QStringLiteral(ZVRD_SOURCE_DIR
                              "/../shared/realsites/biquge.info/chapter_74_74132_14482860.html"));
    if (real.open(QIODevice::ReadOnly)) {
        const QString text = QString::fromUtf8(real.readAll());
        ASSERT_TRUE(text.contains(QStringLiteral("悠扬的钟声在云间来回飘荡")));
        EXPECT_TRUE(inScript(text, ChineseScript::Traditional)
                        .contains(QStringLiteral("悠揚的鐘聲在雲間來回飄蕩")));
    }
    // The conversion also works the other way, from traditional to simplified characters.
    EXPECT_EQ(inScript(QStringLiteral("悠揚的鐘聲在雲間來回飄蕩"), ChineseScript::Simplified),
              QStringLiteral("悠扬的钟声在云间来回飘荡"));
    ReadingSettings settings;
    settings.script = ChineseScript::Traditional;
    // The chosen script is kept in the stored reading settings, and renderContentPage uses it
    // without being passed it.
    ASSERT_TRUE(saveReadingSettings(settings));
    ASSERT_EQ(readingSettings().script, ChineseScript::Traditional);
    // The chapter is stored in simplified characters; only the rendered page is converted.
    const QString stored = QStringLiteral("<p>这是第一章的正文。</p>");
    const QString page =
        renderContentPage(NovelId(1), 0, 3, folder.path(), QStringLiteral("书"),
                          QStringLiteral("第一章 开始"), ChapterKind::Text, stored);
    EXPECT_TRUE(page.contains(QStringLiteral("<p>這是第一章的正文。</p>")));
    // The chapter name is converted too, not only the chapter text.
    EXPECT_TRUE(page.contains(QStringLiteral("第一章 開始")));
}
