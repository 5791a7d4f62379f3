// The reading page's look and the window around it: 阅读设置, the font size from the keyboard,
// full screen.
#include "app/MainWindow.h"

#include "app/PageView.h"
#include "app/ReadingSettingsDialog.h"
#include "core/DataFolder.h"
#include "core/Settings.h"
#include "pages/PageAddress.h"
#include "pages/PageRenderer.h"
#include "store/NovelLibrary.h"
#include "store/SqliteTable.h"
#include "workers/ChapterListRefresh.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeySequence>
#include <QShortcut>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>
#include <QWebEngineScript>

namespace zvrd {

void MainWindow::buildReadingShortcuts() {
    const auto add = [this](const QKeySequence& keys, auto&& action) {
        auto* shortcut = new QShortcut(keys, this);
        connect(shortcut, &QShortcut::activated, this, action);
    };
    add(QKeySequence::ZoomIn, [this] { changeFontSize(2); });
    add(QKeySequence(Qt::CTRL | Qt::Key_Equal), [this] { changeFontSize(2); });
    add(QKeySequence::ZoomOut, [this] { changeFontSize(-2); });
    add(QKeySequence(Qt::CTRL | Qt::Key_0), [this] { changeFontSize(0); });
    add(QKeySequence(Qt::Key_F11), [this] { setReadingFullScreen(!isFullScreen()); });
    add(QKeySequence(Qt::Key_Escape), [this] {
        if (isFullScreen())
            setReadingFullScreen(false);
    });
}

void MainWindow::takeReaderMessage(const QString& message) {
    const QStringList pieces = message.split(QLatin1Char('#'));
    if (pieces.size() == 2 && pieces[0] == QLatin1String("reading_size")) {
        changeFontSize(pieces[1].toInt() > 0 ? 2 : -2);
        return;
    }
    // A place is taken only for the chapter this window shows.
    if (pieces.size() != 4 || pieces[0] != QLatin1String("reading_place") ||
        ChapterRef{NovelId(pieces[1].toInt()), pieces[2].toInt()} != m_shownChapter)
        return;
    try {
        recordReadingPlace(m_shownChapter.novel, m_shownChapter.index, pieces[3].toInt());
    } catch (const SqliteException&) {
        // A place not kept costs a scroll next time; the reading goes on.
    }
}

void MainWindow::applyReadingStyle(const ReadingSettings& settings) {
    if (!writeReadingStyleSheet(settings)) {
        setStatusText(QStringLiteral("无法写入阅读样式：%1").arg(templateFolder()));
        return;
    }
    // The page shown takes the new stylesheet where it is, without reloading.
    m_pageView->page()->runJavaScript(
        QStringLiteral("for (const l of document.querySelectorAll('link[rel=stylesheet]'))"
                       " l.href = l.href.split('?')[0] + '?' + Date.now();"),
        QWebEngineScript::ApplicationWorld);
}

void MainWindow::showReadingSettings() {
    const ReadingSettings kept = readingSettings();
    ReadingSettingsDialog dialog(
        kept, [this](const ReadingSettings& shown) { applyReadingStyle(shown); }, this);
    if (dialog.exec() != QDialog::Accepted) {
        applyReadingStyle(kept);
        return;
    }
    keepReadingSettings(dialog.settings());
}

void MainWindow::keepReadingSettings(const ReadingSettings& settings) {
    const bool newScript = settings.script != readingSettings().script;
    applyReadingStyle(settings);
    if (!saveReadingSettings(settings))
        showError(QStringLiteral("无法写入配置文件：%1").arg(configIniPath()));
    // The page shown is drawn again in the new script.
    if (!newScript)
        return;
    const QString shown = m_pageView->url().fileName();
    if (shown == QLatin1String("content_page.htm") && m_shownChapter.novel.isValid()) {
        bool cancel = false;
        handleNavigation(chapterLink(m_shownChapter), cancel);
    } else if (shown == QLatin1String("directory_page.htm")) {
        redrawShownDirectory();
    }
}

void MainWindow::redrawShownDirectory() {
    // The table of contents shown is that of the novel whose book folder it lies in (the one
    // read most recently, should two names share a folder).
    const auto cleaned = [](const QString& path) {
        return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    };
    const QString folder = cleaned(QFileInfo(servedFile(m_pageView->url()).path).path());
    try {
        for (const ShelfEntry& entry : bookshelf(false)) {
            if (cleaned(bookFolder(entry.siteName, entry.novelName)) != folder)
                continue;
            if (redrawDirectoryPage(entry.novelId))
                m_pageView->reload();
            return;
        }
    } catch (const SqliteException&) {
        // Shown in the old script until it is opened again.
    }
}

void MainWindow::changeFontSize(int step) {
    ReadingSettings settings = readingSettings();
    settings.fontSize = step == 0 ? ReadingSettings().fontSize : settings.fontSize + step;
    settings = boundedSettings(settings);
    keepReadingSettings(settings);
    setStatusText(QStringLiteral("字号：%1 像素").arg(settings.fontSize));
}

void MainWindow::setReadingFullScreen(bool on) {
    m_toolBar->setVisible(!on);
    statusBar()->setVisible(!on);
    if (on)
        showFullScreen();
    else
        showNormal();
}

} // namespace zvrd
