// The novel library on real zvrd.db / novel_info.db files in a temporary data folder.
#include "store/NovelLibrary.h"
#include "store/NovelSwitch.h"
#include "store/Schema.h"
#include "store/SqliteTable.h"
#include "support/TempDataFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace zvrd;

namespace {

// Each test gets its own temporary data folder, built with the fixture before SetUp, and the
// tables prepareLibrary creates in it.
class NovelLibraryTest : public ::testing::Test {
protected:
    void SetUp() override { prepareLibrary(); }

    // Opens a separate connection for one query and returns its integer result. The connection
    // closes when the function returns.
    static int64_t count(const QString& file, const QString& sql) {
        SqliteDatabase db(file);
        return db.integerValue(sql);
    }

    test::TempDataFolder folder;
};

TEST_F(NovelLibraryTest, ANovelNeverStoredIsNotFound) {
    // In an empty library the lookup finds nothing: hasRecentRead is false, the id is -1, and the
    // info is unmatched with empty fields.
    EXPECT_FALSE(hasRecentRead(QStringLiteral("站"), QStringLiteral("书")));
    EXPECT_EQ(recentReadId(QStringLiteral("站"), QStringLiteral("书")).value(), -1);
    const NovelInfo info = recentReadInfo(QStringLiteral("站"), QStringLiteral("书"));
    EXPECT_FALSE(info.matched);
    EXPECT_TRUE(info.name.isEmpty());
    EXPECT_TRUE(info.author.isEmpty());
    EXPECT_TRUE(info.infoPageUrl.isEmpty());
}

TEST_F(NovelLibraryTest, RecentReadRoundTripIsExactAndCaseSensitive) {
    // Ids are assigned from 1 in insert order. Lookup is exact, so a change of case or a trailing
    // space gives -1.
    ASSERT_TRUE(addRecentRead(QStringLiteral("Site"), QStringLiteral("Novel"),
                              QStringLiteral("作者"), QStringLiteral("第十章"),
                              QStringLiteral("http://a/b/")));
    ASSERT_TRUE(addRecentRead(QStringLiteral("Site"), QStringLiteral("Other"), QString(), QString(),
                              QString()));
    EXPECT_TRUE(hasRecentRead(QStringLiteral("Site"), QStringLiteral("Novel")));
    EXPECT_EQ(recentReadId(QStringLiteral("Site"), QStringLiteral("Novel")).value(), 1);
    EXPECT_EQ(recentReadId(QStringLiteral("Site"), QStringLiteral("Other")).value(), 2);
    EXPECT_EQ(recentReadId(QStringLiteral("Site"), QStringLiteral("novel")).value(), -1);
    EXPECT_EQ(recentReadId(QStringLiteral("Site"), QStringLiteral("Novel ")).value(), -1);

    // matched stays false for info read from recent reads. The other fields come back as stored,
    // and the chapter-list address, never given, is empty.
    const NovelInfo info = recentReadInfo(QStringLiteral("Site"), QStringLiteral("Novel"));
    EXPECT_FALSE(info.matched);
    EXPECT_EQ(info.name, QStringLiteral("Novel"));
    EXPECT_EQ(info.author, QStringLiteral("作者"));
    EXPECT_EQ(info.latestChapter, QStringLiteral("第十章"));
    EXPECT_EQ(info.infoPageUrl, QStringLiteral("http://a/b/"));
    EXPECT_TRUE(info.directoryPageUrl.isEmpty());
}

TEST_F(NovelLibraryTest, NamesWithQuotesOrEqualToAColumnNameRoundTrip) {
    // The quotes and the column-like name must round-trip exactly, and the name "novel_name" must
    // match only its own row.
    const QString quoted = QStringLiteral("他说\"你好\"'吗");
    const QString columnName = QStringLiteral("novel_name");
    ASSERT_TRUE(addRecentRead(QStringLiteral("target_site"), quoted, QStringLiteral("a\"b"),
                              QStringLiteral("c"), QStringLiteral("d")));
    ASSERT_TRUE(addRecentRead(QStringLiteral("site"), columnName, QStringLiteral("x"),
                              QStringLiteral("y"), QStringLiteral("z")));
    EXPECT_TRUE(hasRecentRead(QStringLiteral("target_site"), quoted));
    EXPECT_EQ(recentReadId(QStringLiteral("target_site"), quoted).value(), 1);
    EXPECT_EQ(recentReadInfo(QStringLiteral("target_site"), quoted).author, QStringLiteral("a\"b"));
    EXPECT_EQ(recentReadId(QStringLiteral("site"), columnName).value(), 2);
    // Spliced between double quotes, "novel_name" would have matched every row's own name.
    EXPECT_FALSE(hasRecentRead(QStringLiteral("site"), QStringLiteral("novel_author")));
    // Under target_site only the quoted name is stored, so "novel_name" is not found there.
    EXPECT_FALSE(hasRecentRead(QStringLiteral("target_site"), columnName));

    // dir holds only the expected values. The entry, with quotes in both its name and its address,
    // is added alone at index 0 for novel 7.
    ChapterList dir;
    dir.count = 1;
    dir.names = {QStringLiteral("第一章 \"引子\"")};
    dir.urls = {QStringLiteral("http://x/1.html?a=\"1\"")};
    ASSERT_TRUE(addChapterListItem(NovelId(7), 0, dir.names[0], dir.urls[0]));
    const ChapterList back = loadChapterList(NovelId(7));
    EXPECT_EQ(back.names, dir.names);
    EXPECT_EQ(back.urls, dir.urls);
}

TEST_F(NovelLibraryTest, DirectoryLoadsInIndexOrderAndCounts) {
    // For a novel without entries: no chapter list, a count of 0 and empty lists.
    EXPECT_FALSE(hasChapterList(NovelId(3)));
    EXPECT_EQ(chapterCount(NovelId(3)), 0);
    ChapterList empty = loadChapterList(NovelId(3));
    EXPECT_EQ(empty.count, 0);
    EXPECT_TRUE(empty.names.isEmpty());
    EXPECT_TRUE(empty.urls.isEmpty());

    // Entries inserted in the order 2, 0, 1 come back sorted by chapter index. Novel 4's entry
    // never shows in novel 3's list or count.
    for (int index : {2, 0, 1})
        addChapterListItem(NovelId(3), index, QStringLiteral("c%1").arg(index),
                           QStringLiteral("u%1").arg(index));
    addChapterListItem(NovelId(4), 0, QStringLiteral("other"), QStringLiteral("other"));
    EXPECT_TRUE(hasChapterList(NovelId(3)));
    EXPECT_EQ(chapterCount(NovelId(3)), 3);
    const ChapterList dir = loadChapterList(NovelId(3));
    EXPECT_EQ(dir.count, 3);
    EXPECT_EQ(dir.names,
              (QStringList{QStringLiteral("c0"), QStringLiteral("c1"), QStringLiteral("c2")}));
    EXPECT_EQ(dir.urls,
              (QStringList{QStringLiteral("u0"), QStringLiteral("u1"), QStringLiteral("u2")}));
}

TEST_F(NovelLibraryTest, AddDirectoryStoresAllOrNothing) {
    ChapterList dir;
    for (int i = 0; i < 5; ++i) {
        dir.names.append(QStringLiteral("第%1章").arg(i));
        dir.urls.append(QStringLiteral("http://s/%1.html").arg(i));
    }
    dir.count = 5;
    // addChapterList stores the five entries together, and they come back in order.
    ASSERT_TRUE(addChapterList(NovelId(1), dir));
    const ChapterList back = loadChapterList(NovelId(1));
    EXPECT_EQ(back.count, 5);
    EXPECT_EQ(back.names, dir.names);
    EXPECT_EQ(back.urls, dir.urls);

    // A failure on the fourth row leaves none of the list behind.
    {
        SqliteDatabase db(novelDatabasePath());
        // The trigger aborts any insert whose chapter name is 'bad'.
        db.exec(QStringLiteral(
            "create trigger refuse before insert on novel_directory "
            "when new.chapter_name = 'bad' begin select raise(abort, 'refused'); end"));
    }
    // Index 3 is the fourth entry. Its abort reaches the caller as a SqliteException, and none of
    // novel 2's entries remain.
    dir.names[3] = QStringLiteral("bad");
    EXPECT_THROW(addChapterList(NovelId(2), dir), SqliteException);
    EXPECT_FALSE(hasChapterList(NovelId(2)));
    EXPECT_EQ(chapterCount(NovelId(2)), 0);
}

TEST_F(NovelLibraryTest, SaveChapterInsertsPerNovelThenUpdatesAndKeepsContentExact) {
    // Content mixing double quotes, doubled quotes and single quotes must come back exactly as
    // given.
    const QString content = QStringLiteral("<p>\"引号\" and \"\"doubled\"\" 'single'</p>");
    ASSERT_TRUE(saveChapter(NovelId(1), 3, ChapterKind::Text, 1, QStringLiteral("novel one")));
    ASSERT_TRUE(saveChapter(NovelId(2), 3, ChapterKind::Text, 1, content));
    EXPECT_EQ(count(novelDatabasePath(),
                    QStringLiteral("select count(*) from novel_chapter where novel_id=2")),
              1);
    {
        SqliteDatabase db(novelDatabasePath());
        auto t = db.query(QStringLiteral("select chapter_type,is_download,chapter_content from "
                                         "novel_chapter where novel_id=2 and chapter_id=3"));
        EXPECT_EQ(t->fieldAsString(2), content);
    }
    // A later failure never replaces a downloaded chapter; a failure is replaced by a success.
    EXPECT_FALSE(saveChapter(NovelId(2), 3, ChapterKind::Failed, 0, QString()));
    EXPECT_EQ(count(novelDatabasePath(), QStringLiteral("select count(*) from novel_chapter "
                                                        "where novel_id=2 and is_download=1")),
              1);
    // Saving the same failure twice returns true both times yet adds one row; the count of 2 below
    // covers chapters 3 and 4.
    ASSERT_TRUE(saveChapter(NovelId(2), 4, ChapterKind::Failed, 0, QString()));
    ASSERT_TRUE(saveChapter(NovelId(2), 4, ChapterKind::Failed, 0, QString()));
    // A picture result replaces the text row of chapter 3. Its content is image paths joined by |.
    ASSERT_TRUE(saveChapter(NovelId(2), 3, ChapterKind::Picture, 1,
                            QStringLiteral("/a/pic/3_0.png|/a/pic/3_1.png")));
    EXPECT_EQ(count(novelDatabasePath(),
                    QStringLiteral("select count(*) from novel_chapter where novel_id=2")),
              2);
    SqliteDatabase db(novelDatabasePath());
    auto t = db.query(QStringLiteral("select chapter_type,is_download,chapter_content from "
                                     "novel_chapter where novel_id=2 and chapter_id=3"));
    // ChapterKind::Picture is stored as 1.
    EXPECT_EQ(t->fieldAsInteger(0), 1);
    EXPECT_EQ(t->fieldAsInteger(1), 1);
    EXPECT_EQ(t->fieldAsString(2), QStringLiteral("/a/pic/3_0.png|/a/pic/3_1.png"));
    // Novel 1's chapter 3 is untouched by any save for novel 2.
    EXPECT_EQ(db.stringValue(
                  QStringLiteral("select chapter_content from novel_chapter where novel_id=1")),
              QStringLiteral("novel one"));
}

TEST_F(NovelLibraryTest, AFailedChapterCountsAsAChapterRow) {
    // hasChapters counts a failed row as a chapter; novel 10, never saved, stays without.
    EXPECT_FALSE(hasChapters(NovelId(9)));
    saveChapter(NovelId(9), 0, ChapterKind::Failed, 0, QString());
    EXPECT_TRUE(hasChapters(NovelId(9)));
    EXPECT_FALSE(hasChapters(NovelId(10)));
}

TEST_F(NovelLibraryTest, CreatingTablesKeepsExistingTablesAndRows) {
    addRecentRead(QStringLiteral("s"), QStringLiteral("n"), QString(), QString(), QString());
    saveChapter(NovelId(1), 0, ChapterKind::Text, 1, QStringLiteral("text"));
    // Preparing the library a second time keeps existing rows and ids.
    prepareLibrary();
    EXPECT_EQ(recentReadId(QStringLiteral("s"), QStringLiteral("n")).value(), 1);
    EXPECT_TRUE(hasChapters(NovelId(1)));

    SqliteDatabase db(ruleDatabasePath());
    // The site_rule table exists and is empty.
    auto rules = db.query(QStringLiteral("select * from site_rule"));
    EXPECT_TRUE(rules->atEnd());
    db.exec(QStringLiteral("insert into site_rule(site_name) values('x')"));
    auto row = db.query(QStringLiteral("select * from site_rule"));
    // A row given only a site name has 21 columns, and its first column, left unset, reads 1.
    EXPECT_EQ(row->columnCount(), 21u);
    EXPECT_EQ(row->fieldAsString(0), QStringLiteral("1"));
}

TEST_F(NovelLibraryTest, AFolderWithoutTablesRaisesTheAccessLayersError) {
    // The calls below use this second folder, which has no tables, so each one throws.
    test::TempDataFolder bare; // no prepareLibrary here
    try {
        hasRecentRead(QStringLiteral("s"), QStringLiteral("n"));
        FAIL() << "no exception";
    } catch (const SqliteException& e) {
        // The error message from SQLite names latest_read, the table hasRecentRead reads.
        EXPECT_TRUE(e.message().contains(QStringLiteral("no such table: latest_read")));
    }
    EXPECT_THROW(saveChapter(NovelId(1), 1, ChapterKind::Text, 1, QStringLiteral("x")),
                 SqliteException);
    EXPECT_THROW(loadChapterList(NovelId(1)), SqliteException);
}

// 20 writers of 50 chapters each against one reader of chapter lists; without the busy
// timeout, writers meet each other's locks and chapters are lost.
TEST_F(NovelLibraryTest, ConcurrentWritersAndAReaderLoseNothing) {
    ChapterList dir;
    // A stored list of 1000 entries. The reader checks it stays complete while the writers save
    // chapters.
    for (int i = 0; i < 1000; ++i) {
        dir.names.append(QStringLiteral("第%1章").arg(i));
        dir.urls.append(QStringLiteral("http://s/%1.html").arg(i));
    }
    dir.count = 1000;
    ASSERT_TRUE(addChapterList(NovelId(1), dir));

    std::atomic<int> failures{0};
    std::atomic<bool> writing{true};
    std::atomic<int> reads{0};
    // Loops until writing is cleared. Each pass loads the list and counts it, and any exception
    // counts as a failure.
    std::thread reader([&] {
        while (writing) {
            try {
                if (loadChapterList(NovelId(1)).count != 1000 || chapterCount(NovelId(1)) != 1000)
                    ++failures;
                ++reads;
            } catch (...) {
                ++failures;
            }
        }
    });
    std::vector<std::thread> writers;
    // 20 threads of 50 chapters each cover chapter ids 0 to 999 once, with no overlap. Every save
    // must return true.
    for (int t = 0; t < 20; ++t) {
        writers.emplace_back([&, t] {
            for (int c = 0; c < 50; ++c) {
                try {
                    if (!saveChapter(NovelId(1), t * 50 + c, ChapterKind::Text, 1,
                                     QStringLiteral("内容 %1").arg(t * 50 + c)))
                        ++failures;
                } catch (...) {
                    ++failures;
                }
            }
        });
    }
    for (auto& w : writers)
        w.join();
    // writing is cleared only after every writer has joined, so the reader runs through all the
    // writes. reads above 0 shows it ran at least once.
    writing = false;
    reader.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_GT(reads.load(), 0);
    // 1000 downloaded rows and 1000 distinct ids mean no chapter was lost or stored twice.
    EXPECT_EQ(count(novelDatabasePath(),
                    QStringLiteral(
                        "select count(*) from novel_chapter where novel_id=1 and is_download=1")),
              1000);
    EXPECT_EQ(count(novelDatabasePath(),
                    QStringLiteral("select count(distinct chapter_id) from novel_chapter")),
              1000);
}

// A file of an older version: plain indexes, and the duplicates two openings at once left. The
// start repairs it in one go and from then on every check-then-insert leaves one row.
TEST_F(NovelLibraryTest, DuplicatesOfAnOlderFileAreRepairedAndCannotComeBack) {
    // This folder replaces the fixture's. Its tables are created by hand without unique keys, and
    // only the prepareLibrary call below repairs them.
    test::TempDataFolder old;
    {
        SqliteDatabase rules(ruleDatabasePath());
        rules.exec(QStringLiteral("CREATE TABLE latest_read (id INTEGER PRIMARY KEY, target_site "
                                  "TEXT, novel_name TEXT, novel_author TEXT, latest_chapter TEXT, "
                                  "info_page_url TEXT)"));
        // A plain index, not a unique one, so the three rows below can share a site and a name.
        rules.exec(QStringLiteral("CREATE INDEX latest_read_site_name ON "
                                  "latest_read(target_site, novel_name)"));
        // Three rows for the same novel. The repair keeps one, and it keeps the author "first",
        // from the earliest insert.
        for (const char* author : {"first", "second", "third"})
            rules.exec(QStringLiteral("insert into latest_read(target_site,novel_name,"
                                      "novel_author) values('站','书','%1')")
                           .arg(QLatin1String(author)));
        rules.exec(QStringLiteral(
            "insert into latest_read(target_site,novel_name) values('站','另一本')"));
        SqliteDatabase novels(novelDatabasePath());
        novels.exec(QStringLiteral("CREATE TABLE novel_directory (id INTEGER PRIMARY KEY, novel_id "
                                   "INTEGER, chapter_index INTEGER, chapter_name TEXT, "
                                   "chapter_url TEXT)"));
        novels.exec(QStringLiteral("CREATE TABLE novel_chapter (id INTEGER PRIMARY KEY, novel_id "
                                   "INTEGER, chapter_id INTEGER, chapter_type INTEGER, "
                                   "is_download INTEGER, chapter_content TEXT)"));
        // Two copies of indexes 0 to 4. The names left afterwards are all copy0.
        for (int copy = 0; copy < 2; ++copy) {
            for (int i = 0; i < 5; ++i)
                novels.exec(QStringLiteral("insert into novel_directory(novel_id,chapter_index,"
                                           "chapter_name) values(1,%1,'copy%2')")
                                .arg(i)
                                .arg(copy));
        }
        // Chapter 0: failed, then stored, then failed again; chapter 1: twice failed.
        novels.exec(QStringLiteral("insert into novel_chapter(novel_id,chapter_id,chapter_type,"
                                   "is_download,chapter_content) values(1,0,-1,0,''),"
                                   "(1,0,0,1,'正文'),(1,0,-1,0,''),(1,1,-1,0,'a'),(1,1,-1,0,'b')"));
    }
    prepareLibrary();
    EXPECT_EQ(count(ruleDatabasePath(), QStringLiteral("select count(*) from latest_read")), 2);
    EXPECT_EQ(recentReadInfo(QStringLiteral("站"), QStringLiteral("书")).author,
              QStringLiteral("first"));
    EXPECT_EQ(loadChapterList(NovelId(1)).names,
              QStringList(5, QStringLiteral("copy0"))); // the first copy, each chapter once
    SqliteDatabase db(novelDatabasePath());
    EXPECT_EQ(db.stringValue(QStringLiteral(
                  "select group_concat(chapter_id || ':' || chapter_content, ',') from "
                  "(select * from novel_chapter order by chapter_id)")),
              QStringLiteral("0:正文,1:a"));
    // The keys hold: the same novel, chapter-list entry or chapter never gets a second row.
    EXPECT_TRUE(addRecentRead(QStringLiteral("站"), QStringLiteral("书"), QStringLiteral("x"),
                              QString(), QString()));
    EXPECT_FALSE(addChapterListItem(NovelId(1), 2, QStringLiteral("again"), QString()));
    EXPECT_TRUE(saveChapter(NovelId(1), 1, ChapterKind::Text, 1, QStringLiteral("stored")));
    EXPECT_EQ(count(ruleDatabasePath(), QStringLiteral("select count(*) from latest_read")), 2);
    EXPECT_EQ(chapterCount(NovelId(1)), 5);
    EXPECT_EQ(db.integerValue(QStringLiteral("select count(*) from novel_chapter")), 2);
    // After the repair, the novel database uses the WAL journal.
    EXPECT_EQ(db.stringValue(QStringLiteral("PRAGMA journal_mode")), QStringLiteral("wal"));
}

// Threads that open one novel at once, each with its own connections, as two double-clicks do.
TEST_F(NovelLibraryTest, OpeningOneNovelFromManyThreadsStoresOneOfEach) {
    ChapterList list;
    for (int i = 0; i < 50; ++i) {
        list.names << QStringLiteral("第%1章").arg(i);
        list.urls << QStringLiteral("http://s/%1").arg(i);
    }
    list.count = 50;
    std::vector<std::thread> openings;
    std::atomic<int> failures{0};
    for (int t = 0; t < 8; ++t) {
        // Each of the 8 threads runs the same opening sequence. It adds the recent read, looks up
        // its id, stores the list if none is there yet, then saves every chapter still listed as
        // not downloaded.
        openings.emplace_back([&] {
            try {
                if (!addRecentRead(QStringLiteral("站"), QStringLiteral("书"), QString(), QString(),
                                   QString()))
                    ++failures;
                const NovelId id = recentReadId(QStringLiteral("站"), QStringLiteral("书"));
                // Two threads can both see no list and both call addChapterList. Both calls must
                // return true, and chapterCount must stay 50.
                if (!hasChapterList(id) && !addChapterList(id, list))
                    ++failures;
                // chaptersToDownload gives the chapter indexes below 50 that have no downloaded
                // row. Threads that overlap may save the same chapter, and the total must still be
                // one row each.
                for (int32_t i : chaptersToDownload(id, 50))
                    saveChapter(id, i, ChapterKind::Text, 1, QStringLiteral("text"));
            } catch (...) {
                ++failures;
            }
        });
    }
    for (auto& t : openings)
        t.join();
    EXPECT_EQ(failures.load(), 0);
    EXPECT_EQ(count(ruleDatabasePath(), QStringLiteral("select count(*) from latest_read")), 1);
    EXPECT_EQ(chapterCount(NovelId(1)), 50);
    EXPECT_EQ(count(novelDatabasePath(), QStringLiteral("select count(*) from novel_chapter")), 50);
    // Once every thread is done, nothing below 50 is left to download.
    EXPECT_TRUE(chaptersToDownload(NovelId(1), 50).isEmpty());
    // A recent read with an empty novel name is refused.
    EXPECT_FALSE(addRecentRead(QStringLiteral("站"), QString(), QString(), QString(), QString()));
}

} // namespace

// The bookshelf marks a novel whose site failed three update checks in a row (one that goes
// through clears it), or that another site lists more of.
TEST_F(NovelLibraryTest, TheBookshelfMarksASourceWorthLeaving) {
    ASSERT_TRUE(addRecentRead(QStringLiteral("甲站"), QStringLiteral("书"), QString(), QString(),
                              QStringLiteral("http://a/1")));
    const NovelId id = recentReadId(QStringLiteral("甲站"), QStringLiteral("书"));
    ChapterList list;
    list.names = {QStringLiteral("第1章"), QStringLiteral("第2章")};
    list.urls = {QStringLiteral("http://a/1/1"), QStringLiteral("http://a/1/2")};
    list.count = 2;
    ASSERT_TRUE(addChapterList(id, list));
    // The source mark of the first bookshelf entry, empty when there is no mark.
    const auto mark = [] { return bookshelf().value(0).sourceMark(); };
    const UpdateFailure down = UpdateFailure::Unreadable;
    // Two failures, one success, then two more failures. The success restarts the run, so two
    // failures in a row set no mark.
    for (const UpdateFailure failure : {down, down, UpdateFailure::None, down, down})
        recordUpdateCheck(id, failure, QStringLiteral("无法从目标站读取最新目录，目录未更新。"));
    EXPECT_EQ(mark(), QString());
    // A third failure in a row sets the mark, even with empty reason text.
    recordUpdateCheck(id, down, QString());
    EXPECT_EQ(mark(), QStringLiteral("目标站无法读取"));
    // The reason of the last failure is the one named.
    const QString said =
        QStringLiteral("目标站目录只有 1 个章节，不足已存 2 个章节的一半，目录未更新。");
    // A fourth failure of another kind changes the mark to match it and records the new reason.
    recordUpdateCheck(id, UpdateFailure::ListTooShort, said);
    EXPECT_EQ(mark(), QStringLiteral("目标站目录过短"));
    EXPECT_EQ(bookshelf().value(0).failureText, said);
    // A success clears the recorded reason.
    recordUpdateCheck(id, UpdateFailure::None, QStringLiteral("目录已是最新，没有新章节。"));
    EXPECT_EQ(bookshelf().value(0).failureText, QString());
    // Another site listing 2 chapters, the same as the 2 stored, sets no mark. Listing 3, more
    // than stored, sets 其他站有更新.
    recordOtherSource(id, QStringLiteral("乙站"), 2);
    EXPECT_EQ(mark(), QString());
    recordOtherSource(id, QStringLiteral("乙站"), 3);
    EXPECT_EQ(mark(), QStringLiteral("其他站有更新"));
}
