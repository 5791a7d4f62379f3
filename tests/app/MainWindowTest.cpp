// The main window offscreen: the search box, the result list and its numbering, the start-up
// steps, the update check and the chapter-link rules.
#include "app/MainWindow.h"
#include "app/PageView.h"
#include "app/ReadingSettingsDialog.h"
#include "app/UpdateCheck.h"
#include "core/DataFolder.h"
#include "pages/PageAddress.h"
#include "pages/PageRenderer.h"
#include "sites/PlainText.h"
#include "store/NovelLibrary.h"
#include "store/Schema.h"
#include "store/SqliteTable.h"
#include "support/Layouts.h"
#include "support/TempDataFolder.h"
#include "workers/OpenNovelWorker.h"
#include "workers/Task.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTextDocument>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace zvrd;

namespace {

void focus(QWidget* widget, QEvent::Type type) {
    QFocusEvent event(type, Qt::OtherFocusReason);
    QApplication::sendEvent(widget, &event);
}

// Chinese text reaches the box as an input-method commit, as a real IME sends it.
void typeText(QLineEdit* box, const QString& text) {
    QInputMethodEvent event;
    event.setCommitString(text);
    QApplication::sendEvent(box, &event);
}

QStringList Row(QTableWidget* lv, int row) {
    QStringList cells;
    for (int c = 0; c < lv->columnCount(); ++c)
        cells << (lv->item(row, c) ? lv->item(row, c)->text() : QString());
    return cells;
}

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        prepareLibrary();
        window.setSearchStarter([this](const QString& name) { searches << name; });
    }

    test::TempDataFolder folder;
    MainWindow window;
    QStringList searches;
};

TEST_F(MainWindowTest, CaptionsAndColumns) {
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Zelvo小说阅读器V1.12"));
    QTableWidget* lv = window.resultList();
    QStringList headers;
    for (int c = 0; c < lv->columnCount(); ++c)
        headers << lv->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{QStringLiteral("序号"), QStringLiteral("目标站"),
                                    QStringLiteral("小说名称"), QStringLiteral("小说作者"),
                                    QStringLiteral("最新章节"), QStringLiteral("小说URL地址")}));
    EXPECT_EQ(lv->columnWidth(0), 50);
    EXPECT_EQ(lv->columnWidth(4), 300);
    EXPECT_EQ(window.searchBox()->text(), kSearchPlaceholder);
}

// A download's progress, from any thread: stored / total and failed; hidden when it ends.
// A site's words are drawn as they are written: a name holding a tag shows the tag, in the
// status bar and in a tooltip, and loads nothing.
TEST_F(MainWindowTest, SiteTextsAreShownAsTheyAreWritten) {
    const QString text =
        QStringLiteral("当前章节： 「<b>第1章</b><img src=\"file:///etc/hostname\">」");
    window.resize(900, 600);
    window.show();
    window.setStatusText(text);
    QLabel* shown = nullptr;
    for (QLabel* label : window.findChildren<QLabel*>())
        shown = label->text() == text ? label : shown;
    ASSERT_NE(shown, nullptr);
    // Laid out character by character, the tags included (as markup they would take no room).
    EXPECT_GE(shown->sizeHint().width(), QFontMetrics(shown->font()).horizontalAdvance(text));
    QTextDocument tip;
    tip.setHtml(plainToolTip(text + QStringLiteral("\n第二行")));
    EXPECT_EQ(tip.toPlainText(), text + QStringLiteral("\n第二行"));
}

// The window comes back as it was closed: maximized at the very first start only, after that at
// the size it had, maximized or not.
TEST_F(MainWindowTest, TheWindowComesBackAsItWasClosed) {
    {
        MainWindow first;
        first.startUp();
        first.showAsKept();
        EXPECT_TRUE(first.isMaximized());
        first.showNormal();
        first.resize(700, 520);
        first.close();
    }
    MainWindow again;
    again.startUp();
    again.showAsKept();
    EXPECT_FALSE(again.isMaximized());
    EXPECT_EQ(again.size(), QSize(700, 520));
}

// 版心宽度 offers only widths the page shows: below 20 characters is the window's width.
TEST_F(MainWindowTest, TheColumnWidthBoxOffersWhatThePageShows) {
    ReadingSettings start;
    start.widthChars = 20;
    ReadingSettingsDialog dialog(start, {});
    QSpinBox* width = nullptr;
    for (QSpinBox* box : dialog.findChildren<QSpinBox*>())
        width = box->specialValueText().isEmpty() ? width : box;
    ASSERT_NE(width, nullptr);
    EXPECT_EQ(dialog.settings().widthChars, 20);
    width->stepDown();
    EXPECT_EQ(width->text(), QStringLiteral("与窗口同宽"));
    EXPECT_EQ(dialog.settings().widthChars, 0);
    width->stepUp();
    EXPECT_EQ(dialog.settings().widthChars, 20);
    start.widthChars = 0;
    EXPECT_EQ(ReadingSettingsDialog(start, {}).settings().widthChars, 0);
}

TEST_F(MainWindowTest, DownloadProgressShowsStoredTotalAndFailed) {
    EXPECT_EQ(window.progressText(), QString());
    std::thread worker([&] { window.setProgress(12, 0, 300); });
    while (window.progressText().isEmpty())
        QCoreApplication::processEvents();
    worker.join();
    EXPECT_EQ(window.progressText(), QStringLiteral("12 / 300 章"));
    window.setProgress(250, 3, 300);
    EXPECT_EQ(window.progressText(), QStringLiteral("250 / 300 章，失败 3"));
    window.setProgress(0, 0, 0);
    EXPECT_EQ(window.progressText(), QString());
}

TEST_F(MainWindowTest, SearchBoxPlaceholderComesAndGoes) {
    QLineEdit* box = window.searchBox();
    focus(box, QEvent::FocusIn);
    EXPECT_EQ(box->text(), QString());
    focus(box, QEvent::FocusOut);
    EXPECT_EQ(box->text(), kSearchPlaceholder);
    focus(box, QEvent::FocusIn);
    typeText(box, QStringLiteral("凡人"));
    focus(box, QEvent::FocusOut);
    EXPECT_EQ(box->text(), QStringLiteral("凡人"));
    focus(box, QEvent::FocusIn);
    EXPECT_EQ(box->text(), QStringLiteral("凡人"));
}

TEST_F(MainWindowTest, EmptyOrPlaceholderSearchesDoNothing) {
    window.addResultRow(QStringLiteral("站"), QStringLiteral("书"), QString(), QString(),
                        QString());
    window.startSearch(); // still the placeholder
    window.searchBox()->clear();
    window.startSearch();
    EXPECT_TRUE(searches.isEmpty());
    EXPECT_EQ(window.resultList()->rowCount(), 1);
}

// Blanks and 《》 around the words go; the box keeps what was typed.
TEST_F(MainWindowTest, EnterSearchesTheWordsTypedAndIsSwallowed) {
    QLineEdit* box = window.searchBox();
    window.addResultRow(QStringLiteral("站"), QStringLiteral("书"), QString(), QString(),
                        QString());
    window.showPageView();
    focus(box, QEvent::FocusIn);
    typeText(box, QStringLiteral("  《凡人》 "));
    QTest::keyClick(box, Qt::Key_Return);
    EXPECT_EQ(searches, QStringList{QStringLiteral("凡人")});
    EXPECT_EQ(box->text(), QStringLiteral("  《凡人》 "));
    EXPECT_EQ(window.resultList()->rowCount(), 0);
    EXPECT_FALSE(window.pageViewInFront());

    box->setText(QStringLiteral("   "));
    QTest::keyClick(box, Qt::Key_Enter);
    window.startSearch();
    EXPECT_EQ(searches, QStringList{QStringLiteral("凡人")});
    // Other keys type as usual.
    QTest::keyClick(box, Qt::Key_A);
    EXPECT_EQ(box->text(), QStringLiteral("   a"));
}

// Opening a novel clears what the previous novel left in the status bar.
TEST_F(MainWindowTest, OpeningANovelClearsTheStatusBar) {
    window.setStatusText(QStringLiteral("所有章节已下载完成"));
    window.setProgress(3, 0, 9);
    window.addResultRow(QStringLiteral("站"), QStringLiteral("书"), QString(), QString(),
                        QStringLiteral("http://127.0.0.1:1/"));
    window.resultList()->selectRow(0);
    window.openSelectedNovel();
    EXPECT_EQ(window.statusText(), QString());
    EXPECT_EQ(window.progressText(), QString());
    EXPECT_TRUE(QTest::qWaitFor([] { return Task::running() == 0; }, 20000));
    window.closeSurface();
}

TEST_F(MainWindowTest, RowsFromManyThreadsAreNumberedWithoutGapsOrMixedCells) {
    constexpr int kThreads = 5;
    constexpr int kRows = 40;
    std::atomic<int> done{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < kRows; ++i) {
                const QString id = QStringLiteral("%1-%2").arg(t).arg(i);
                window.addResultRow(QStringLiteral("site%1").arg(t), id, id, id, id);
            }
            ++done;
        });
    }
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == kThreads; }, 20000));
    for (auto& thread : threads)
        thread.join();
    // The rows are posted, not waited for: everything posted has come once it is delivered.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
    QTableWidget* lv = window.resultList();
    ASSERT_EQ(lv->rowCount(), kThreads * kRows);
    for (int r = 0; r < lv->rowCount(); ++r) {
        const QStringList cells = Row(lv, r);
        EXPECT_EQ(cells[0], QString::number(r + 1));
        EXPECT_EQ(cells[1], QStringLiteral("site") + cells[2].section(QLatin1Char('-'), 0, 0));
        EXPECT_EQ(cells[2], cells[3]);
        EXPECT_EQ(cells[2], cells[5]);
    }
    std::thread counter([&] {
        EXPECT_EQ(window.resultCount(), kThreads * kRows);
        ++done;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done == kThreads + 1; }, 5000));
    counter.join();

    window.clearResults();
    window.addResultRow(QStringLiteral("a"), QStringLiteral("b"), QString(), QString(), QString());
    EXPECT_EQ(Row(lv, 0)[0], QStringLiteral("1"));
}

TEST_F(MainWindowTest, TheLastColumnFillsTheListAfterAResize) {
    window.show();
    window.resize(1200, 700);
    QTableWidget* lv = window.resultList();
    ASSERT_TRUE(QTest::qWaitFor([&] { return lv->columnWidth(5) == lv->width() - 720; }, 3000));
    window.resize(1024, 720);
    EXPECT_TRUE(QTest::qWaitFor([&] { return lv->columnWidth(5) == lv->width() - 720; }, 3000))
        << lv->columnWidth(5) << " vs " << lv->width();
    window.hide();
}

TEST_F(MainWindowTest, StartUpWritesTheTemplatesOverOlderFiles) {
    QTemporaryDir temp;
    qputenv("TMPDIR", temp.path().toUtf8());
    QFile old(templateFolder() + QStringLiteral("wait.htm"));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("old");
    old.close();
    window.startUp();
    for (const QString& name : templateFileNames()) {
        QFile written(templateFolder() + name);
        QFile resource(QStringLiteral(":/templates/") + name);
        ASSERT_TRUE(written.open(QIODevice::ReadOnly)) << name.toStdString();
        ASSERT_TRUE(resource.open(QIODevice::ReadOnly));
        EXPECT_EQ(written.readAll(), resource.readAll());
    }
    EXPECT_EQ(window.size(), QSize(1024, 720));
    // The size the reader gave the window comes back at the next start.
    window.show();
    window.resize(900, 640);
    window.close();
    MainWindow next;
    next.startUp();
    EXPECT_EQ(next.size(), QSize(900, 640));
    qunsetenv("TMPDIR");
}

// Taken as it opened, the reading settings dialog changes nothing: not the page's own font for
// the first one of the list, nor a font no longer installed.
TEST_F(MainWindowTest, TheReadingSettingsDialogKeepsWhatItWasGiven) {
    for (const QString& family : {QString(), QStringLiteral("不存在的字体")}) {
        ReadingSettings given;
        given.fontFamily = family;
        given.theme = ReadingTheme::Night;
        given.script = ChineseScript::Traditional;
        ReadingSettingsDialog dialog(given, [](const ReadingSettings&) {});
        EXPECT_EQ(dialog.settings(), given) << family.toStdString();
    }
}

TEST_F(MainWindowTest, ALargerFontGrowsTheToolbarInsteadOfClippingIt) {
    EXPECT_EQ(test::clippedButtons(window, 24), QStringList());
}

// ---- update check ----------------------------------------------------------------------------

class UpdateCheckTest : public ::testing::Test {
protected:
    void writeUpdater(const QByteArray& script) {
        QFile f(folder.file(QStringLiteral("patchrun")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("#!/bin/sh\necho \"$#:$*\" >> \"$(dirname \"$0\")/calls.txt\"\n" + script);
        f.close();
        f.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    QStringList calls() {
        QFile f(folder.file(QStringLiteral("calls.txt")));
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }

    test::TempDataFolder folder;
    QList<int> asked;
};

TEST_F(UpdateCheckTest, MissingUpdaterOrNoUpdatesAskNothing) {
    auto ask = [&](int n) {
        asked << n;
        return true;
    };
    EXPECT_FALSE(checkForUpdates(folder.path(), 5000, ask));
    writeUpdater("exit 0\n");
    EXPECT_FALSE(checkForUpdates(folder.path(), 5000, ask));
    EXPECT_TRUE(asked.isEmpty());
    EXPECT_EQ(calls(), QStringList{QStringLiteral("1:-checkforupdates")});
}

TEST_F(UpdateCheckTest, UpdatesAreOfferedAndYesStartsTheUpdaterAgain) {
    writeUpdater("[ \"$1\" = -checkforupdates ] && exit 3\nexit 0\n");
    EXPECT_FALSE(checkForUpdates(folder.path(), 5000, [&](int n) {
        asked << n;
        return false;
    }));
    EXPECT_TRUE(checkForUpdates(folder.path(), 5000, [&](int n) {
        asked << n;
        return true;
    }));
    EXPECT_EQ(asked, (QList<int>{3, 3}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return calls().size() == 3; }, 5000));
    EXPECT_EQ(calls().last(), QStringLiteral("0:")); // started again without parameters
}

TEST_F(UpdateCheckTest, AnUpdaterThatNeverAnswersIsNoAnswer) {
    writeUpdater("sleep 30\nexit 2\n");
    EXPECT_FALSE(checkForUpdates(folder.path(), 300, [&](int n) {
        asked << n;
        return true;
    }));
    EXPECT_TRUE(asked.isEmpty());
}

// ---- chapter links -------------------------------------------------------------------------

class ChapterLinkTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        window.setTickCounter([this] { return now; });
        window.setMessageBox([this](const QString& text) { messages << text; });
        window.setChapterStarter([this](const ChapterJob& job) {
            started << QStringList{job.rule->id.text(),
                                   QString::number(job.chapter.novel.value()),
                                   QString::number(job.chapter.index),
                                   job.bookDir,
                                   job.novelName,
                                   job.chapterName,
                                   job.chapterUrl};
        });
        addRecentRead(QStringLiteral("站"), QStringLiteral(" 书 "), QString(), QString(),
                      QString());
        SqliteDatabase db(ruleDatabasePath());
        db.exec(QStringLiteral("insert into site_rule(id, site_name) values(7, '站')"));
        ChapterList list;
        list.count = 2;
        list.names = {QStringLiteral("第一章"), QStringLiteral("第二章")};
        list.urls = {QStringLiteral("http://s/1.html"), QStringLiteral("http://s/2.html")};
        addChapterList(NovelId(1), list);
    }

    bool follow(const QString& url) {
        bool cancel = false;
        window.handleNavigation(url, cancel);
        return cancel;
    }

    uint32_t now = 100000;
    QStringList messages;
    QList<QStringList> started;
};

// The place the window keeps comes only from the chapter it shows: a message that names another
// novel or chapter, though it comes from the chapter page's own address, is dropped.
TEST_F(ChapterLinkTest, APlaceIsTakenOnlyForTheChapterShown) {
    QTemporaryDir temp;
    qputenv("TMPDIR", temp.path().toUtf8());
    ASSERT_TRUE(extractTemplates().isEmpty());
    ASSERT_TRUE(follow(QStringLiteral("zvrd://library/book/x/directory_info#1#0")));
    const QString page =
        bookFolder(QStringLiteral("站"), QStringLiteral("书")) + QStringLiteral("content_page.htm");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(page).path()));
    writeTextFile(QStringLiteral("<html><body><script>console.info('reading_place#1#0#4000');"
                                 "console.info('reading_place#1#1#5000');"
                                 "console.info('reading_place#9#0#6000');</script></body></html>"),
                  page);
    window.pageView()->navigate(page);
    ASSERT_TRUE(QTest::qWaitFor([&] { return readingPlace(NovelId(1), 0) == 4000; }, 20000));
    QTest::qWait(500);
    EXPECT_EQ(readingPlace(NovelId(1), 0), 4000);
    EXPECT_EQ(readingPlace(NovelId(9), 0), 0);
    qunsetenv("TMPDIR");
}

TEST_F(ChapterLinkTest, OtherAddressesPassUntouched) {
    EXPECT_FALSE(follow(QStringLiteral("file:///tmp/book/站/书/directory_page.htm")));
    EXPECT_TRUE(started.isEmpty());
}

TEST_F(ChapterLinkTest, ALinkStartsTheChapterWithTheTrimmedFolderAndTheStoredName) {
    EXPECT_TRUE(follow(QStringLiteral("file:///tmp/x/directory_info#1#1")));
    ASSERT_EQ(started.size(), 1);
    EXPECT_EQ(started[0],
              (QStringList{QStringLiteral("7"), QStringLiteral("1"), QStringLiteral("1"),
                           folder.path() + QStringLiteral("book/站/书/"), QStringLiteral(" 书 "),
                           QStringLiteral("第二章"), QStringLiteral("http://s/2.html")}));
    EXPECT_EQ(window.statusText(), QStringLiteral("正在下载章节「第二章」……"));
}

// A stored chapter opens at once, always; one to fetch waits 3 s after the last fetched one only
// while a download of its site runs, and says so in the status bar, never in a box.
TEST_F(ChapterLinkTest, OnlyAChapterToFetchWaitsAndOnlyWhileItsSiteDownloads) {
    EXPECT_TRUE(follow(QStringLiteral("file:///b/directory_info#1#0")));
    now += 10;
    EXPECT_TRUE(follow(QStringLiteral("file:///b/directory_info#1#1")));
    EXPECT_EQ(started.size(), 2);
    const std::unique_ptr<DownloadClaim> download = DownloadClaim::take(NovelId(1));
    ASSERT_TRUE(download);
    now += 2999;
    EXPECT_TRUE(follow(QStringLiteral("file:///b/directory_info#1#0")));
    EXPECT_EQ(started.size(), 2);
    EXPECT_TRUE(window.statusText().contains(QStringLiteral("请稍等")))
        << window.statusText().toStdString();
    saveChapter(NovelId(1), 1, ChapterKind::Text, 1, QStringLiteral("<p>正文</p>"));
    EXPECT_TRUE(follow(QStringLiteral("file:///b/directory_info#1#1")));
    EXPECT_EQ(started.size(), 3);
    now += 1; // 3000 ms after the last one fetched
    EXPECT_TRUE(follow(QStringLiteral("file:///b/directory_info#1#0")));
    EXPECT_EQ(started.size(), 4);
    // The tick counter wraps: the difference is taken unsigned.
    now = 0xFFFFFFF0u;
    EXPECT_TRUE(follow(QStringLiteral("file:///b/directory_info#1#0")));
    now = 3000 - 0x10 - 1;
    EXPECT_TRUE(follow(QStringLiteral("file:///b/directory_info#1#0")));
    EXPECT_EQ(started.size(), 5);
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(ChapterLinkTest, LinksThatDoNotSplitInThreeOrNameNothingAreCancelledSilently) {
    EXPECT_TRUE(follow(QStringLiteral("file:///b/directory_info#1")));
    now += 3000;
    EXPECT_TRUE(follow(QStringLiteral("file:///b/directory_info#9#0"))); // no such novel
    now += 3000;
    EXPECT_TRUE(follow(QStringLiteral("file:///b/directory_info#1#5"))); // no such chapter
    EXPECT_TRUE(started.isEmpty());
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(window.statusText(), QString());
    // A "#" in a book folder's name does not break the link.
    EXPECT_TRUE(follow(QStringLiteral("file:///b/C#/directory_info#1#0")));
    EXPECT_EQ(started.size(), 1);
}

// The bookshelf is read off the window's thread: while another program holds the library,
// 最近阅读 returns at once and the window goes on answering; the rows come once the library is
// free, and a reading overtaken by a search fills nothing.
TEST_F(MainWindowTest, TheBookshelfIsReadWithoutHoldingTheWindow) {
    addRecentRead(QStringLiteral("站"), QStringLiteral("书"), QString(), QString(), QString());
    QTableWidget* lv = window.resultList();
    for (const bool overtaken : {false, true}) {
        auto holder = std::make_unique<SqliteDatabase>(ruleDatabasePath());
        holder->query(QStringLiteral("PRAGMA locking_mode=EXCLUSIVE"));
        holder->exec(QStringLiteral("BEGIN EXCLUSIVE"));
        holder->exec(QStringLiteral("update latest_read set novel_author=novel_author"));
        window.listRecentReads(); // returns while the library is held
        bool answered = false;
        QTimer::singleShot(0, &window, [&] { answered = true; });
        EXPECT_TRUE(QTest::qWaitFor([&] { return answered; }, 1000));
        EXPECT_EQ(lv->rowCount(), 0);
        if (overtaken) {
            window.setSearchStarter([](const QString&) {});
            window.searchBox()->setText(QStringLiteral("凡人"));
            window.startSearch();
        }
        holder->exec(QStringLiteral("COMMIT"));
        holder.reset(); // the library is free again
        if (!overtaken) {
            EXPECT_TRUE(QTest::qWaitFor([&] { return lv->rowCount() == 1; }, 10000));
        } else {
            ASSERT_TRUE(QTest::qWaitFor([] { return Task::running() == 0; }, 10000));
            QCoreApplication::processEvents();
            EXPECT_EQ(lv->rowCount(), 0);
            EXPECT_FALSE(window.showingBookshelf());
        }
    }
}

// The bookshelf: the most recently read first, stored / total, chapters added since the last
// chapter read, and that chapter's name.
TEST_F(ChapterLinkTest, RecentReadsAreABookshelfInReadingOrder) {
    for (const char* name : {"书2", "书3"})
        addRecentRead(QStringLiteral("站2"), QString::fromUtf8(name), QStringLiteral("作者"),
                      QString(), QString());
    ChapterList three;
    three.count = 3;
    three.names = {QStringLiteral("第1章"), QStringLiteral("第2章"), QStringLiteral("第3章")};
    three.urls = {QStringLiteral("http://t/1"), QStringLiteral("http://t/2"),
                  QStringLiteral("http://t/3")};
    addChapterList(NovelId(2), three);
    addChapterList(NovelId(3), three);
    saveChapter(NovelId(2), 1, ChapterKind::Picture, 1, QStringLiteral("正文"));
    saveChapter(NovelId(2), 2, ChapterKind::Text, 0, QString()); // failed: not stored
    auto read = [](NovelId novel, int32_t index) {
        recordReading(novel, index);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    };
    recordOpening(NovelId(3)); // opened, never read: nothing counts as new yet
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    read(NovelId(1), 0);
    read(NovelId(2), 1);
    read(NovelId(1), 1);
    ChapterList later;
    later.count = 1;
    later.names = {QStringLiteral("第三章")};
    later.urls = {QStringLiteral("http://s/3.html")};
    appendChapters(NovelId(1), later);

    window.addResultRow(QStringLiteral("旧"), QString(), QString(), QString(), QString());
    window.showPageView();
    window.listRecentReads();
    QTableWidget* lv = window.resultList();
    EXPECT_TRUE(window.showingBookshelf());
    ASSERT_TRUE(QTest::qWaitFor([&] { return lv->rowCount() == 3; }, 10000));
    ASSERT_EQ(lv->rowCount(), 3);
    ASSERT_EQ(lv->columnCount(), 7);
    EXPECT_EQ(lv->horizontalHeaderItem(6)->text(), QStringLiteral("上次读到"));
    auto row = [&](int r) {
        QStringList cells;
        for (int c = 0; c < 7; ++c)
            cells << lv->item(r, c)->text();
        return cells;
    };
    EXPECT_EQ(row(0), (QStringList{"1", "站", " 书 ", "", "0 / 3", "1", "第二章"}));
    EXPECT_EQ(row(1), (QStringList{"2", "站2", "书2", "作者", "1 / 3", "", "第2章"}));
    EXPECT_EQ(row(2), (QStringList{"3", "站2", "书3", "作者", "0 / 3", "", ""}));
    EXPECT_FALSE(window.pageViewInFront());
    // A search puts the result columns back.
    window.searchBox()->setText(QStringLiteral("凡人"));
    window.setSearchStarter([](const QString&) {});
    window.startSearch();
    EXPECT_EQ(lv->columnCount(), 6);
    EXPECT_FALSE(window.showingBookshelf());
}

// 导出 EPUB… from the link at the top of a table of contents: the file dialog proposes NAME.epub
// in the documents folder (home without one), the next time in the folder last used, with the
// site in the name once another site's copy is on the shelf; with a chapter missing the window
// asks, naming the count, and the book is written after a yes; after a no it says 未导出, never
// while asking.
TEST_F(MainWindowTest, ExportFromTheTableOfContentsAsksWhereAndAboutMissingChapters) {
    addRecentRead(QStringLiteral("站"), QStringLiteral("书"), QStringLiteral("作者"), QString(),
                  QStringLiteral("http://t/book"));
    ChapterList two;
    two.count = 2;
    two.names = {QStringLiteral("第1章"), QStringLiteral("第2章")};
    two.urls = {QStringLiteral("http://t/1"), QStringLiteral("http://t/2")};
    addChapterList(NovelId(1), two);
    saveChapter(NovelId(1), 0, ChapterKind::Text, 1, QStringLiteral("正文"));
    QStringList proposals;
    QStringList questions;
    const QString target = folder.file(QStringLiteral("书.epub"));
    window.setExportFileChooser([&](const QString& proposed, const QString&) {
        proposals << proposed;
        return target;
    });
    bool yes = true;
    window.setConfirmation([&](const QString& question) {
        questions << question;
        EXPECT_FALSE(window.statusText().contains(QStringLiteral("未导出")));
        return yes;
    });
    const auto exportIt = [&] {
        bool cancel = false;
        // The link as the page view hands it over: resolved against the table of contents.
        window.handleNavigation(
            QUrl(pageUrl(folder.file(QStringLiteral("book/站/书/directory_page.htm"))))
                .resolved(QUrl(QStringLiteral("directory_export#epub#1")))
                .toDisplayString(),
            cancel);
        EXPECT_TRUE(cancel);
        EXPECT_TRUE(QTest::qWaitFor([] { return Task::running() == 0; }, 20000));
    };
    exportIt();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QFile::exists(target); }, 20000));
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    ASSERT_EQ(proposals.size(), 1);
    EXPECT_EQ(proposals[0], (QFileInfo(documents).isDir() ? documents : QDir::homePath()) +
                                QStringLiteral("/书.epub"));
    EXPECT_EQ(questions, QStringList{missingChaptersQuestion(1)});
    EXPECT_TRUE(window.statusText().contains(QStringLiteral("已导出《书》")))
        << window.statusText().toStdString();

    addRecentRead(QStringLiteral("另一站"), QStringLiteral("书"), QStringLiteral("作者"), QString(),
                  QStringLiteral("http://u/book"));
    yes = false;
    exportIt();
    ASSERT_EQ(proposals.size(), 2);
    EXPECT_EQ(proposals[1], folder.file(QStringLiteral("书（站）.epub")));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return window.statusText().contains(QStringLiteral("未导出")); }, 20000));
}

} // namespace
