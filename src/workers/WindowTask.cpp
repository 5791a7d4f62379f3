/*
 * A WindowTask runs its work function on its task thread and shows the returned status through the
 * surface. It then runs the returned follow-up on the window's thread and waits for it. An error
 * that escapes the work reaches the status bar through errorStatusText instead. The two helpers
 * wrap removal and export as detached window tasks whose follow-up hands the result to done.
 */
#include "workers/WindowTask.h"

#include "workers/NovelRemoval.h"

namespace zvrd {

WindowTask::WindowTask(std::shared_ptr<WindowSurface> surface, std::function<Outcome()> work,
                       Ownership ownership)
    : Task(ownership), m_surface(std::move(surface)), m_work(std::move(work)) {}

// If m_work throws, neither the status nor then runs; only reportError shows the error.
void WindowTask::run() {
    const Outcome outcome = m_work();
    m_surface->setStatusText(outcome.status);
    if (outcome.then)
        m_surface->runOnWindowThread(outcome.then);
}

void WindowTask::reportError(const QString& text) {
    m_surface->setStatusText(errorStatusText(text));
}

void removeNovelInBackground(const QString& siteName, const QString& novelName,
                             std::shared_ptr<WindowSurface> surface,
                             std::function<void(bool)> done) {
    // Everything is captured by value, since the detached task outlives this call.
    startDetached<WindowTask>(std::move(surface), [=] {
        const bool removed = removeNovel(siteName, novelName);
        return WindowTask::Outcome{removed ? QStringLiteral("已删除《%1》。").arg(novelName)
                                           : QStringLiteral("《%1》不在书架上。").arg(novelName),
                                   [done, removed] {
                                       if (done)
                                           done(removed);
                                   }};
    });
}

void exportNovelInBackground(const QString& siteName, const QString& novelName,
                             const ExportOptions& options, std::shared_ptr<WindowSurface> surface,
                             std::function<void(const ExportResult&)> done) {
    // surface is also captured by the work itself, so the progress text can be set before the
    // export starts.
    startDetached<WindowTask>(surface, [=] {
        surface->setStatusText(QStringLiteral("正在导出《%1》……").arg(novelName));
        const ExportResult result = exportNovel(siteName, novelName, options);
        // A refusal for missing chapters is a question for the window first (see done).
        const QString status = result.kind == ExportResult::Kind::MissingChapters && done
                                   ? QStringLiteral("《%1》还有 %2 个章节尚未下载。")
                                         .arg(novelName)
                                         .arg(result.missing)
                                   : exportStatusText(result, novelName, options.fileName);
        return WindowTask::Outcome{status, [done, result] {
                                       if (done)
                                           done(result);
                                   }};
    });
}

} // namespace zvrd
