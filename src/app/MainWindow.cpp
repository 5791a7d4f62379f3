/*
 * Builds the main window: a toolbar of six buttons and a search field, a stacked area that shows
 * either the result table or the page view, and a status bar with two labels and a progress bar.
 * Tasks on other threads reach the window through methods such as setStatusText, addResultRow and
 * setProgress. These emit signals wired in connectPostedOperations, which run at once on the
 * window's thread and are queued, in posting order, from any other thread. Once m_surfaceClosed is
 * set by closing or destroying the window, those calls from other threads are dropped, while calls
 * on the window's thread still run. The result table switches between six search columns and seven
 * bookshelf columns, and fitLastColumn gives the last column whatever width remains.
 */
#include "app/MainWindow.h"

#include "app/PageView.h"
#include "app/UpdateCheck.h"
#include "core/DataFolder.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "core/Text.h"
#include "core/WindowThread.h"
#include "pages/PageRenderer.h"
#include "rules/RuleSet.h"
#include "sites/PlainText.h"
#include "workers/ChapterWorker.h"
#include "workers/GatedSurface.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <QProgressBar>
#include <QScreen>
#include <QStackedLayout>
#include <QStatusBar>
#include <QTableWidget>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>

#include <algorithm>

namespace zvrd {
namespace {

// The window's size before any kept geometry is applied; both the constructor and startUp resize
// to it.
constexpr int kRestoredWidth = 1024;
constexpr int kRestoredHeight = 720;
constexpr int kFixedColumnsWidth = 720; // columns 0 to 4 (700) and the vertical scroll bar (20)

// A 17×17 transparent pixmap with a 9 px circle and a handle running from (10,10) to (15,15),
// drawn antialiased in dark grey.
QIcon magnifierIcon() {
    QPixmap pixmap(17, 17);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x55, 0x55, 0x55), 2));
    p.drawEllipse(QRectF(2, 2, 9, 9));
    p.drawLine(QPointF(10, 10), QPointF(15, 15));
    return QIcon(pixmap);
}

// The search field's frame, drawn as the form's picture would.
class SearchFrame : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // The rectangle is inset by half pixels so the 1 px antialiased border falls on whole pixels.
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(0x9c, 0xb4, 0xd0));
        p.setBrush(Qt::white);
        // Around the field and its magnifier, whatever size the font gives them.
        p.drawRoundedRect(QRectF(rect()).adjusted(5.5, 4.5, -5.5, -4.5), 4, 4);
    }
};

// Places the icon above the caption at 20×20, with a minimum height of 40.
QToolButton* toolButton(const QString& caption, const QIcon& icon, int width) {
    auto* button = new QToolButton;
    button->setText(caption);
    button->setIcon(icon);
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    // The design's width is the least; a larger font widens the button instead of clipping it.
    button->setMinimumSize(width, 40);
    button->setAutoRaise(true);
    return button;
}

// Uses NSimSun when the system has it, else WenQuanYi Micro Hei. The size is set in pixels rather
// than points.
QFont readerFont() {
    const QStringList families = QFontDatabase::families();
    QFont font(families.contains(QStringLiteral("NSimSun"))
                   ? QStringLiteral("NSimSun")
                   : QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(13);
    return font;
}

} // namespace

// The toolbar and the table are built before the status bar. The connections made in
// connectPostedOperations only read m_statusLabel and m_progress when a signal arrives, not when
// they are made.
MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setWindowTitle(QStringLiteral("Zelvo小说阅读器V1.12"));
    setFont(readerFont());
    buildToolbar();
    buildContent();
    buildReadingShortcuts();
    connectPostedOperations();

    auto* status = new QStatusBar(this);
    status->setSizeGripEnabled(false);
    m_statusLabel = new QLabel(status);
    m_statusLabel->setTextFormat(Qt::PlainText);
    m_statusLabel->setMinimumWidth(200);
    m_statusExtra = new QLabel(status);
    m_statusExtra->setTextFormat(Qt::PlainText);
    status->addWidget(m_statusLabel, 1);
    status->addWidget(m_statusExtra);
    m_progress = new QProgressBar(status);
    m_progress->setMinimumWidth(260);
    m_progress->setTextVisible(true);
    m_progress->hide();
    status->addPermanentWidget(m_progress);
    setStatusBar(status);

    resize(kRestoredWidth, kRestoredHeight);

    // Hooks held as std::function. startSearch calls m_searchStarter, the bookshelf's removal and
    // export both ask m_confirm, and startExport asks m_chooseExportFile.
    m_searchStarter = [this](const QString& name) { startSearchCoordinator(name); };
    m_tickCounter = tickCount;
    m_messageBox = [this](const QString& text) {
        plainMessage(this, QMessageBox::Information, windowTitle(), text);
    };
    // 否 is the default: Enter alone never deletes a novel or exports a book with gaps.
    m_confirm = [this](const QString& question) {
        return plainMessage(this, QMessageBox::Question, windowTitle(), question,
                            QMessageBox::Yes | QMessageBox::No,
                            QMessageBox::No) == QMessageBox::Yes;
    };
    m_chooseExportFile = [this](const QString& proposed, const QString& filter) {
        return QFileDialog::getSaveFileName(this, QStringLiteral("导出"), proposed, filter);
    };
    // Each chapter job runs as a detached ChapterWorker that reports through the window's surface.
    m_chapterStarter = [this](const ChapterJob& job) {
        startDetached<ChapterWorker>(job, surface());
    };
}

// Any worker still running after this point finds its posts dropped by dropsPosted, onWindowThread
// and postToWindowThread.
MainWindow::~MainWindow() {
    m_surfaceClosed = true;
}

void MainWindow::buildToolbar() {
    m_toolBar = new QToolBar(this);
    m_toolBar->setObjectName(QStringLiteral("toolBar"));
    m_toolBar->setMovable(false);
    addToolBar(Qt::TopToolBarArea, m_toolBar);

    m_mainButton =
        toolButton(QStringLiteral("主界面"), style()->standardIcon(QStyle::SP_DirHomeIcon), 60);
    m_targetSitesButton = toolButton(QStringLiteral("目标站设置"),
                                     style()->standardIcon(QStyle::SP_FileDialogDetailedView), 78);
    m_recentReadsButton = toolButton(QStringLiteral("最近阅读"),
                                     style()->standardIcon(QStyle::SP_FileDialogContentsView), 60);
    m_updateButton =
        toolButton(QStringLiteral("检查更新"), style()->standardIcon(QStyle::SP_BrowserReload), 60);
    m_readingButton = toolButton(QStringLiteral("阅读设置"),
                                 style()->standardIcon(QStyle::SP_FileDialogInfoView), 60);
    m_exitButton = toolButton(QStringLiteral("退出程序"),
                              style()->standardIcon(QStyle::SP_DialogCloseButton), 60);
    // The order of this list is the left-to-right order of the buttons.
    for (QToolButton* b : {m_mainButton, m_targetSitesButton, m_recentReadsButton, m_updateButton,
                           m_readingButton, m_exitButton})
        m_toolBar->addWidget(b);

    auto* area = new SearchFrame;
    auto* searchLayout = new QHBoxLayout(area);
    searchLayout->setContentsMargins(14, 8, 10, 8);
    searchLayout->setSpacing(4);
    m_searchEdit = new QLineEdit(area);
    m_searchEdit->setObjectName(QStringLiteral("searchEdit"));
    m_searchEdit->setFrame(false);
    // The placeholder is real text, not a Qt placeholder. eventFilter clears it on focus and puts
    // it back when the field is left empty, and startSearch ignores it.
    m_searchEdit->setText(kSearchPlaceholder);
    // The field is at least 197 px wide, or the placeholder's width plus 24 when the font makes
    // that wider.
    m_searchEdit->setMinimumWidth(
        std::max(197, m_searchEdit->fontMetrics().horizontalAdvance(kSearchPlaceholder) + 24));
    m_searchEdit->installEventFilter(this);
    m_searchButton = new QToolButton(area);
    m_searchButton->setIcon(magnifierIcon());
    m_searchButton->setAutoRaise(true);
    m_searchButton->setCursor(Qt::PointingHandCursor);
    searchLayout->addWidget(m_searchEdit);
    searchLayout->addWidget(m_searchButton);
    // Maximum keeps the frame from growing past its size hint when the toolbar widens.
    area->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    m_toolBar->addWidget(area);

    connect(m_mainButton, &QToolButton::clicked, this, &MainWindow::showMainView);
    connect(m_targetSitesButton, &QToolButton::clicked, this, &MainWindow::chooseTargetSites);
    connect(m_recentReadsButton, &QToolButton::clicked, this, &MainWindow::listRecentReads);
    connect(m_updateButton, &QToolButton::clicked, this, &MainWindow::checkForNewChapters);
    connect(m_readingButton, &QToolButton::clicked, this, &MainWindow::showReadingSettings);
    connect(m_exitButton, &QToolButton::clicked, this, &MainWindow::exitProgram);
    connect(m_searchButton, &QToolButton::clicked, this, &MainWindow::startSearch);
}

// The table starts with the six search columns. Only the first five get fixed widths; the sixth is
// sized by fitLastColumn whenever the table is resized.
void MainWindow::buildContent() {
    auto* central = new QWidget(this);
    m_views = new QStackedLayout(central);
    m_views->setContentsMargins(0, 0, 0, 0);

    m_resultPanel = new QWidget;
    auto* listLayout = new QHBoxLayout(m_resultPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    m_resultList = new QTableWidget(0, 6, m_resultPanel);
    m_resultList->setObjectName(QStringLiteral("resultList"));
    m_resultList->setHorizontalHeaderLabels(
        {QStringLiteral("序号"), QStringLiteral("目标站"), QStringLiteral("小说名称"),
         QStringLiteral("小说作者"), QStringLiteral("最新章节"), QStringLiteral("小说URL地址")});
    const int widths[] = {50, 100, 150, 100, 300};
    for (int c = 0; c < 5; ++c)
        m_resultList->setColumnWidth(c, widths[c]);
    m_resultList->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_resultList->setSelectionMode(QAbstractItemView::SingleSelection);
    m_resultList->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_resultList->setShowGrid(true);
    m_resultList->setFrameShape(QFrame::NoFrame);
    m_resultList->verticalHeader()->setVisible(false);
    m_resultList->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    m_resultList->verticalHeader()->setDefaultSectionSize(24);
    m_resultList->horizontalHeader()->setSectionsClickable(false);
    m_resultList->horizontalHeader()->setHighlightSections(false);
    // Always shown, so the 20 px that fitLastColumn reserves for the scroll bar is always taken.
    m_resultList->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    m_resultList->setWordWrap(false);
    listLayout->addWidget(m_resultList);
    // The filter catches Resize events to refit the last column.
    m_resultList->installEventFilter(this);
    connect(m_resultList, &QTableWidget::cellDoubleClicked, this, [this] { openSelectedNovel(); });
    m_resultList->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_resultList, &QTableWidget::customContextMenuRequested, this,
            &MainWindow::showRowMenu);

    m_pagePanel = new QWidget;
    auto* webLayout = new QHBoxLayout(m_pagePanel);
    webLayout->setContentsMargins(0, 0, 0, 0);
    m_pageView = new PageView(m_pagePanel);
    webLayout->addWidget(m_pageView);
    m_pageView->webPage()->setNavigationHandler(
        [this](const QString& url, bool& cancel) { handleNavigation(url, cancel); });
    // A finished load brings the page view to the front only after showWaitPage asked for it. An
    // explicit view change clears the flag first.
    connect(m_pageView, &QWebEngineView::loadFinished, this, [this] {
        if (m_showPageOnLoad)
            showPageView();
    });
    // A site link at the foot of a table of contents; with no browser to start, the click would
    // otherwise do nothing visible.
    m_pageView->webPage()->setExternalOpener([this](const QUrl& url) {
        setStatusText(
            QDesktopServices::openUrl(url)
                ? QStringLiteral("已在网页浏览器中打开 %1").arg(url.toDisplayString())
                : QStringLiteral("无法启动网页浏览器，请自行打开：%1").arg(url.toDisplayString()));
    });
    m_pageView->webPage()->setReaderMessageHandler(
        [this](const QString& message) { takeReaderMessage(message); });

    // The result panel and the page panel are the only two views; the result list is shown first.
    m_views->addWidget(m_resultPanel);
    m_views->addWidget(m_pagePanel);
    m_views->setCurrentWidget(m_resultPanel);
    setCentralWidget(central);
}

// Each template file that could not be written gets its own warning box. The window is resized and
// centred first, so if restoreGeometry fails it still appears centred at 1024×720.
void MainWindow::startUp() {
    // The updater is looked for beside the program only when it runs as a portable folder; an
    // installed program is updated by the system's package manager.
    if (isPortable())
        checkForUpdates(QCoreApplication::applicationDirPath() + QLatin1Char('/'),
                        kUpdateCheckTimeoutMs, askToUpdate);
    for (const QString& file : extractTemplates())
        plainMessage(this, QMessageBox::Warning, windowTitle(),
                     QStringLiteral("无法写入模板文件：%1").arg(file));
    m_pageView->webPage()->setSilent(true);
    resize(kRestoredWidth, kRestoredHeight);
    if (const QScreen* screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    // Where the reader left the window last time, when it still fits a screen.
    m_geometryKept = restoreGeometry(
        QByteArray::fromBase64(settings().value(SettingKey::WindowGeometry).toLatin1()));
    appMutex(); // created here, before any worker can take it
}

// With no kept geometry the window opens maximized instead of at the centred default size.
void MainWindow::showAsKept() {
    if (m_geometryKept)
        show();
    else
        showMaximized();
}

// On the window's thread the work runs inline. From another thread it is skipped once the window
// is closed, so resultCount then returns 0.
template <typename F> void MainWindow::onWindowThread(F&& work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    if (m_surfaceClosed)
        return;
    runOnThreadOf(this, work);
}

// Only posts from other threads are dropped after close; the window's own thread still updates its
// widgets.
bool MainWindow::dropsPosted() const {
    return m_surfaceClosed && QThread::currentThread() != thread();
}

void MainWindow::connectPostedOperations() {
    // Same thread: at once; from a task's: queued, in the order the task posted them.
    connect(this, &MainWindow::statusPosted, this,
            [this](const QString& text) { m_statusLabel->setText(text); });
    connect(this, &MainWindow::resultRowPosted, this, &MainWindow::appendResultRow);
    // clearContents deletes the items and setRowCount(0) removes the rows, so the numbering in
    // appendResultRow starts again at 1.
    connect(this, &MainWindow::resultsClearPosted, this, [this] {
        m_resultList->clearContents();
        m_resultList->setRowCount(0);
    });
    // Clearing the flag keeps a page load that finishes later from overriding the view chosen
    // here.
    connect(this, &MainWindow::viewPosted, this, [this](bool pageView) {
        m_showPageOnLoad = false;
        m_views->setCurrentWidget(pageView ? m_pagePanel : m_resultPanel);
    });
    connect(this, &MainWindow::navigationPosted, this,
            [this](const QString& path) { m_pageView->navigate(path); });
    // The reload is skipped if the view has moved on to another page since it was posted.
    connect(this, &MainWindow::reloadPosted, this, [this](const QString& path) {
        if (m_pageView->shows(path))
            m_pageView->reload();
    });
    connect(this, &MainWindow::progressPosted, this, &MainWindow::drawProgress);
    connect(this, &MainWindow::progressNotePosted, this, [this](const QString& note) {
        m_progressNote = note;
        showProgressText();
    });
}

void MainWindow::setStatusText(const QString& text) {
    if (!dropsPosted())
        emit statusPosted(text);
}

void MainWindow::addResultRow(const QString& site, const QString& name, const QString& author,
                              const QString& latestChapter, const QString& url) {
    if (!dropsPosted())
        emit resultRowPosted({site, name, author, latestChapter, url});
}

// Column 0 holds the 1-based row number. The five cells fill columns 1 to 5 in the order
// addResultRow packs them, and a missing cell becomes empty text.
void MainWindow::appendResultRow(const QStringList& cells) {
    // On the window's thread only, so numbering and filling cannot interleave.
    const int row = m_resultList->rowCount();
    m_resultList->insertRow(row);
    m_resultList->setItem(row, 0, new QTableWidgetItem(QString::number(row + 1)));
    for (int c = 0; c < 5; ++c)
        m_resultList->setItem(row, c + 1, new QTableWidgetItem(cells.value(c)));
}

int MainWindow::resultCount() {
    int count = 0;
    onWindowThread([this, &count] { count = m_resultList->rowCount(); });
    return count;
}

void MainWindow::clearResults() {
    if (!dropsPosted())
        emit resultsClearPosted();
}

void MainWindow::showResultList() {
    if (!dropsPosted())
        emit viewPosted(false);
}

void MainWindow::showPageView() {
    if (!dropsPosted())
        emit viewPosted(true);
}

// Sets the flag so that the wait page's loadFinished brings the page view to the front.
void MainWindow::showWaitPage() {
    m_showPageOnLoad = true;
    m_pageView->navigate(templateFolder() + QStringLiteral("wait.htm"));
}

void MainWindow::navigatePageView(const QString& path) {
    if (!dropsPosted())
        emit navigationPosted(path);
}

void MainWindow::reloadPageView(const QString& path) {
    if (!dropsPosted())
        emit reloadPosted(path);
}

void MainWindow::setProgress(int stored, int failed, int total) {
    if (!dropsPosted())
        emit progressPosted(stored, failed, total);
}

// A total of zero or less hides the bar. For stored 30, failed 2 and total 100, the value is 32
// and the text reads 30 / 100 章，失败 2. Stored plus failed is clamped to the total.
void MainWindow::drawProgress(int stored, int failed, int total) {
    if (total <= 0) {
        m_progress->hide();
        return;
    }
    m_progress->setRange(0, total);
    m_progress->setValue(std::min(stored + failed, total));
    // 检查更新 counts novels, a download chapters.
    const QString unit = m_checkingUpdates ? QStringLiteral("本") : QStringLiteral("章");
    m_progressCounts =
        failed > 0
            ? QStringLiteral("%1 / %2 %3，失败 %4").arg(stored).arg(total).arg(unit).arg(failed)
            : QStringLiteral("%1 / %2 %3").arg(stored).arg(total).arg(unit);
    showProgressText();
    m_progress->show();
}

void MainWindow::setProgressNote(const QString& note) {
    if (!dropsPosted())
        emit progressNotePosted(note);
}

// The note is joined after the counts with a full-width comma, or the counts stand alone when
// there is no note.
void MainWindow::showProgressText() {
    m_progress->setFormat(m_progressNote.isEmpty()
                              ? m_progressCounts
                              : m_progressCounts + QStringLiteral("，") + m_progressNote);
}

// Empty while the bar is hidden, so a finished or absent task reports no progress.
QString MainWindow::progressText() const {
    return m_progress->isHidden() ? QString() : m_progress->text();
}

void MainWindow::runOnWindowThread(const std::function<void()>& work) {
    onWindowThread(work);
}

// Unlike onWindowThread, this never waits for the work to run: from another thread it only queues
// the work on the window's event loop.
void MainWindow::postToWindowThread(std::function<void()> work) {
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    if (!m_surfaceClosed)
        QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

// The aliasing constructor with an empty owner gives a pointer with no control block. Holders
// never keep the window alive or delete it, and the m_surfaceClosed checks are what stop their
// posts after close.
std::shared_ptr<WindowSurface> MainWindow::surface() {
    return std::shared_ptr<WindowSurface>(std::shared_ptr<void>(), this);
}

QString MainWindow::statusText() const {
    return m_statusLabel->text();
}

bool MainWindow::pageViewInFront() const {
    return m_views->currentWidget() == m_pagePanel;
}

// A search first ends the running one and clears the list. If the bookshelf was showing, the table
// is switched back to search columns before the new results arrive.
void MainWindow::startSearch() {
    if (m_searchEdit->text() == kSearchPlaceholder)
        return;
    const QString name = searchWords(m_searchEdit->text());
    if (name.isEmpty())
        return;
    // A novel's address, pasted, opens that novel on the site it belongs to.
    if (isWebAddressText(name)) {
        openAddress(name.trimmed());
        return;
    }
    supersedeSearch();
    clearResults();
    if (m_bookshelf)
        setBookshelfColumns(false);
    showResultList();
    if (m_searchStarter)
        m_searchStarter(name); // the words inside stay as typed
}

void MainWindow::showMainView() {
    forgetShownChapter();
    showResultList();
}

void MainWindow::forgetShownChapter() {
    // "当前章节" names the chapter on screen; away from it, it would name the wrong thing.
    if (m_statusLabel->text().startsWith(QLatin1String("当前章节")))
        m_statusLabel->clear();
}

void MainWindow::exitProgram() {
    close();
}

// Enter in the search field starts a search and is consumed. Every other event, including those it
// reacts to, still reaches QMainWindow's filter.
bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_resultList && event->type() == QEvent::Resize)
        fitLastColumn();
    if (watched == m_searchEdit) {
        switch (event->type()) {
        case QEvent::FocusIn:
            if (m_searchEdit->text() == kSearchPlaceholder)
                m_searchEdit->clear();
            break;
        case QEvent::FocusOut:
            if (m_searchEdit->text().isEmpty())
                m_searchEdit->setText(kSearchPlaceholder);
            break;
        case QEvent::KeyPress: {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                startSearch();
                return true; // swallowed: no character, no beep
            }
            break;
        }
        default:
            break;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// In the search layout the first five columns and the scroll bar take 720, so a table 1000 wide
// leaves 280 for the URL column. On the bookshelf it is 20 + 50+100+150+100+90+60 = 570, leaving
// 430. A narrower table clamps the last column to 0.
void MainWindow::fitLastColumn() {
    const int last = m_resultList->columnCount() - 1;
    int fixed = kFixedColumnsWidth;
    if (m_bookshelf) {
        fixed = 20; // the vertical scroll bar
        for (int c = 0; c < last; ++c)
            fixed += m_resultList->columnWidth(c);
    }
    m_resultList->setColumnWidth(last, std::max(0, m_resultList->width() - fixed));
}

void MainWindow::setBookshelfColumns(bool bookshelf) {
    // Set first because fitLastColumn, called at the end, reads it to pick the fixed width.
    m_bookshelf = bookshelf;
    const QStringList search = {QStringLiteral("序号"),     QStringLiteral("目标站"),
                                QStringLiteral("小说名称"), QStringLiteral("小说作者"),
                                QStringLiteral("最新章节"), QStringLiteral("小说URL地址")};
    const QStringList shelf = {QStringLiteral("序号"),        QStringLiteral("目标站"),
                               QStringLiteral("小说名称"),    QStringLiteral("小说作者"),
                               QStringLiteral("已存/总章节"), QStringLiteral("新章节"),
                               QStringLiteral("上次读到")};
    const QStringList& labels = bookshelf ? shelf : search;
    m_resultList->setColumnCount(static_cast<int>(labels.size()));
    m_resultList->setHorizontalHeaderLabels(labels);
    // Every column but the last gets a width here; the last is left to fitLastColumn.
    const QList<int> widths =
        bookshelf ? QList<int>{50, 100, 150, 100, 90, 60} : QList<int>{50, 100, 150, 100, 300};
    for (int c = 0; c < widths.size(); ++c)
        m_resultList->setColumnWidth(c, widths[c]);
    fitLastColumn();
}

// Full screen is left before the geometry is saved. m_surfaceClosed is set before the base handler
// runs, so workers' posts from then on are dropped.
void MainWindow::closeEvent(QCloseEvent* event) {
    if (isFullScreen())
        setReadingFullScreen(false);
    settings().save(SettingKey::WindowGeometry, QString::fromLatin1(saveGeometry().toBase64()));
    m_surfaceClosed = true;
    QMainWindow::closeEvent(event);
}

} // namespace zvrd
