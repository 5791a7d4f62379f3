// 换源 in the window: the bookshelf's row menu and the link atop a table of contents look for
// the novel on the other selected sites, the reader picks one, and the novel opens there at the
// carried place.
#include "app/MainWindow.h"

#include "app/SourceSwitchDialog.h"
#include "core/DataFolder.h"
#include "store/NovelLibrary.h"
#include "store/SqliteTable.h"
#include "workers/OpenNovelWorker.h"
#include "workers/WindowTask.h"

namespace zvrd {

// A chooser put in m_sourceChooser replaces the dialog, which lets a test pick a row without a
// window. A cancelled dialog gives -1.
int MainWindow::askSourceOf(const QString& novelName, const QList<SourceCandidate>& found) {
    if (m_sourceChooser)
        return m_sourceChooser(novelName, found);
    SourceSwitchDialog dialog(novelName, found, this);
    return dialog.exec() == QDialog::Accepted ? dialog.chosen() : -1;
}

// The recent-read id and info are read first, on the window's thread. A storage error is shown to
// the reader, and a novel never read makes this return silently.
void MainWindow::startSourceSwitch(const QString& siteName, const QString& novelName) {
    NovelId novelId;
    NovelInfo novel;
    try {
        novelId = recentReadId(siteName, novelName);
        novel = recentReadInfo(siteName, novelName);
    } catch (const SqliteException& e) {
        showError(e.message());
        return;
    }
    if (!novelId.isValid())
        return;
    setStatusText(QStringLiteral("正在其他目标站查找《%1》……").arg(novelName));
    // The worker fills the shared list and the follow-up closure reads it. Sharing it by pointer
    // gives both copied lambdas the same list.
    auto found = std::make_shared<QList<SourceCandidate>>();
    startDetached<WindowTask>(surface(), [=, this] {
        *found = findOtherSources(novelId, siteName, novelName, novel.author);
        const QString text = found->isEmpty()
                                 ? QStringLiteral("其他目标站都没有找到《%1》。").arg(novelName)
                                 : QStringLiteral("在 %1 个其他目标站找到《%2》。")
                                       .arg(found->size())
                                       .arg(novelName);
        // The status text is shown whatever was found. The follow-up asks the reader to choose
        // only when at least one site answered.
        return WindowTask::Outcome{text, [=, this] {
                                       if (!found->isEmpty())
                                           switchToChosenSource(novelId, novelName, *found);
                                   }};
    });
}

void MainWindow::switchToChosenSource(NovelId novelId, const QString& novelName,
                                      const QList<SourceCandidate>& found) {
    const int row = askSourceOf(novelName, found);
    // This rejects the -1 of a cancelled choice and any row a substitute chooser returns outside
    // the list.
    if (row < 0 || row >= found.size())
        return;
    const SourceCandidate to = found[row];
    // Filled by the worker, and read by the follow-up only when switchSource returned a valid
    // novel id.
    auto outcome = std::make_shared<SwitchOutcome>();
    setStatusText(QStringLiteral("正在换到「%1」……").arg(to.siteName));
    startDetached<WindowTask>(surface(), [=, this] {
        *outcome = switchSource(novelId, to);
        return WindowTask::Outcome{outcome->statusText, [=, this] {
                                       if (outcome->novelId.isValid())
                                           openSwitchedNovel(*outcome, to.siteName);
                                   }};
    });
}

void MainWindow::openSwitchedNovel(const SwitchOutcome& outcome, const QString& siteName) {
    // A place that could not be kept is said where it cannot be missed.
    if (outcome.how == CarriedPlace::How::Clamped || outcome.how == CarriedPlace::How::Nothing)
        m_messageBox(outcome.statusText);
    try {
        const RecentReadName novel = recentReadName(outcome.novelId);
        NovelInfo info;
        {
            std::lock_guard lock(appMutex());
            info = recentReadInfo(siteName, novel.novelName);
        }
        // The wait page goes up before the worker starts, so the view does not keep showing the
        // old site's page while the novel opens.
        showWaitPage();
        startDetached<OpenNovelWorker>(info, siteName, surface(), false);
    } catch (const SqliteException& e) {
        showError(e.message());
    }
}

} // namespace zvrd
