// The connection speed test: speed classes, measurements written to the rows taken at the start,
// and a dialog closed while its test still runs (also run under the sanitizers). The dialog is
// never painted here, so Qt's painting threads stay out of the ThreadSanitizer run.
#include "sites/SpeedTest.h"
#include "TestSite.h"
#include "sites/SitesFixture.h"

#include <QPushButton>
#include <QTest>

#include <atomic>
#include <thread>

using namespace zvrd;
using zvrd::test::SiteSelectionDialogTest;

namespace {

TEST(SpeedClassTest, Boundaries) {
    // The argument is in milliseconds. -1 means 连接失败, 0 to 2000 is 快, 2001 to 3000 is 中, and above
    // 3000 is 慢. Each boundary is checked on both sides.
    EXPECT_EQ(speedClass(-1), QStringLiteral("连接失败"));
    EXPECT_EQ(speedClass(0), QStringLiteral("快"));
    EXPECT_EQ(speedClass(2000), QStringLiteral("快"));
    EXPECT_EQ(speedClass(2001), QStringLiteral("中"));
    EXPECT_EQ(speedClass(3000), QStringLiteral("中"));
    EXPECT_EQ(speedClass(3001), QStringLiteral("慢"));
}

TEST_F(SiteSelectionDialogTest, SpeedTestWritesEachClassToTheRowTakenAtTheStart) {
    // Maps addresses to seconds. The default-constructed key stands for the rule with an empty
    // address. In row order the addresses are b.com, a.com, the empty one and z.com.
    const QMap<QString, double> seconds = {
        {QStringLiteral("http://b.com/"), 0.0004}, // 0 ms
        {QStringLiteral("http://a.com/"), 2.0009}, // 2000 ms
        {QString(), 2.0015},                       // 2001 ms
        {QStringLiteral("http://z.com/"), -1.0},
    };
    // The function returns the given seconds. The dialog keeps whole milliseconds, dropping the
    // fraction: 2.0009 s becomes 2000 ms, which is 快, and 2.0015 s becomes 2001 ms, which is 中.
    SiteSelectionDialog dialog(nullptr, [&](const QString& url) { return seconds.value(url); });
    dialog.speedTestButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statusText() == QStringLiteral("完成测试！"); },
                                10000));
    // A negative result shows as 连接失败, with no milliseconds in brackets.
    EXPECT_EQ(Column(dialog, 3),
              (QStringList{QStringLiteral("快（0 毫秒）"), QStringLiteral("快（2000 毫秒）"),
                           QStringLiteral("中（2001 毫秒）"), QStringLiteral("连接失败")}));
    // Waits for the background tasks to finish before the dialog is destroyed at the end of scope.
    ASSERT_TRUE(QTest::qWaitFor([] { return Task::running() == 0; }, 5000));
}

// The list sorted (twice, so that every row moves) while every site is still being measured:
// each result lands on its own site.
TEST_F(SiteSelectionDialogTest, SortingDuringATestKeepsEachResultOnItsSite) {
    const QMap<QString, double> seconds = {{QStringLiteral("http://b.com/"), 0.1},
                                           {QStringLiteral("http://a.com/"), 2.5},
                                           {QString(), 3.5},
                                           {QStringLiteral("http://z.com/"), -1.0}};
    // measuring counts the calls that have started. answer holds every call until both sorts are
    // done, so each result arrives after its row has moved.
    std::atomic<int> measuring{0};
    std::atomic<bool> answer{false};
    SiteSelectionDialog dialog(nullptr, [&](const QString& url) {
        ++measuring;
        // Polls every 5 ms on the measuring threads; that is why both flags are atomic.
        while (!answer)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return seconds.value(url);
    });
    dialog.speedTestButton()->click();
    // All four measurements must be in progress before the list is sorted.
    ASSERT_TRUE(QTest::qWaitFor([&] { return measuring == seconds.size(); }, 10000));
    dialog.sortByColumn(1);
    dialog.sortByColumn(2);
    answer = true;
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statusText() == QStringLiteral("完成测试！"); },
                                10000));
    // Each row's speed is compared with the text for its own address, whatever position the row
    // now has. speedText is given the seconds times 1000, cast to an integer.
    const QStringList urls = Column(dialog, 2);
    const QStringList speeds = Column(dialog, 3);
    for (qsizetype row = 0; row < urls.size(); ++row)
        EXPECT_EQ(speeds[row], speedText(static_cast<int64_t>(seconds.value(urls[row]) * 1000)))
            << urls[row].toStdString();
    ASSERT_TRUE(QTest::qWaitFor([] { return Task::running() == 0; }, 5000));
}

TEST_F(SiteSelectionDialogTest, ARealMeasurementOfTheTestSite) {
    // Uses real connections. One rule points at the test site's book page; the other points at
    // port 1 on the loopback address, where no answer is expected.
    testsite::TestSite site;
    {
        SqliteDatabase db(ruleDatabasePath());
        db.exec(QStringLiteral("delete from site_rule"));
    }
    addRule(1, "本地", (site.baseUrl() + QStringLiteral("/gbk/book/1/")).toUtf8().constData());
    addRule(2, "关闭", "http://127.0.0.1:1/");
    SiteSelectionDialog dialog;
    dialog.speedTestButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return dialog.statusText() == QStringLiteral("完成测试！"); },
                                20000));
    const QStringList speeds = Column(dialog, 3);
    ASSERT_EQ(speeds.size(), 2);
    // Only the class is checked for the live site, because its measured milliseconds differ from
    // run to run.
    EXPECT_TRUE(speeds[0].startsWith(QStringLiteral("快（"))) << speeds[0].toStdString();
    EXPECT_EQ(speeds[1], QStringLiteral("连接失败"));
    ASSERT_TRUE(QTest::qWaitFor([] { return Task::running() == 0; }, 5000));
}

TEST_F(SiteSelectionDialogTest, ClosingTheDialogDuringATestDropsItsResults) {
    testsite::TestSite site;
    {
        SqliteDatabase db(ruleDatabasePath());
        db.exec(QStringLiteral("delete from site_rule"));
    }
    // The two addresses ask the test site's slow path for 800 and 600 ms. The dialog is deleted
    // 100 ms after the start, before either answers.
    addRule(1, "慢站",
            (site.baseUrl() + QStringLiteral("/fault/slow?ms=800")).toUtf8().constData());
    addRule(2, "慢站二",
            (site.baseUrl() + QStringLiteral("/fault/slow?ms=600")).toUtf8().constData());
    auto* dialog = new SiteSelectionDialog;
    dialog->speedTestButton()->click();
    QTest::qWait(100);
    delete dialog; // closed while both sites are still answering
    // The tasks must still wind down to none after the deletion, with no result delivered to the
    // deleted dialog.
    ASSERT_TRUE(QTest::qWaitFor([] { return Task::running() == 0; }, 10000));
    // Lets any events queued by the finishing tasks run before the test ends.
    QTest::qWait(50);
}

} // namespace
