// The directory worker and the chapter worker against the local test web server, with the novel
// store in a temporary data folder and a fake surface.
#include "TestSite.h"
#include "core/DataFolder.h"
#include "core/PictureType.h"
#include "net/HttpLibrary.h"
#include "pages/PageRenderer.h"
#include "rules/Extractors.h"
#include "rules/RuleSet.h"
#include "store/NovelLibrary.h"
#include "store/SqliteTable.h"
#include "support/DemoSitesSuite.h"
#include "support/FakeSurface.h"
#include "support/TempDataFolder.h"
#include "workers/ChapterWorker.h"
#include "workers/LibraryUpdate.h"
#include "workers/NovelRemoval.h"
#include "workers/OpenNovelWorker.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace zvrd::test {
using testsite::Answer;
using testsite::demoChapterName;
} // namespace zvrd::test

using namespace zvrd;

namespace {

// Fixture on the demo-sites suite, whose shared `site` serves the novels and counts requests. Each
// test gets its own temporary data folder and a fake surface that records statuses, navigations,
// progress triples and events. Several tests assign a new fake to `surface` before a step, so that
// step's messages can be read alone. Workers created after the assignment get the new one.
class NovelWorkersTest : public test::DemoSitesSuite {
protected:
    // Looks the rule up by site name and reads the demo GBK information page of novel `id` from
    // the test server on every call. Several tests call it twice for one novel, once to open it
    // and once to get its name.
    static NovelInfo gbkInfo(int id) {
        const SiteRule rule = findRuleBySiteName(loadSiteRules(), QStringLiteral("书海阁"));
        return parseInfoPage(site->baseUrl() + QStringLiteral("/gbk/book/%1/").arg(id), rule);
    }

    // Opens a novel as a double-click would and waits for the directory worker; records the
    // bulk download's starts: chapter index and chapters in flight after the start.
    QList<std::pair<int, int>> open(const NovelInfo& info, const QString& siteName,
                                    bool fetch = false) {
        // The progress callback may run on the worker's threads, so each append takes `lock`. Both
        // locals are captured by reference, which holds only because the worker is joined and
        // deleted before this frame returns.
        QList<std::pair<int, int>> events;
        std::mutex lock;
        // Created with Task::Ownership::Held and deleted here after join(). Each event is the
        // started chapter's index and the number in flight just after that start.
        auto* worker = new OpenNovelWorker(info, siteName, surface, fetch, Task::Ownership::Held,
                                           [&](int index, int inFlight) {
                                               std::lock_guard guard(lock);
                                               events.append({index, inFlight});
                                           });
        worker->start();
        // join() blocks until the worker's run ends, so `events` is complete and no callback can
        // still fire when it is returned.
        worker->join();
        delete worker;
        return events;
    }

    // The rule as the window resolves it for a chapter link; none for an unknown id.
    static std::shared_ptr<const SiteRule> ruleWithId(int id) {
        // Reloads the rules from the database on each call and copies the match into a shared
        // pointer. The chapter tests pass 901 for a rule the suite provides.
        // AnUnknownRuleIdFailsTheChapter passes 99 to get nullptr here.
        for (const SiteRule& rule : loadSiteRules()) {
            if (rule.id == RuleId(id))
                return std::make_shared<const SiteRule>(rule);
        }
        return nullptr;
    }

    void runChapter(int ruleId, int novelId, int index, const QString& bookDir, const QString& name,
                    const QString& chapterName, const QString& url, bool display) {
        {
            // A chapter is stored only for a novel that is recorded.
            SqliteDatabase db(ruleDatabasePath());
            // Both the plain name and the name followed by '#' and the id are inserted with the
            // same id. The site name comes from the rule with `ruleId`. 'Insert or ignore' skips
            // rows that would conflict, so a repeated runChapter for one novel adds nothing.
            for (const QString& recorded :
                 {name, name + QLatin1Char('#') + QString::number(novelId)})
                db.exec(QStringLiteral("insert or ignore into latest_read(id,target_site,"
                                       "novel_name) values(?1,(select site_name from site_rule "
                                       "where id=?2),?3)"),
                        {novelId, ruleId, recorded});
        }
        // The request carries the resolved rule (null for an unknown id), the novel id with the
        // chapter index, the book folder, the names, the chapter address, an empty string and the
        // display flag. With display false a stored chapter produces no surface events, as
        // AStoredChapterIsNeverFetchedAgain shows.
        auto* worker = new ChapterWorker({ruleWithId(ruleId),
                                          {NovelId(novelId), index},
                                          bookDir,
                                          name,
                                          chapterName,
                                          url,
                                          QString(),
                                          display},
                                         surface, Task::Ownership::Held);
        worker->start();
        worker->join();
        delete worker;
    }

    // Opens the novel database anew for each query, so it sees whatever the joined workers
    // committed.
    static int64_t value(const QString& sql) {
        SqliteDatabase db(novelDatabasePath());
        return db.integerValue(sql);
    }

    static QString text(const QString& sql) {
        SqliteDatabase db(novelDatabasePath());
        return db.stringValue(sql);
    }

    // Declared before `surface`, so it is constructed first and destroyed last.
    test::TempDataFolder folder;
    // Shared, so a worker that holds it keeps it alive even after a test assigns a fresh fake
    // here.
    std::shared_ptr<test::FakeSurface> surface = std::make_shared<test::FakeSurface>();
};

// The bulk download starts every chapter in order, never has more than 20 in flight, and
// stores each chapter once.
TEST_F(NovelWorkersTest, BulkDownloadKeepsAtMost20InFlightAndStoresEveryChapterOnce) {
    // Seven, 20 and 45 chapters: below, at and above the window of 20. Only the 45-chapter novel
    // makes the window slide.
    for (const auto& [novel, chapters] : {std::pair{2, 7}, std::pair{3, 20}, std::pair{1, 45}}) {
        const QList<std::pair<int, int>> events = open(gbkInfo(novel), QStringLiteral("书海阁"));
        ASSERT_EQ(events.size(), chapters);
        for (int i = 0; i < chapters; ++i) {
            // Starts come in chapter order, so event i is chapter i.
            EXPECT_EQ(events[i].first, i);
            // The count includes the chapter just started, so it is never below 1.
            EXPECT_GE(events[i].second, 1);
            EXPECT_LE(events[i].second, OpenNovelWorker::kWindowSize);
        }
        const NovelId id = recentReadId(QStringLiteral("书海阁"), gbkInfo(novel).name);
        EXPECT_EQ(value(QStringLiteral("select count(*) from novel_chapter where novel_id=%1")
                            .arg(id.value())),
                  chapters);
        // The distinct count of downloaded rows equals the total row count, so no chapter has two
        // rows and every row holds its content.
        EXPECT_EQ(value(QStringLiteral("select count(distinct chapter_id) from novel_chapter where "
                                       "novel_id=%1 and is_download=1")
                            .arg(id.value())),
                  chapters);
        EXPECT_EQ(chapterCount(id), chapters);
        EXPECT_EQ(surface->lastStatus(), QStringLiteral("所有章节已下载完成"));
        // The progress ends counting every chapter, then is hidden.
        const auto progress = surface->progress();
        ASSERT_GE(progress.size(), 2u);
        // The last two progress triples: the final count with every chapter done, then all zeros
        // to hide the bar.
        EXPECT_EQ(progress[progress.size() - 2], (std::array<int, 3>{chapters, 0, chapters}));
        EXPECT_EQ(progress.back(), (std::array<int, 3>{0, 0, 0}));
    }
    // The picture chapter of the 45-chapter novel came down as two files.
    const QString book = bookFolder(QStringLiteral("书海阁"), QStringLiteral("凡人修仙传"));
    // Chapter index 3 holds two pictures, stored under names made of the chapter index and the
    // picture's position.
    EXPECT_TRUE(QFile::exists(book + QStringLiteral("pic/3_0.png")));
    EXPECT_TRUE(QFile::exists(book + QStringLiteral("pic/3_1.png")));
}

TEST_F(NovelWorkersTest, OpeningShowsTheDirectoryPageAndReportsTheCount) {
    const NovelInfo info = gbkInfo(2);
    open(info, QStringLiteral("书海阁"));
    const QString book = bookFolder(QStringLiteral("书海阁"), QStringLiteral("修仙归来"));
    const QStringList statuses = surface->statuses();
    ASSERT_GE(statuses.size(), 3);
    // The statuses of a first opening come in order: extracting the list, success with the count,
    // then the download start. Only the prefix of the second is compared because its elapsed time
    // varies.
    EXPECT_EQ(statuses[0], QStringLiteral("正在从目标站「书海阁」提取小说目录，请稍候……"));
    EXPECT_TRUE(
        statuses[1].startsWith(QStringLiteral("成功提取到小说目录，共有 7 个章节， 用时 ")));
    EXPECT_EQ(statuses[2], QStringLiteral("开始下载小说章节……"));
    EXPECT_EQ(surface->navigations().first(), book + QStringLiteral("directory_page.htm"));
    const QString page = readTextFile(book + QStringLiteral("directory_page.htm"));
    // In a fresh store the first novel gets id 1. The seventh chapter's link carries that id and
    // its zero-based index 6.
    EXPECT_TRUE(page.contains(QStringLiteral("<a href=\"directory_info#1#6\">第7章 长春功</a>")));
    // The stored record keeps the author and the information page address it was opened from.
    const NovelInfo stored = recentReadInfo(QStringLiteral("书海阁"), QStringLiteral("修仙归来"));
    EXPECT_EQ(stored.author, QStringLiteral("老鹰吃小鸡"));
    EXPECT_EQ(stored.infoPageUrl, info.infoPageUrl);
}

// A novel opened before shows its stored list at once, then reads only the site's chapter list
// again (from the address it kept), with nothing to download when nothing is new.
TEST_F(NovelWorkersTest, ANovelOpenedBeforeReadsOnlyItsListAgain) {
    open(gbkInfo(2), QStringLiteral("书海阁"));
    // A fresh fake, so only the second opening's statuses are counted below.
    auto again = std::make_shared<test::FakeSurface>();
    surface = again;
    const NovelInfo stored = recentReadInfo(QStringLiteral("书海阁"), QStringLiteral("修仙归来"));
    const int before = site->requestCount();
    const auto events = open(stored, QStringLiteral("书海阁"));
    // Exactly one more request: the list page alone. The information page and the chapters are not
    // asked for again.
    EXPECT_EQ(site->requestCount(), before + 1);
    EXPECT_TRUE(events.isEmpty());
    // Two statuses: the extraction result and the up-to-date notice. No download start is
    // reported.
    ASSERT_EQ(again->statuses().size(), 2);
    EXPECT_TRUE(again->statuses()[0].startsWith(
        QStringLiteral("成功提取到小说目录，共有 7 个章节， 用时 ")));
    EXPECT_EQ(again->lastStatus(), QStringLiteral("目录已是最新，没有新章节。"));
}

// A serial that grows between two openings: the new chapters are appended and downloaded, the
// stored rows keep their index and id; one that shrinks below half changes nothing.
TEST_F(NovelWorkersTest, AGrowingNovelGetsItsNewChaptersAndAShrunkenListChangesNothing) {
    open(gbkInfo(2), QStringLiteral("书海阁"));
    // Every directory row as id:index:name in index order, joined by commas. It is used to show
    // that rows already stored keep their ids and indexes.
    const QString rows = QStringLiteral(
        "select group_concat(id || ':' || chapter_index || ':' || chapter_name, ',') from "
        "(select * from novel_directory order by chapter_index)");
    const QString before = text(rows);
    const NovelInfo stored = recentReadInfo(QStringLiteral("书海阁"), QStringLiteral("修仙归来"));
    // The site now lists 9 chapters for GBK novel 2.
    site->setChapterCount(QStringLiteral("gbk"), 2, 9);
    surface = std::make_shared<test::FakeSurface>();
    const auto events = open(stored, QStringLiteral("书海阁"));
    // Only the two new chapters, indexes 7 and 8, are started.
    ASSERT_EQ(events.size(), 2);
    EXPECT_EQ(events[0].first, 7);
    EXPECT_EQ(events[1].first, 8);
    // The earlier text, then a comma, is a prefix of the new text. So the new rows are appended
    // and the old ones are left as they were.
    EXPECT_TRUE(text(rows).startsWith(before + QLatin1Char(',')));
    // NovelId(1) because this is the only novel in the fresh store.
    const ChapterList list = loadChapterList(NovelId(1));
    ASSERT_EQ(list.count, 9);
    EXPECT_EQ(list.names[8], test::demoChapterName(9));
    EXPECT_TRUE(chaptersToDownload(NovelId(1), 9).isEmpty());
    const QString book = bookFolder(QStringLiteral("书海阁"), QStringLiteral("修仙归来"));
    EXPECT_TRUE(surface->statuses().contains(QStringLiteral("目录已更新，发现 2 个新章节。")));
    // The fake records a reload event for the rewritten directory page, which now lists chapter 9.
    EXPECT_TRUE(surface->events().contains(QStringLiteral("reload:") + book +
                                           QStringLiteral("directory_page.htm")));
    EXPECT_TRUE(readTextFile(book + QStringLiteral("directory_page.htm"))
                    .contains(test::demoChapterName(9)));

    // Four is below half of the 9 stored (4.5), so this opening must leave the list alone.
    site->setChapterCount(QStringLiteral("gbk"), 2, 4);
    surface = std::make_shared<test::FakeSurface>();
    open(stored, QStringLiteral("书海阁"));
    // `site` is shared by the suite, since static helpers use it, so the count is put back to 7
    // before the checks.
    site->setChapterCount(QStringLiteral("gbk"), 2, 7);
    EXPECT_EQ(chapterCount(NovelId(1)), 9);
    EXPECT_EQ(surface->lastStatus(),
              QStringLiteral("目标站目录只有 4 个章节，不足已存 9 个章节的一半，目录未更新。"));
}

TEST_F(NovelWorkersTest, AStoredListWithoutChaptersDownloadsThemAgain) {
    const NovelInfo info = gbkInfo(2);
    addRecentRead(QStringLiteral("书海阁"), info.name, info.author, info.latestChapter,
                  info.infoPageUrl);
    // A stored list of one chapter with no chapter row. It stands for a list saved before any
    // download.
    ChapterList list;
    list.count = 1;
    list.names << QStringLiteral("第1章 山村少年");
    list.urls << site->baseUrl() + QStringLiteral("/gbk/book/2/1.html");
    // NovelId(1) is the record added just above in the fresh store.
    addChapterList(NovelId(1), list);
    const auto events =
        open(recentReadInfo(QStringLiteral("书海阁"), info.name), QStringLiteral("书海阁"));
    // The stored chapter and the six the site has besides.
    ASSERT_EQ(events.size(), 7);
    // The stored chapter 0 has no content row, so it is started first, followed by the six the
    // site adds.
    EXPECT_EQ(events.first().first, 0);
    EXPECT_EQ(value(QStringLiteral(
                  "select count(*) from novel_chapter where novel_id=1 and is_download=1")),
              7);
}

TEST_F(NovelWorkersTest, ANovelWhoseListWasNeverStoredReadsItsInformationPageAgain) {
    const NovelInfo info = gbkInfo(3);
    addRecentRead(QStringLiteral("书海阁"), info.name, info.author, info.latestChapter,
                  info.infoPageUrl);
    const NovelInfo stored = recentReadInfo(QStringLiteral("书海阁"), info.name);
    // Precondition: the record has no list address, so the opening must read the information page
    // again to find one.
    ASSERT_TRUE(stored.directoryPageUrl.isEmpty());
    open(stored, QStringLiteral("书海阁"));
    // GBK novel 3 lists 20 chapters.
    EXPECT_EQ(chapterCount(NovelId(1)), 20);
}

TEST_F(NovelWorkersTest, AFirstOpeningReadsTheInformationPageOnTheWorker) {
    NovelInfo info;
    // Only the address is known. With fetch=true the worker itself reads the page that gives the
    // name.
    info.infoPageUrl = site->baseUrl() + QStringLiteral("/utf8/book/3/");
    open(info, QStringLiteral("云中书库"), /*fetch=*/true);
    // The name comes from the page read on the worker, and the record gets id 1.
    EXPECT_EQ(recentReadId(QStringLiteral("云中书库"), QStringLiteral("大道朝天")).value(), 1);
    EXPECT_EQ(chapterCount(NovelId(1)), 9);
}

// A site that is down, slow or answers with an anti-bot page gives no name: nothing is stored,
// so no nameless novel appears among the recent reads or is reused by the next failure.
TEST_F(NovelWorkersTest, AnInformationPageThatFailsStoresNothing) {
    // An answer whose text is an anti-bot notice, not an information page.
    site->setPage(QStringLiteral("anti-bot.html"), "<html>请稍候，正在验证您的浏览器</html>");
    for (const QString& address :
         {site->baseUrl() + QStringLiteral("/fault/status/503"),
          site->pageUrl(QStringLiteral("anti-bot.html")), QStringLiteral("http://127.0.0.1:1/")}) {
        NovelInfo info;
        info.infoPageUrl = address;
        surface = std::make_shared<test::FakeSurface>();
        open(info, QStringLiteral("书海阁"), /*fetch=*/true);
        EXPECT_EQ(surface->lastStatus(), kInfoPageUnreadable) << address.toStdString();
        // After each failure the surface is sent back to the result list.
        EXPECT_EQ(surface->events().last(), QStringLiteral("ShowResultList"));
    }
    SqliteDatabase db(ruleDatabasePath());
    // None of the three failures left a record.
    EXPECT_EQ(db.integerValue(QStringLiteral("select count(*) from latest_read")), 0);
}

// Two openings of one novel at once (two double-clicks): one record, one list, one row per
// chapter, and the chapters are fetched once.
TEST_F(NovelWorkersTest, OpeningOneNovelTwiceAtOnceStoresItOnce) {
    const NovelInfo info = gbkInfo(3);
    // Both workers are started before either is joined, so the two openings overlap on the same
    // surface.
    auto* first =
        new OpenNovelWorker(info, QStringLiteral("书海阁"), surface, false, Task::Ownership::Held);
    first->start();
    auto* second =
        new OpenNovelWorker(info, QStringLiteral("书海阁"), surface, false, Task::Ownership::Held);
    second->start();
    first->join();
    second->join();
    delete first;
    delete second;
    // One record, 20 directory entries, 20 chapter rows and nothing left to download, although two
    // workers ran.
    EXPECT_EQ(SqliteDatabase(ruleDatabasePath())
                  .integerValue(QStringLiteral("select count(*) from latest_read")),
              1);
    EXPECT_EQ(chapterCount(NovelId(1)), 20);
    EXPECT_EQ(value(QStringLiteral("select count(*) from novel_chapter")), 20);
    EXPECT_TRUE(chaptersToDownload(NovelId(1), 20).isEmpty());
}

// A download cut short, or chapters that failed, are completed by the next opening.
TEST_F(NovelWorkersTest, TheNextOpeningDownloadsWhatIsMissingOrFailed) {
    // All 20 chapters are stored first. Then rows 3 and 17 are deleted, as if the download was cut
    // short, and row 18 is marked failed with type -1, not downloaded and empty content.
    open(gbkInfo(3), QStringLiteral("书海阁"));
    SqliteDatabase(novelDatabasePath())
        .exec(QStringLiteral("delete from novel_chapter where chapter_id in (3, 17)"));
    SqliteDatabase(novelDatabasePath())
        .exec(QStringLiteral("update novel_chapter set chapter_type=-1,is_download=0,"
                             "chapter_content='' where chapter_id=18"));
    const auto events = open(recentReadInfo(QStringLiteral("书海阁"), QStringLiteral("剑来")),
                             QStringLiteral("书海阁"));
    QList<int> started;
    for (const auto& [index, inFlight] : events)
        started << index;
    // Exactly the missing and failed chapters are started again, in ascending order.
    EXPECT_EQ(started, (QList<int>{3, 17, 18}));
    EXPECT_TRUE(chaptersToDownload(NovelId(1), 20).isEmpty());
    EXPECT_EQ(surface->lastStatus(), QStringLiteral("所有章节已下载完成"));
}

// Chapters that cannot be stored are counted: the last status says how many, never "all".
TEST_F(NovelWorkersTest, FailedChaptersAreCountedInTheLastStatus) {
    // The trigger aborts only the insert of chapter 1 as downloaded. The failed row, whose
    // is_download is 0, can still be written, and the last check finds it.
    SqliteDatabase(novelDatabasePath())
        .exec(QStringLiteral("create trigger no_second before insert on novel_chapter when "
                             "new.chapter_id = 1 and new.is_download = 1 "
                             "begin select raise(abort, 'disk full'); end"));
    open(gbkInfo(2), QStringLiteral("书海阁"));
    // Six of the seven chapters were stored and one failed.
    EXPECT_EQ(surface->lastStatus(), downloadIncompleteText(6, 1));
    // One error status carries the trigger's message.
    const QStringList errors = surface->statuses().filter(QStringLiteral("任务出错："));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QStringLiteral("disk full")));
    EXPECT_EQ(value(QStringLiteral("select is_download from novel_chapter where chapter_id=1")), 0);
}

// The sliding window: while one chapter's answer hangs, the other slots go on; a batch would
// have waited for it before the 21st start (then it is never seen held at the 22nd).
TEST_F(NovelWorkersTest, ASlowChapterDoesNotHoldTheOtherSlots) {
    // The site holds one chapter answer of novel 1 until releaseHeld() is called.
    site->holdChapter(1, 2);
    bool heldAtTheTwentySecondStart = false;
    auto* worker = new OpenNovelWorker(gbkInfo(1), QStringLiteral("书海阁"), surface, false,
                                       Task::Ownership::Held, [&](int index, int inFlight) {
                                           EXPECT_LE(inFlight, OpenNovelWorker::kWindowSize);
                                           // At the 22nd start (index 21) the callback waits up to
                                           // 2 s for the site to report that it is holding. With a
                                           // sliding window that start can happen while the held
                                           // answer is still out. Then it releases the answer so
                                           // the download can finish.
                                           if (index == 21) {
                                               QElapsedTimer waited;
                                               waited.start();
                                               while (!site->isHeld() && waited.elapsed() < 2000)
                                                   sleepMs(10);
                                               heldAtTheTwentySecondStart = site->isHeld();
                                               site->releaseHeld();
                                           }
                                       });
    worker->start();
    worker->join();
    delete worker;
    // Released again in case the index-21 branch never ran, so the server is not left holding.
    site->releaseHeld();
    EXPECT_TRUE(heldAtTheTwentySecondStart);
    // All 45 chapters end up stored once the held answer is released.
    EXPECT_TRUE(chaptersToDownload(NovelId(1), 45).isEmpty());
}

TEST_F(NovelWorkersTest, MissingListAddressOrUnknownSiteEndsWithTheFailureText) {
    NovelInfo info;
    // A name is set, so the novel is recorded although its list address yields no chapters.
    info.name = QStringLiteral("无目录");
    info.infoPageUrl = site->baseUrl() + QStringLiteral("/nothing/");
    open(info, QStringLiteral("书海阁"));
    EXPECT_TRUE(hasRecentRead(QStringLiteral("书海阁"), QStringLiteral("无目录")));
    EXPECT_EQ(surface->lastStatus(), QStringLiteral("无法从小说目录页提取小说目录，任务已中止！"));
    EXPECT_EQ(surface->events().last(), QStringLiteral("ShowResultList"));

    auto unknown = std::make_shared<test::FakeSurface>();
    surface = unknown;
    // An unknown site name: the record is kept under an empty site name, and the same failure text
    // ends the task.
    open(gbkInfo(2), QStringLiteral("没有这个站"));
    EXPECT_TRUE(
        hasRecentRead(QString(), QStringLiteral("修仙归来"))); // recorded under an empty site name
    EXPECT_EQ(unknown->lastStatus(), QStringLiteral("无法从小说目录页提取小说目录，任务已中止！"));
}

// ---- chapter worker ------------------------------------------------------------------------

TEST_F(NovelWorkersTest, AStoredChapterIsNeverFetchedAgain) {
    const QString book = bookFolder(QStringLiteral("书海阁"), QStringLiteral("书"));
    // Chapter 0 of novel 7 is saved as text and as downloaded. Its address "/x" must never be
    // requested.
    saveChapter(NovelId(7), 0, ChapterKind::Text, 1, QStringLiteral("<p>已存的正文</p>"));
    const int before = site->requestCount();
    runChapter(901, 7, 0, book, QStringLiteral("书"), QStringLiteral("第一章"),
               site->baseUrl() + QStringLiteral("/x"), false);
    // With display false a stored chapter does nothing visible at all.
    EXPECT_TRUE(surface->events().isEmpty());
    runChapter(901, 7, 0, book, QStringLiteral("书"), QStringLiteral("第一章"),
               site->baseUrl() + QStringLiteral("/x"), true);
    // With display true it is shown from the store: one status, one navigation to the content page
    // and no request to the site.
    EXPECT_EQ(site->requestCount(), before);
    EXPECT_EQ(surface->statuses(), QStringList{QStringLiteral("当前章节： 「第一章」")});
    EXPECT_EQ(surface->navigations(), QStringList{book + QStringLiteral("content_page.htm")});
    EXPECT_TRUE(readTextFile(book + QStringLiteral("content_page.htm"))
                    .contains(QStringLiteral("<p>已存的正文</p>")));
}

TEST_F(NovelWorkersTest, ATextChapterIsCleanedStoredAndShown) {
    const QString book = bookFolder(QStringLiteral("书海阁"), QStringLiteral("剑来"));
    // Text chapter index 1 of novel 3. Its statuses are the download notice, then the current
    // chapter.
    runChapter(901, 3, 1, book, QStringLiteral("剑来"), QStringLiteral("第2章 初入宗门"),
               site->baseUrl() + QStringLiteral("/gbk/book/3/2.html"), true);
    EXPECT_EQ(surface->statuses(),
              (QStringList{QStringLiteral("成功下载一个章节：「第2章 初入宗门」"),
                           QStringLiteral("当前章节： 「第2章 初入宗门」")}));
    const QString stored = text(QStringLiteral(
        "select chapter_content from novel_chapter where novel_id=3 and chapter_id=1"));
    EXPECT_TRUE(stored.contains(QStringLiteral("《剑来》第2章正文开始。")));
    // The stored text keeps the chapter body, without the site's own name, and its type is 0
    // (text).
    EXPECT_FALSE(stored.contains(QStringLiteral("书海阁"))); // the site's junk is removed
    EXPECT_EQ(value(QStringLiteral(
                  "select chapter_type from novel_chapter where novel_id=3 and chapter_id=1")),
              0);
    // Shown as paragraphs of its text, never as the site's markup.
    const QString page = readTextFile(book + QStringLiteral("content_page.htm"));
    // The content page wraps the stored text in paragraphs.
    EXPECT_TRUE(page.contains(QStringLiteral("<p>《剑来》第2章正文开始。")));
}

TEST_F(NovelWorkersTest, APictureChapterKeepsItsPicturesAsFiles) {
    const QString book = bookFolder(QStringLiteral("书海阁"), QStringLiteral("凡人修仙传"));
    runChapter(901, 1, 3, book, QStringLiteral("凡人修仙传"), QStringLiteral("第4章 神秘小瓶"),
               site->baseUrl() + QStringLiteral("/gbk/book/1/4.html"), true);
    // The content is the relative picture paths joined by '|', and the type is 1 (pictures).
    const QString files = QStringLiteral("pic/3_0.png|pic/3_1.png");
    EXPECT_EQ(text(QStringLiteral(
                  "select chapter_content from novel_chapter where novel_id=1 and chapter_id=3")),
              files);
    EXPECT_EQ(value(QStringLiteral(
                  "select chapter_type from novel_chapter where novel_id=1 and chapter_id=3")),
              1);
    QFile png(book + QStringLiteral("pic/3_1.png"));
    ASSERT_TRUE(png.open(QIODevice::ReadOnly));
    // The saved file starts with the PNG signature.
    EXPECT_TRUE(png.readAll().startsWith("\x89PNG"));
    // The content page holds exactly what pictureChapterHtml builds from the stored paths.
    EXPECT_TRUE(readTextFile(book + QStringLiteral("content_page.htm"))
                    .contains(pictureChapterHtml(files, book)));
    EXPECT_TRUE(surface->statuses().contains(
        QStringLiteral("正在下载图片章节： %1/gbk/pic/1-4-1.png").arg(site->baseUrl())));
}

TEST_F(NovelWorkersTest, AFailedChapterIsStoredAsFailedAndFetchedAgainLater) {
    const QString book = bookFolder(QStringLiteral("书海阁"), QStringLiteral("剑来"));
    // An address the site does not serve, so the chapter's text cannot be extracted.
    const QString missing = site->baseUrl() + QStringLiteral("/gbk/book/3/999.html");
    runChapter(901, 3, 4, book, QStringLiteral("剑来"), QStringLiteral("第5章"), missing, true);
    EXPECT_EQ(surface->statuses(),
              QStringList{QStringLiteral("提取小说章节页正文失败，章节名称：第5章， 目标页面：") +
                          missing});
    // A failed chapter is not shown.
    EXPECT_TRUE(surface->navigations().isEmpty());
    // Offline, the connection is named, not the rule.
    runChapter(901, 3, 4, book, QStringLiteral("剑来"), QStringLiteral("第5章"),
               QStringLiteral("http://127.0.0.1:1/gbk/book/3/5.html"), true);
    EXPECT_EQ(surface->statuses().last(),
              QStringLiteral(
                  "无法连接目标站（没有应答或超时），章节「第5章」未能下载，请检查网络后重试。"));
    // After the offline try the row is type -1 and not downloaded.
    EXPECT_EQ(value(QStringLiteral(
                  "select chapter_type from novel_chapter where novel_id=3 and chapter_id=4")),
              -1);
    EXPECT_EQ(value(QStringLiteral(
                  "select is_download from novel_chapter where novel_id=3 and chapter_id=4")),
              0);

    // A later fetch from the right address with display false replaces that failed row. Novel 3
    // still has one row.
    runChapter(901, 3, 4, book, QStringLiteral("剑来"), QStringLiteral("第5章"),
               site->baseUrl() + QStringLiteral("/gbk/book/3/5.html"), false);
    EXPECT_EQ(value(QStringLiteral(
                  "select is_download from novel_chapter where novel_id=3 and chapter_id=4")),
              1);
    EXPECT_EQ(value(QStringLiteral("select count(*) from novel_chapter where novel_id=3")), 1);
}

TEST_F(NovelWorkersTest, APictureThatCannotBeDownloadedFailsTheChapter) {
    // A chapter whose only picture address does not exist on the site.
    site->setPage(
        QStringLiteral("broken-picture.html"),
        QStringLiteral("<div id=\"content\"><img src=\"/gbk/pic/none.png\"></div>").toUtf8());
    const QString url = site->pageUrl(QStringLiteral("broken-picture.html"));
    runChapter(901, 5, 0, bookFolder(QStringLiteral("书海阁"), QStringLiteral("坏图")),
               QStringLiteral("坏图"), QStringLiteral("第1章"), url, true);
    EXPECT_EQ(surface->lastStatus(),
              QStringLiteral("图片章节下载失败，章节地址： %1，请重试！").arg(url));
    // The missing picture fails the whole chapter as type -1.
    EXPECT_EQ(value(QStringLiteral("select chapter_type from novel_chapter where novel_id=5")), -1);
}

TEST_F(NovelWorkersTest, AnUnknownRuleIdFailsTheChapter) {
    // Rule 99 matches nothing, so ruleWithId gives null. The chapter ends with the abort status,
    // and its row is still written as not downloaded.
    runChapter(99, 6, 0, bookFolder(QStringLiteral("x"), QStringLiteral("y")), QStringLiteral("y"),
               QStringLiteral("第1章"), site->baseUrl() + QStringLiteral("/gbk/book/3/1.html"),
               true);
    EXPECT_EQ(surface->statuses(),
              QStringList{QStringLiteral("无法从小说章节页提取章节内容，任务已中止！")});
    EXPECT_EQ(value(QStringLiteral("select is_download from novel_chapter where novel_id=6")), 0);
}

// A time-out, 429 or 5xx is tried twice more; 404 is final.
TEST_F(NovelWorkersTest, ChapterFetchesAreRetriedOnlyWhenAnotherTryMayHelp) {
    const QByteArray chapter = "<div id=\"content\">第一段正文</div>";
    // The answers the site gives to successive requests, the number of requests expected and
    // whether the chapter ends stored.
    struct Case {
        QList<int> statuses;
        int requests;
        bool stored;
    };
    int n = 0;
    // 503, 503, 200 succeeds on the third try. 429, 200 succeeds on the second. 500, 502, 504 uses
    // up all three tries, so the 200 is never asked for. 404 stops after one request. The novel
    // ids run from 21 to 24.
    for (const Case& c : {Case{{503, 503, 200}, 3, true}, Case{{429, 200}, 2, true},
                          Case{{500, 502, 504, 200}, 3, false}, Case{{404, 200}, 1, false}}) {
        const QString name = QStringLiteral("retry-%1.html").arg(++n);
        QList<test::Answer> answers;
        // Only 200 answers carry the chapter body. The other answer fields are left empty or zero.
        for (int status : c.statuses)
            answers.append({status == 200 ? chapter : QByteArray("busy"), status, {}, 0, {}});
        site->setAnswers(name, answers);
        runChapter(901, 20 + n, 0, bookFolder(QStringLiteral("书海阁"), QStringLiteral("重试")),
                   QStringLiteral("重试"), QStringLiteral("第1章"), site->pageUrl(name), false);
        EXPECT_EQ(site->pageRequests(name), c.requests) << name.toStdString();
        EXPECT_EQ(value(QStringLiteral("select is_download from novel_chapter where novel_id=%1")
                            .arg(20 + n)),
                  c.stored ? 1 : 0)
            << name.toStdString();
    }
}

// A picture is kept only as what its first bytes say it is, under that type's name, and a chapter
// holds at most 100 pictures and 64 MiB of them (decoded, whatever the encoding or announced
// length): a "picture" that is a page, a gzip bomb, an endless body, too many or too large
// pictures fail the chapter with their reason and leave nothing in pic/ but pictures.
TEST_F(NovelWorkersTest, PicturesAreKeptOnlyAsPicturesAndWithinTheirCeilings) {
    // A page served where a picture is expected.
    site->setPage(QStringLiteral("evil.html"),
                  "<html><script>fetch('file:///etc/hostname')</script></html>");
    // By its name a 40 MB picture. Two of them together (80 MB) pass the 64 MB ceiling, while one
    // alone would not.
    const QByteArray big = "<img src=\"/fault/gzip-bomb-40mb-picture.png\">";
    const struct {
        QByteArray pictures;
        const char* status; // the end of the last status text; empty: stored
    } cases[] = {
        {"<img src=\"/gbk/pic/1-4-0.png\">", ""},
        {"<img src=\"/custom/evil.html\">", "不是图片（%1/custom/evil.html），未保存。"},
        {"<img src=\"/fault/gzip-bomb-2mb.png\">",
         "不是图片（%1/fault/gzip-bomb-2mb.png），未保存。"},
        {"<img src=\"/fault/gzip-bomb.png\">", "超过每章 64 MB 的上限，未保存。"},
        {"<img src=\"/fault/endless.png\">", "超过每章 64 MB 的上限，未保存。"},
        {big + big, "超过每章 64 MB 的上限，未保存。"},
        {QByteArray("<img src=\"/gbk/pic/1-4-0.png\">").repeated(101),
         "有 101 张图片，超过每章 100 张的上限，未保存。"},
    };
    int n = 0;
    for (const auto& c : cases) {
        const QString name = QStringLiteral("pictures-%1.html").arg(++n);
        site->setPage(name, "<div id=\"content\">" + c.pictures + "</div>");
        const QString book = bookFolder(QStringLiteral("书海阁"), QStringLiteral("图%1").arg(n));
        runChapter(901, 30 + n, 0, book, QStringLiteral("图%1").arg(n), QStringLiteral("第1章"),
                   site->pageUrl(name), false);
        // "%1" in the expected text becomes the server's base address, which is known only at run
        // time.
        const QString status =
            QString::fromUtf8(c.status).replace(QStringLiteral("%1"), site->baseUrl());
        // Reads one integer column of this case's novel, whose id is 30 + n.
        const auto row = [&](const char* column) {
            return value(QStringLiteral("select %1 from novel_chapter where novel_id=%2")
                             .arg(QLatin1String(column))
                             .arg(30 + n));
        };
        // An empty expected status means the picture was stored as pic/0_0.png with type 1.
        if (status.isEmpty()) {
            EXPECT_EQ(row("chapter_type"), 1) << n;
            EXPECT_EQ(text(QStringLiteral("select chapter_content from novel_chapter where "
                                          "novel_id=%1")
                               .arg(30 + n)),
                      QStringLiteral("pic/0_0.png"));
        } else {
            // Every other case fails the chapter as type -1, and the last status ends with its
            // reason.
            EXPECT_EQ(row("chapter_type"), -1) << n;
            EXPECT_TRUE(surface->lastStatus().endsWith(status))
                << n << " " << surface->lastStatus().toStdString();
        }
        // Whatever the outcome, each file left in pic/ is recognised as a picture from its own
        // bytes.
        for (const QFileInfo& file : QDir(book + QStringLiteral("pic")).entryInfoList(QDir::Files))
            EXPECT_NE(pictureTypeOfFile(file.filePath()), PictureType::None)
                << n << " " << file.fileName().toStdString();
    }
}

// A name of 86 Chinese characters (258 bytes) is longer than a file name may be: its folder is
// cut, and the novel opens and reads.
TEST_F(NovelWorkersTest, ANovelWithAVeryLongNameOpensAndReads) {
    NovelInfo info = gbkInfo(2);
    // In UTF-8, 86 characters of 3 bytes each make 258 bytes. That is longer than the 255 bytes
    // common file systems allow in one name.
    info.name = QString(86, QChar(0x4E66)); // 书 × 86
    open(info, QStringLiteral("书海阁"));
    // bookFolder is given the full name and must return the shortened folder that the opening
    // used.
    const QString book = bookFolder(QStringLiteral("书海阁"), info.name);
    EXPECT_TRUE(QFile::exists(book + QStringLiteral("directory_page.htm")));
    EXPECT_EQ(surface->lastStatus(), QStringLiteral("所有章节已下载完成"));
    // The chapter worker, given the same long name, writes and shows its content page in that
    // folder.
    runChapter(901, 1, 0, book, info.name, QStringLiteral("第1章 山村少年"),
               site->baseUrl() + QStringLiteral("/gbk/book/2/1.html"), true);
    EXPECT_EQ(surface->navigations().last(), book + QStringLiteral("content_page.htm"));
    EXPECT_TRUE(QFile::exists(book + QStringLiteral("content_page.htm")));
}

// 检查更新: the novel whose site grew gets its new chapters stored and downloaded; a site that
// cannot be reached fails alone, a list cut short changes nothing, and the summary names each
// with its reason.
TEST_F(NovelWorkersTest, AnUpdateCheckFetchesNewChaptersAndASiteThatIsDownFailsAlone) {
    open(gbkInfo(2), QStringLiteral("书海阁"));
    open(gbkInfo(3), QStringLiteral("书海阁"));
    // Four listed against 20 stored is below half, so this novel's check must end as ListTooShort.
    site->setChapterCount(QStringLiteral("gbk"), 3, 4); // 4 of 20 stored: not to be trusted
    const SiteRule utf8 = findRuleBySiteName(loadSiteRules(), QStringLiteral("云中书库"));
    open(parseInfoPage(site->baseUrl() + QStringLiteral("/utf8/book/3/"), utf8),
         QStringLiteral("云中书库"));
    const NovelId down = recentReadId(QStringLiteral("云中书库"), QStringLiteral("大道朝天"));
    // The UTF-8 novel's list address now points at an unreachable port, so its check fails as
    // Unreadable.
    setDirectoryPageUrl(down, QStringLiteral("http://127.0.0.1:1/utf8/book/3/index.html"));
    // GBK novel 2 grows from 7 to 9 chapters.
    site->setChapterCount(QStringLiteral("gbk"), 2, 9);

    surface = std::make_shared<test::FakeSurface>();
    LibraryUpdateWorker check(surface, Task::Ownership::Held);
    check.start();
    check.join();
    // The shared site's counts are put back once the check is joined.
    site->setChapterCount(QStringLiteral("gbk"), 2, 7);
    site->setChapterCount(QStringLiteral("gbk"), 3, 20);
    const QList<NovelUpdate> results = check.results();
    // One result per recorded novel. Only the grown one adds chapters, and none of the three
    // reports an error.
    ASSERT_EQ(results.size(), 3);
    for (const NovelUpdate& update : results) {
        const bool grown = update.novelName == QStringLiteral("修仙归来");
        EXPECT_EQ(update.added, grown ? 2 : 0) << update.novelName.toStdString();
        EXPECT_EQ(update.failure, grown ? UpdateFailure::None
                                  : update.novelName == QStringLiteral("剑来")
                                      ? UpdateFailure::ListTooShort
                                      : UpdateFailure::Unreadable)
            << update.novelName.toStdString();
        EXPECT_FALSE(update.error);
    }
    const NovelId grown = recentReadId(QStringLiteral("书海阁"), QStringLiteral("修仙归来"));
    EXPECT_EQ(chapterCount(grown), 9);
    EXPECT_TRUE(chaptersToDownload(grown, 9).isEmpty());
    // The unreadable novel keeps the 9 chapters it had.
    EXPECT_EQ(chapterCount(down), 9);
    // The summary counts the updated novel and its new chapters, then names each failed novel
    // under its site and reason.
    EXPECT_EQ(surface->lastStatus(),
              QStringLiteral("检查更新完成：1 本小说有更新，共 2 个新章节，1 "
                             "本小说的目标站「云中书库」无法读取：《大道朝天》，1 本小说的目标站"
                             "「书海阁」目录不足已存章节的一半（目录未更新）：《剑来》。"));
    EXPECT_EQ(chapterCount(recentReadId(QStringLiteral("书海阁"), QStringLiteral("剑来"))), 20);
    // The check ends by hiding the progress bar.
    EXPECT_EQ(surface->progress().back(), (std::array<int, 3>{0, 0, 0}));
}

// With every site down nothing is checked, and the summary says so instead of "no new chapters".
TEST_F(NovelWorkersTest, AnUpdateCheckWithEverySiteDownSaysNothingWasChecked) {
    open(gbkInfo(2), QStringLiteral("书海阁"));
    open(gbkInfo(3), QStringLiteral("书海阁"));
    // Both novels' list addresses point at an unreachable port, so no novel can be checked.
    for (const char* name : {"修仙归来", "剑来"})
        setDirectoryPageUrl(recentReadId(QStringLiteral("书海阁"), QString::fromUtf8(name)),
                            QStringLiteral("http://127.0.0.1:1/gbk/book/x/list.html"));
    surface = std::make_shared<test::FakeSurface>();
    LibraryUpdateWorker check(surface, Task::Ownership::Held);
    check.start();
    check.join();
    EXPECT_TRUE(surface->lastStatus().startsWith(
        QStringLiteral("检查更新完成：2 本小说都未能检查，2 本小说的目标站「书海阁」无法读取：")))
        << surface->lastStatus().toStdString();
}

// A site whose chapter pages hang is given up after a few unanswered requests: the rest of its
// chapters, of every novel of the check, are not asked for and wait for the next opening.
TEST_F(NovelWorkersTest, AnUpdateCheckGivesUpOnASiteThatStopsAnswering) {
    // This page stands for chapter pages that do not answer in time.
    site->setAnswers(QStringLiteral("hang"), {{"<div id=\"content\">x</div>", 200, {}, 2000, {}}});
    for (const int novel : {2, 3}) {
        open(gbkInfo(novel), QStringLiteral("书海阁"));
        const NovelId id = recentReadId(QStringLiteral("书海阁"), gbkInfo(novel).name);
        QByteArray list = "<div id=\"list\">";
        for (const QString& url : loadChapterList(id).urls)
            list += "<dd><a href=\"" + url.toUtf8() + "\">c</a></dd>";
        for (int c = 0; c < 10; ++c)
            list += "<dd><a href=\"" + site->pageUrl(QStringLiteral("hang")).toUtf8() +
                    "?n=" + QByteArray::number(novel * 100 + c) + "\">新</a></dd>";
        const QString page = QStringLiteral("list-%1").arg(novel);
        site->setAnswers(page, {{list + "</div>", 200, {}, 0, {}}});
        setDirectoryPageUrl(id, site->pageUrl(page));
    }
    // Only the second value differs from the one restored after the check: 300 during the check
    // and 30000 afterwards.
    http_set_timeouts(10000, 300, 60000);
    surface = std::make_shared<test::FakeSurface>();
    LibraryUpdateWorker check(surface, Task::Ownership::Held);
    check.start();
    check.join();
    http_set_timeouts(10000, 30000, 60000);
    // Without giving up: three tries of each of the 20 chapters.
    EXPECT_LE(site->pageRequests(QStringLiteral("hang")), 20);
    for (const NovelUpdate& update : check.results()) {
        // Each novel lists its 10 new chapters but stores none of them, and its result is marked
        // deferred.
        EXPECT_EQ(update.added, 10) << update.novelName.toStdString();
        EXPECT_EQ(update.notStored, 10) << update.novelName.toStdString();
        EXPECT_TRUE(update.deferred) << update.novelName.toStdString();
    }
    // Left missing, not stored as failed: the next opening fetches them.
    EXPECT_EQ(value(QStringLiteral("select count(*) from novel_chapter where is_download=0")), 0);
    EXPECT_TRUE(surface->lastStatus().contains(QStringLiteral("多次没有应答")))
        << surface->lastStatus().toStdString();
}

// Each check remembers the list page it found unchanged; what it remembers must never hide a
// change: a grown list, or stored rows that went missing since.
TEST_F(NovelWorkersTest, RepeatedChecksSeeEveryChangeOfTheList) {
    // Each step runs a fresh check and compares the chapters it added and the stored count.
    open(gbkInfo(2), QStringLiteral("书海阁"));
    const NovelId id = recentReadId(QStringLiteral("书海阁"), QStringLiteral("修仙归来"));
    const struct {
        const char* change;
        std::function<void()> make;
        int added;
        int stored;
    } steps[] = {
        {"first check", [] {}, 0, 7},
        {"nothing changed", [] {}, 0, 7},
        {"the site grew", [&] { site->setChapterCount(QStringLiteral("gbk"), 2, 9); }, 2, 9},
        {"a stored row went missing",
         [&] {
             // Deleting a stored row while the list page stays the same: the check must still add
             // it back (1 added, 9 stored).
             SqliteDatabase db(novelDatabasePath());
             db.exec(QStringLiteral("delete from novel_directory where novel_id=%1 and "
                                    "chapter_index=8")
                         .arg(id.value()));
         },
         1, 9},
    };
    for (const auto& step : steps) {
        step.make();
        LibraryUpdateWorker check(std::make_shared<test::FakeSurface>(), Task::Ownership::Held);
        check.start();
        check.join();
        ASSERT_EQ(check.results().size(), 1);
        EXPECT_EQ(check.results()[0].added, step.added) << step.change;
        EXPECT_EQ(chapterCount(id), step.stored) << step.change;
    }
    // The shared site is put back to 7 chapters.
    site->setChapterCount(QStringLiteral("gbk"), 2, 7);
}

// 删除 while the novel's chapters come down: the download stops first, then nothing of the novel
// is left (rows, folder), and the other novel is untouched.
TEST_F(NovelWorkersTest, RemovingANovelWhileItDownloadsLeavesNothingOfIt) {
    open(gbkInfo(2), QStringLiteral("书海阁"));
    const NovelId kept = recentReadId(QStringLiteral("书海阁"), QStringLiteral("修仙归来"));
    const QString keptFolder = bookFolder(QStringLiteral("书海阁"), QStringLiteral("修仙归来"));
    // The rows of one novel across its directory, chapter, source and reading-progress tables,
    // summed.
    auto counts = [](NovelId id) {
        return value(QStringLiteral("select (select count(*) from novel_directory where "
                                    "novel_id=%1)+(select count(*) from novel_chapter where "
                                    "novel_id=%1)+(select count(*) from novel_source where "
                                    "novel_id=%1)+(select count(*) from reading_progress where "
                                    "novel_id=%1)")
                         .arg(id.value()));
    };
    const int64_t keptRows = counts(kept);

    // The site holds one chapter answer of novel 1, so the download of the 45-chapter novel is
    // still running when the removal starts.
    site->holdChapter(1, 6);
    auto worker = std::make_unique<OpenNovelWorker>(gbkInfo(1), QStringLiteral("书海阁"), surface,
                                                    false, Task::Ownership::Held);
    worker->start();
    // The novel is recorded by the time the site holds, so its id can be read below.
    while (!site->isHeld())
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    const NovelId removedId = recentReadId(QStringLiteral("书海阁"), QStringLiteral("凡人修仙传"));
    bool removed = false;
    // The removal runs on its own thread because it must wait for the download to stop.
    std::thread remover(
        [&] { removed = removeNovel(QStringLiteral("书海阁"), QStringLiteral("凡人修仙传")); });
    // Gives the removal time to start before the held answer is let go.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    site->releaseHeld();
    remover.join();
    worker->join();

    EXPECT_TRUE(removed);
    // The record is gone (-1), and none of its rows or its folder remain. The first novel keeps
    // every row and its page.
    EXPECT_EQ(recentReadId(QStringLiteral("书海阁"), QStringLiteral("凡人修仙传")).value(), -1);
    EXPECT_EQ(counts(removedId), 0);
    EXPECT_FALSE(
        QFileInfo::exists(bookFolder(QStringLiteral("书海阁"), QStringLiteral("凡人修仙传"))));
    EXPECT_EQ(counts(kept), keptRows);
    EXPECT_TRUE(QFileInfo::exists(keptFolder + QStringLiteral("directory_page.htm")));
    // A second removal of the same novel finds nothing and returns false.
    EXPECT_FALSE(removeNovel(QStringLiteral("书海阁"), QStringLiteral("凡人修仙传")));
}

} // namespace
