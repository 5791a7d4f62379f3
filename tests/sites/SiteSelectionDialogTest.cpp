// The target-site dialog offscreen with a real zvrd.db and config.ini.
#include "sites/SiteSelectionDialog.h"
#include "TestSite.h"
#include "core/IniFile.h"
#include "net/RequestHeaders.h"
#include "net/SiteLimiter.h"
#include "rules/RuleSet.h"
#include "rules/SiteSettings.h"
#include "sites/SiteRuleDialog.h"
#include "sites/SiteSpeedDialog.h"
#include "sites/SitesFixture.h"
#include "sites/SpeedTest.h"
#include "store/NovelLibrary.h"
#include "store/SqliteTable.h"
#include "support/Layouts.h"
#include "support/TempDataFolder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <tuple>

using namespace zvrd;

using zvrd::test::SiteSelectionDialogTest;

namespace {

// Writes a selection whose ids end with a trailing comma, then checks four rules listed in numeric
// id order (1, 2, 3, 10). Only the rows whose ids appear in the value are ticked, and the value
// comes back unchanged as "1,3,". Rule 10 has an empty name. Every row starts with 未知 as its speed
// and the same default limit text.
TEST_F(SiteSelectionDialogTest, ListsEveryRuleWithItsTickAndCaptions) {
    writeConfig("[target_site]\r\nselected=1,3,\r\n");
    SiteSelectionDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("目标站选择"));
    // expandedTo keeps the larger of each dimension, so this equality holds only when the dialog
    // is at least 589 by 432; any larger size also passes.
    EXPECT_EQ(dialog.size().expandedTo(QSize(589, 432)), dialog.size()); // the design's, at least
    // Here ids are in numeric order, with 10 after 3; sorting by the id header later orders them
    // as text instead.
    EXPECT_EQ(Column(dialog, 0), (QStringList{QStringLiteral("1"), QStringLiteral("2"),
                                              QStringLiteral("3"), QStringLiteral("10")}));
    EXPECT_EQ(Column(dialog, 1), (QStringList{QStringLiteral("笔趣阁"), QStringLiteral("Alpha"),
                                              QStringLiteral("beta"), QString()}));
    // Column 3 holds the speed, which reads 未知 until a speed test has run. Column 4 holds the
    // in-flight count and the spacing, both at their defaults here.
    EXPECT_EQ(Column(dialog, 3), QStringList(4, QStringLiteral("未知")));
    EXPECT_EQ(Column(dialog, 4), QStringList(4, QStringLiteral("20 个 / 50 毫秒")));
    // Ticks follow the row order above: ids 1 and 3 are ticked, 2 and 10 are not.
    EXPECT_EQ(ticks(dialog), (QList<bool>{true, false, true, false}));
    EXPECT_EQ(dialog.selectionValue(), QStringLiteral("1,3,"));
    EXPECT_EQ(
        dialog.statusText(),
        QStringLiteral("如果连接速度为负值或大于3秒，则说明目标站访问速度过慢，建议取消选择。"));
}

// At a font size of 26, clippedButtons must find no button cut off, and the dialog must be wider
// than its 589-pixel design width.
TEST_F(SiteSelectionDialogTest, ALargerFontGrowsTheDialogInsteadOfClippingIt) {
    SiteSelectionDialog dialog;
    EXPECT_EQ(test::clippedButtons(dialog, 26), QStringList());
    EXPECT_GT(dialog.width(), 589);
}

TEST_F(SiteSelectionDialogTest, APieceWithABlankTicksNothing) {
    // The piece " 1" starts with a space. The expected result is that it matches no id, so no row
    // is ticked and the selection value is empty.
    writeConfig("[target_site]\r\nselected= 1,\r\n");
    SiteSelectionDialog dialog;
    EXPECT_EQ(ticks(dialog), (QList<bool>{false, false, false, false}));
    EXPECT_EQ(dialog.selectionValue(), QString());
}

// Three confirmed runs against one file. Confirming unchanged ticks rewrites the same bytes,
// including the unrelated [window] section and the CRLF line ends. Changed ticks write the new
// ids. Clearing every tick keeps the key with an empty value.
TEST_F(SiteSelectionDialogTest, ConfirmingWritesTheTickedIdsAndKeepsTheRestOfTheFile) {
    writeConfig("[window]\r\nmax=1\r\n[target_site]\r\nselected=1,3,\r\n");
    ASSERT_TRUE(runAndClose(true));
    // This is a byte-for-byte comparison, so any change to line endings, section order or the
    // trailing comma fails here.
    EXPECT_EQ(config(), QByteArray("[window]\r\nmax=1\r\n[target_site]\r\nselected=1,3,\r\n"));
    ASSERT_TRUE(runAndClose(true, [](SiteSelectionDialog& d) {
        d.list()->item(0, 0)->setCheckState(Qt::Unchecked);
        d.list()->item(3, 0)->setCheckState(Qt::Checked);
    }));
    // Unticking row 0 (id 1) and ticking row 3 (id 10) leaves ids 3 and 10. They are written in
    // row order, each followed by a comma.
    EXPECT_EQ(readSelectionSetting(), QStringLiteral("3,10,"));
    ASSERT_TRUE(runAndClose(true, [](SiteSelectionDialog& d) {
        for (int r = 0; r < d.list()->rowCount(); ++r)
            d.list()->item(r, 0)->setCheckState(Qt::Unchecked);
    }));
    EXPECT_EQ(config(), QByteArray("[window]\r\nmax=1\r\n[target_site]\r\nselected=\r\n"));
}

TEST_F(SiteSelectionDialogTest, CancellingWritesNothing) {
    // Select-all followed by cancel must leave the config as it was. The first run has no file at
    // all, which config() reports as "<missing>". The second run starts from an existing selection
    // of 2.
    ASSERT_TRUE(runAndClose(false, [](SiteSelectionDialog& d) { d.selectAllButton()->click(); }));
    EXPECT_EQ(config(), QByteArray("<missing>"));
    writeConfig("[target_site]\r\nselected=2,\r\n");
    ASSERT_TRUE(runAndClose(false, [](SiteSelectionDialog& d) { d.selectAllButton()->click(); }));
    EXPECT_EQ(config(), QByteArray("[target_site]\r\nselected=2,\r\n"));
}

TEST_F(SiteSelectionDialogTest, AnUnwritableConfigSavesNothing) {
    // A directory put where config.ini should be makes the save fail. runSiteSelectionDialog must
    // then return false even though the dialog itself was accepted.
    QFile::remove(folder.file(QStringLiteral("config.ini")));
    ASSERT_TRUE(QDir(folder.path()).mkdir(QStringLiteral("config.ini"))); // a folder in its place
    // The zero-delay timer fires once the modal dialog's event loop is running, so
    // activeModalWidget is the dialog. It arms the inner timer before accepting, because the error
    // box that follows the failed save blocks in its own loop.
    QTimer::singleShot(0, [] {
        // The error box that follows the dialog.
        QTimer::singleShot(200, [] {
            // Runs 200 ms later and closes whatever modal widget is then active, expected to be
            // the error box, so the run returns instead of waiting.
            if (QWidget* box = QApplication::activeModalWidget())
                box->close();
        });
        if (auto* dialog = qobject_cast<SiteSelectionDialog*>(QApplication::activeModalWidget()))
            dialog->accept();
    });
    EXPECT_FALSE(runSiteSelectionDialog(nullptr));
}

TEST_F(SiteSelectionDialogTest, SortingByAHeaderDecidesTheWrittenOrder) {
    // Every id is ticked, so the written value shows the row order left by the last sort.
    writeConfig("[target_site]\r\nselected=1,2,3,10,\r\n");
    ASSERT_TRUE(runAndClose(true, [](SiteSelectionDialog& d) {
        d.sortByColumn(1); // by name, case ignored, empty last
        EXPECT_EQ(Column(d, 1), (QStringList{QStringLiteral("Alpha"), QStringLiteral("beta"),
                                             QStringLiteral("笔趣阁"), QString()}));
        d.sortByColumn(1); // reversed
        EXPECT_EQ(Column(d, 1), (QStringList{QString(), QStringLiteral("笔趣阁"),
                                             QStringLiteral("beta"), QStringLiteral("Alpha")}));
        d.sortByColumn(0); // ids as text: 10 before 2
        EXPECT_EQ(Column(d, 0), (QStringList{QStringLiteral("1"), QStringLiteral("10"),
                                             QStringLiteral("2"), QStringLiteral("3")}));
        d.sortByColumn(2); // addresses, the empty one last
        EXPECT_EQ(Column(d, 1), (QStringList{QStringLiteral("Alpha"), QStringLiteral("笔趣阁"),
                                             QString(), QStringLiteral("beta")}));
    }));
    // The last sort was by address (column 2), giving names Alpha, 笔趣阁, the empty one and beta.
    // Those are ids 2, 1, 10 and 3, which is the order they are written in.
    EXPECT_EQ(readSelectionSetting(), QStringLiteral("2,1,10,3,"));
}

TEST_F(SiteSelectionDialogTest, SelectAllAndInvertAreCommands) {
    // Starts with only id 2 ticked. Invert flips every row, a second invert flips them back,
    // select-all ticks every row, and invert after select-all clears them all.
    writeConfig("[target_site]\r\nselected=2,\r\n");
    SiteSelectionDialog dialog;
    dialog.invertButton()->click();
    EXPECT_EQ(ticks(dialog), (QList<bool>{true, false, true, true}));
    dialog.invertButton()->click(); // each click inverts again
    EXPECT_EQ(ticks(dialog), (QList<bool>{false, true, false, false}));
    dialog.selectAllButton()->click();
    EXPECT_EQ(ticks(dialog), (QList<bool>{true, true, true, true}));
    dialog.invertButton()->click();
    EXPECT_EQ(ticks(dialog), (QList<bool>{false, false, false, false}));
}

// Limits set in the edit dialog are kept in the library, shown in the list, honoured by the
// site's limiter, and 恢复默认 takes them away.
TEST_F(SiteSelectionDialogTest, ASitesOwnSpeedLimitIsKeptShownAndReset) {
    SiteSelectionDialog dialog;
    // The rule named Alpha, loaded from the database. The speed dialog, the limiter lookup and the
    // text helpers below all take it.
    const SiteRule rule = findRuleBySiteName(loadSiteRules(), QStringLiteral("Alpha"));
    QString problem;
    {
        // The block destroys the edit dialog before the checks, so what follows reads only what
        // save stored.
        SiteSpeedDialog edit(rule);
        edit.inFlightBox()->setValue(3);
        edit.spacingBox()->setValue(800);
        edit.adaptBox()->setChecked(false);
        // save reports failure through its return value and fills problem, which the assertion
        // prints.
        ASSERT_TRUE(edit.save(&problem)) << problem.toStdString();
    }
    // own is true once the site has a limit of its own. The three fields hold the values that were
    // in the boxes.
    const SiteSpeed kept = siteSpeed(rule);
    EXPECT_TRUE(kept.own);
    EXPECT_EQ(std::tuple(kept.inFlight, kept.spacingMs, kept.adapt), std::tuple(3, 800, false));
    // The limiter for the rule's address already uses the saved in-flight limit of 3 after save
    // returns.
    EXPECT_EQ(SiteLimiter::of(rule.siteUrl)->inFlightLimit(), 3);
    // With adaptation switched off, the text ends in 固定 after the count and the spacing.
    EXPECT_EQ(siteSpeedText(rule), QStringLiteral("3 个 / 800 毫秒（固定）"));
    {
        SiteSpeedDialog edit(rule); // shows what was kept
        EXPECT_EQ(edit.spacingBox()->value(), 800);
        // resetToDefault followed by save removes the site's own limit. Afterwards own is false
        // and the limiter is back at SiteLimiter::kInFlight.
        edit.resetToDefault();
        ASSERT_TRUE(edit.save(&problem));
    }
    EXPECT_FALSE(siteSpeed(rule).own);
    EXPECT_EQ(SiteLimiter::of(rule.siteUrl)->inFlightLimit(), SiteLimiter::kInFlight);
}

// The rule editor keeps next pages, headers and the cookie (a malformed header line keeps
// nothing), and tries a rule out as shown, unsaved: the mobile site's chapter needs the linking
// page as Referer. Closed unsaved, every fetch is back to what is kept.
TEST_F(SiteSelectionDialogTest, TheRuleEditorKeepsAndTriesARule) {
    // Serves, on a local base address, the mobile chapter page fetched in the trial below.
    testsite::TestSite site;
    SiteRule rule = findRuleBySiteName(loadSiteRules(), QStringLiteral("Alpha"));
    QString problem;
    {
        SiteRuleDialog edit(rule);
        edit.listNextEdit()->setText(QStringLiteral("<a class=\"next\" href=\"([^\"]+)\">"));
        edit.distinctBox()->setChecked(true);
        edit.userAgentEdit()->setText(QStringLiteral("UA/1"));
        edit.headersEdit()->setPlainText(QStringLiteral("X-A: 1\nnot a header"));
        edit.cookieEdit()->setText(QStringLiteral("sid=1"));
        EXPECT_FALSE(edit.save(&problem));
        EXPECT_TRUE(problem.contains(QStringLiteral("第 2 行"))) << problem.toStdString();
        // After the refused save, the stored rule has no user agent, although that field was
        // valid.
        EXPECT_TRUE(findRuleBySiteName(loadSiteRules(), rule.siteName).userAgent.isEmpty());
        edit.headersEdit()->setPlainText(QStringLiteral("X-A: 1"));
        edit.checkWordEdit()->setText(QStringLiteral("剑来"));
        // With the header text down to its valid line and a check word added, the save goes
        // through.
        ASSERT_TRUE(edit.save(&problem)) << problem.toStdString();
    }
    // Reloaded from the database, so the tuple compares what was stored, not the dialog's own
    // copy.
    rule = findRuleBySiteName(loadSiteRules(), rule.siteName);
    EXPECT_EQ(std::tuple(rule.directoryNextPage, rule.distinctLinks, rule.userAgent,
                         rule.extraHeaders, siteCookie(rule), rule.checkKeyword),
              std::tuple(QStringLiteral("<a class=\"next\" href=\"([^\"]+)\">"), true,
                         QStringLiteral("UA/1"), QStringLiteral("X-A: 1"), QStringLiteral("sid=1"),
                         QStringLiteral("剑来")));

    // Adds rule 20. The update below then points its address at the test site's /m/ path, sets a
    // utf-8 charset and gives it the chapter content pattern.
    addRule(20, "手机", "");
    {
        // The connection lives only inside this block, so the update is written before
        // loadSiteRules reads it.
        SqliteDatabase db(ruleDatabasePath());
        db.exec(QStringLiteral("update site_rule set site_url=?1, charset='utf-8', "
                               "chapter_page_chapter_content=?2 where id=20"),
                {site.baseUrl() + QStringLiteral("/m/"),
                 QStringLiteral("<div id=\"nr1\">(.+?)</div>")});
    }
    const SiteRule mobile = findRuleBySiteName(loadSiteRules(), QStringLiteral("手机"));
    const QString chapter = site.baseUrl() + QStringLiteral("/m/book/1/2.html");
    {
        SiteRuleDialog edit(mobile);
        edit.trialAddressEdit()->setText(chapter);
        QSignalSpy finished(&edit, &SiteRuleDialog::trialFinished);
        // Referer mode index 2 is expected to read the chapter, so the output starts with 正文; mode
        // 0 is expected not to. The one spy serves both runs, because wait returns on the next
        // emission of trialFinished.
        for (const auto& [mode, read] : {std::pair{2, true}, std::pair{0, false}}) {
            edit.refererBox()->setCurrentIndex(mode);
            edit.startTrial(SiteRuleDialog::Trial::Chapter);
            // If no result arrives within 10 seconds, the test stops here rather than reading
            // output left from an earlier run.
            ASSERT_TRUE(finished.wait(10000));
            EXPECT_EQ(edit.trialOutput()->toPlainText().startsWith(QStringLiteral("正文")), read)
                << edit.trialOutput()->toPlainText().toStdString();
        }
    }
    // The try-out kept nothing: the rule's own requests carry none of the dialog's headers.
    const SiteRule kept = findRuleBySiteName(loadSiteRules(), QStringLiteral("手机"));
    // Built with an empty second argument from the rule as stored, the request carries no header
    // lines. The referer mode tried in the dialog was therefore not saved.
    EXPECT_TRUE(requestHeaderLines(chapter, QString(), requestHeaders(kept)).isEmpty());
}

// The try-out tells what the health check tells: the step, the status, the field; and from an
// information page it goes on to the list, as reading does.
TEST_F(SiteSelectionDialogTest, TheRuleEditorsTryOutTellsWhatFailed) {
    testsite::TestSite site;
    // Loads the demo rule script with its addresses based on the local test site. The 书海阁 rule
    // comes from it.
    ASSERT_TRUE(
        importRuleScript(QStringLiteral(ZVRD_SOURCE_DIR "/data/demo_sites.sql"), site.baseUrl()));
    SiteRule rule = findRuleBySiteName(loadSiteRules(), QStringLiteral("书海阁"));
    // Registers a page named broken-list that answers HTTP 500 with an empty body.
    site.setPage(QStringLiteral("broken-list"), "", 500);
    // Each case gives a start address, an optional chapter-list pattern to break the rule with,
    // and the text the output must start with. The first address is an information page, and its
    // output must already report the chapter count, 共 45 章.
    const struct {
        QString address;
        QString pattern; // the chapter list's, when broken
        const char* starts;
    } cases[] = {
        {site.baseUrl() + QStringLiteral("/gbk/book/1/"), QString(), "共 45 章"},
        {site.pageUrl(QStringLiteral("broken-list")), QString(), "目录：目标站出错（HTTP 500）"},
        {site.baseUrl() + QStringLiteral("/gbk/book/1/list.html"), QStringLiteral("<dd>(.+?"),
         "目录：「目录章节名和地址」（directory_page_chapter_name_and_url）的正则表达式无法使用"},
    };
    for (const auto& c : cases) {
        // A fresh copy of the rule for each case, so the broken pattern of one case never reaches
        // the next.
        SiteRule tried = rule;
        if (!c.pattern.isEmpty())
            tried.directoryChapterNameAndUrl = c.pattern;
        // The dialog is built from the unsaved copy, so the try-out uses the broken pattern while
        // the stored rule keeps the working one.
        SiteRuleDialog edit(tried);
        edit.trialAddressEdit()->setText(c.address);
        QSignalSpy finished(&edit, &SiteRuleDialog::trialFinished);
        edit.startTrial(SiteRuleDialog::Trial::ChapterList);
        ASSERT_TRUE(finished.wait(10000));
        EXPECT_TRUE(edit.trialOutput()->toPlainText().startsWith(QString::fromUtf8(c.starts)))
            << edit.trialOutput()->toPlainText().toStdString();
    }
}

TEST_F(SiteSelectionDialogTest, AnEmptyRuleTableDisablesTheSpeedTest) {
    {
        SqliteDatabase db(ruleDatabasePath());
        db.exec(QStringLiteral("delete from site_rule"));
    }
    int measured = 0;
    // The second constructor argument replaces the real measurement. It counts its calls and
    // reports 0.1 seconds for any address.
    SiteSelectionDialog dialog(nullptr, [&](const QString&) {
        ++measured;
        return 0.1;
    });
    EXPECT_EQ(dialog.list()->rowCount(), 0);
    dialog.speedTestButton()->click();
    // Gives any measurement that did start 200 ms to run before the counters are read.
    QTest::qWait(200);
    EXPECT_EQ(measured, 0);
    EXPECT_EQ(Task::running(), 0);
    // Compares only the first four characters, the start of the default hint checked in the first
    // test.
    EXPECT_EQ(dialog.statusText().left(4), QStringLiteral("如果连接"));
}

} // namespace

// 检查站点 checks the ticked sites in the background: each row's 状态 tells how its check went,
// with the reason as tooltip and the steps in the detail pane; a dialog opened later shows the
// kept results.
TEST_F(SiteSelectionDialogTest, TheHealthCheckFillsTheStatusColumn) {
    testsite::TestSite site;
    ASSERT_TRUE(
        importRuleScript(QStringLiteral(ZVRD_SOURCE_DIR "/data/demo_sites.sql"), site.baseUrl()));
    {
        SqliteDatabase db(ruleDatabasePath());
        // Gives rule 902 a chapter-list pattern that is expected to fail the check, so its status
        // reads 目录失效 and its tooltip names the column.
        db.exec(QStringLiteral("update site_rule set directory_page_chapter_name_and_url="
                               "'<li>(.+?)</li>' where id=902"));
    }
    // Only 901 and 902 are ticked. So 903 stays 未检查, and the summary counts two sites.
    writeConfig("[target_site]\r\nselected=901,902,\r\n");
    // Sorting moves rows, so a site's row is found by its id text in column 0. The lambda returns
    // -1 if no row has that id.
    auto rowOf = [](SiteSelectionDialog& dialog, const char* id) {
        for (int r = 0; r < dialog.list()->rowCount(); ++r) {
            if (dialog.list()->item(r, 0)->text() == QLatin1String(id))
                return r;
        }
        return -1;
    };
    {
        SiteSelectionDialog dialog;
        // The check runs in the background, and checking() is already true when click returns.
        dialog.checkButton()->click();
        EXPECT_TRUE(dialog.checking());
        // Sorted while the sites are being checked: each result still lands on its own site.
        dialog.sortByColumn(1);
        dialog.sortByColumn(2);
        EXPECT_TRUE(dialog.checking());
        // Processes events for up to 20 seconds while waiting, so the results can reach the list.
        EXPECT_TRUE(QTest::qWaitFor([&] { return !dialog.checking(); }, 20000));
        // Column 5 is the status column.
        const QTableWidgetItem* healthy = dialog.list()->item(rowOf(dialog, "901"), 5);
        const QTableWidgetItem* broken = dialog.list()->item(rowOf(dialog, "902"), 5);
        EXPECT_TRUE(healthy->text().startsWith(QStringLiteral("正常")))
            << healthy->text().toStdString();
        EXPECT_TRUE(broken->text().startsWith(QStringLiteral("目录失效")));
        EXPECT_TRUE(
            broken->toolTip().contains(QStringLiteral("directory_page_chapter_name_and_url")));
        EXPECT_EQ(dialog.list()->item(rowOf(dialog, "903"), 5)->text(), QStringLiteral("未检查"));
        EXPECT_EQ(dialog.statusText(), QStringLiteral("检查完成：2 个站点中有 1 个出了问题。"));
        // Making a cell of row 902 current fills the detail pane with that site's check steps,
        // including the count of places found for directory_page_regional.
        dialog.list()->setCurrentCell(rowOf(dialog, "902"), 1);
        EXPECT_TRUE(dialog.checkDetail()->toPlainText().contains(
            QStringLiteral("directory_page_regional：1 处")))
            << dialog.checkDetail()->toPlainText().toStdString();
    }
    // A dialog opened afterwards shows 902's kept result without running the check again.
    SiteSelectionDialog reopened;
    EXPECT_TRUE(reopened.list()
                    ->item(rowOf(reopened, "902"), 5)
                    ->text()
                    .startsWith(QStringLiteral("目录失效")));
}
