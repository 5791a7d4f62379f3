// Background work as tasks: a cancel reaches every wait below a task within a bounded time, a
// quit keeps every stored chapter and leaves nothing half written, the jobs of one site keep to
// its ceiling together, and a long download resolves its rule once.
#include "TestSite.h"
#include "core/DataFolder.h"
#include "export/NovelExport.h"
#include "net/SiteLimiter.h"
#include "rules/Extractors.h"
#include "rules/RuleSet.h"
#include "rules/SiteSettings.h"
#include "store/NovelLibrary.h"
#include "store/SiteRules.h"
#include "store/SpeedLimits.h"
#include "store/SqliteTable.h"
#include "support/DemoSitesSuite.h"
#include "support/FakeSurface.h"
#include "support/TempDataFolder.h"
#include "workers/ChapterWorker.h"
#include "workers/LibraryUpdate.h"
#include "workers/OpenNovelWorker.h"

#include <QDirIterator>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

using namespace zvrd;
using namespace std::chrono_literals;

namespace {

// A cancel must end a task's wait in its site's limiter at once, and the tickets queued behind
// it still get their turn: whether the site was full or had asked to wait.
TEST(TaskCancelTest, ACancelEndsAWaitInTheLimiterAndTheQueueMovesOn) {
    for (const bool paused : {false, true}) {
        SiteLimiter::resetAll();
        const QString url = QStringLiteral("http://127.0.0.1:9/limited");
        SiteLimiter::setCeilings({{ServerKey::of(url).text(), {1, 10ms, false}}});
        const auto limiter = SiteLimiter::of(url);
        auto holder = std::make_unique<SiteLimiter::Ticket>(limiter);
        if (paused) {
            holder->answered(429, QStringLiteral("2"));
            holder.reset();
        }
        // One ticket ahead of the task, one behind it.
        std::atomic<int> admittedAround{0};
        const auto queue = [&] {
            admittedAround += SiteLimiter::Ticket(limiter).admitted() ? 1 : 0;
        };
        std::thread ahead(queue);
        std::this_thread::sleep_for(50ms);
        std::atomic<bool> admitted{true};
        FunctionTask waiting([&] { admitted = SiteLimiter::Ticket(limiter).admitted(); });
        waiting.start();
        std::this_thread::sleep_for(50ms);
        std::thread behind(queue);
        std::this_thread::sleep_for(50ms);
        QElapsedTimer timer;
        timer.start();
        waiting.cancel();
        waiting.join();
        EXPECT_LT(timer.elapsed(), 500) << paused;
        EXPECT_FALSE(admitted) << paused;
        EXPECT_EQ(waiting.outcome(), Task::Outcome::Aborted);
        holder.reset();
        ahead.join();
        behind.join(); // would never return if the cancelled turn held the queue
        EXPECT_EQ(admittedAround, 2) << paused;
    }
    SiteLimiter::resetAll();
}

class TaskTest : public test::DemoSitesSuite {
protected:
    void SetUp() override {
        DemoSitesSuite::SetUp();
        rule = findRuleBySiteName(loadSiteRules(), QStringLiteral("书海阁"));
    }
    void TearDown() override {
        site->releaseHeld();
        site->setLatencyMs(0);
    }

    NovelInfo info(int id) const {
        return parseInfoPage(site->baseUrl() + QStringLiteral("/gbk/book/%1/").arg(id), rule);
    }
    std::unique_ptr<OpenNovelWorker> open(int id, std::shared_ptr<WindowSurface> surface = {}) {
        auto worker = std::make_unique<OpenNovelWorker>(
            info(id), rule.siteName, surface ? surface : std::make_shared<test::FakeSurface>(),
            false, Task::Ownership::Held);
        worker->start();
        return worker;
    }
    static int64_t count(const QString& sql) {
        return SqliteDatabase(novelDatabasePath()).integerValue(sql);
    }
    int64_t stored(int id) const {
        return count(QStringLiteral("select count(*) from novel_chapter where novel_id=%1 and "
                                    "is_download=1")
                         .arg(recentReadId(QStringLiteral("书海阁"), info(id).name).value()));
    }
    // Files a transfer or a book left half made.
    static QStringList leftOvers(const QString& folder) {
        QStringList found;
        QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString name = it.next();
            if (name.endsWith(QLatin1String(".part")) || name.contains(QLatin1String(".zip")) ||
                name.contains(QLatin1String(".epub.")) || name.contains(QLatin1String(".txt.")))
                found << name;
        }
        return found;
    }
    // Quits as the window does while the site holds one chapter's answer (the task is inside a
    // transfer, its neighbours in the limiter or between chapters): bounded, nothing lost.
    void quitWhileHeld(int novel, const std::function<std::unique_ptr<Task>()>& startJob) {
        const int64_t before = stored(novel);
        const auto job = startJob();
        while (!site->isHeld())
            std::this_thread::sleep_for(5ms);
        const int64_t seen = stored(novel);
        QElapsedTimer timer;
        timer.start();
        EXPECT_TRUE(Task::finishAll(10s, {}));
        EXPECT_LT(timer.elapsed(), 3000);
        EXPECT_EQ(job->outcome(), Task::Outcome::Aborted);
        site->releaseHeld();
        EXPECT_GE(stored(novel), std::max(before, seen));
        // Nothing cut short was stored as failed: it comes at the next opening like any other.
        EXPECT_EQ(count(QStringLiteral("select count(*) from novel_chapter where is_download=0")),
                  0);
        EXPECT_EQ(leftOvers(dataFolder()), QStringList());
    }

    test::TempDataFolder folder;
    SiteRule rule;
};

TEST_F(TaskTest, AQuitDuringADownloadOrAnUpdateCheckKeepsEveryStoredChapter) {
    site->holdChapter(1, 6);
    quitWhileHeld(1, [&] { return open(1); });
    open(1)->join(); // the next opening fetches the rest
    EXPECT_EQ(stored(1), 45);

    open(3)->join();
    ASSERT_EQ(stored(3), 20);
    site->setChapterCount(QStringLiteral("gbk"), 3, 30);
    site->holdChapter(3, 25);
    auto surface = std::make_shared<test::FakeSurface>();
    quitWhileHeld(3, [&] {
        auto check = std::make_unique<LibraryUpdateWorker>(surface, Task::Ownership::Held);
        check->start();
        return check;
    });
    EXPECT_EQ(surface->lastStatus(), QStringLiteral("检查更新已中止，已下载的章节都已保存。"));
}

TEST_F(TaskTest, AQuitDuringAnExportLeavesNoBook) {
    open(2)->join();
    const QString name = info(2).name;
    QTemporaryDir out;
    for (const ExportFormat format : {ExportFormat::Epub, ExportFormat::Text}) {
        ExportOptions options;
        options.format = format;
        options.fileName = out.filePath(format == ExportFormat::Epub ? QStringLiteral("b.epub")
                                                                     : QStringLiteral("b.txt"));
        ExportResult result;
        FunctionTask exporting([&] { result = exportNovel(rule.siteName, name, options); });
        exporting.cancel(); // the window closed as it began
        exporting.start();
        exporting.join();
        EXPECT_EQ(result.kind, ExportResult::Kind::Failed);
        EXPECT_EQ(result.error, QStringLiteral("导出已取消"));
        EXPECT_EQ(QDir(out.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }
}

// The bulk download and the chapters a reader clicks meanwhile share the site's ceiling.
TEST_F(TaskTest, ADownloadAndChapterClicksTogetherKeepToTheSitesCeiling) {
    setSiteSpeed(rule, 2, 10, false);
    site->setLatencyMs(20);
    site->resetMostAtOnce();
    const NovelInfo novel = info(1);
    const auto download = open(1);
    while (stored(1) == 0)
        std::this_thread::sleep_for(5ms);
    const NovelId id = recentReadId(rule.siteName, novel.name);
    const ChapterList list = loadChapterList(id);
    const auto shared = std::make_shared<const SiteRule>(rule);
    std::vector<std::unique_ptr<ChapterWorker>> clicks;
    for (const int32_t index : {40, 44, 30}) {
        clicks.push_back(std::make_unique<ChapterWorker>(
            ChapterJob{shared,
                       {id, index},
                       bookFolder(rule.siteName, novel.name),
                       novel.name,
                       list.names[index],
                       list.urls[index],
                       QString(),
                       true},
            std::make_shared<test::FakeSurface>(), Task::Ownership::Held));
        clicks.back()->start();
    }
    for (const auto& click : clicks)
        click->join();
    download->join();
    EXPECT_EQ(stored(1), 45);
    EXPECT_LE(site->mostAtOnce(), 2);
    EXPECT_GE(site->mostAtOnce(), 1);
}

TEST_F(TaskTest, ALongDownloadReadsTheRulesOnce) {
    constexpr int kChapters = 2000;
    site->setChapterCount(QStringLiteral("gbk"), 2, kChapters);
    setSpeedLimit({ServerKey::of(site->baseUrl()).text(), 50, 1, false});
    const int64_t before = siteRuleReads();
    open(2)->join();
    EXPECT_EQ(stored(2), kChapters);
    EXPECT_EQ(siteRuleReads() - before, 1);
}

} // namespace
