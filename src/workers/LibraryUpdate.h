// workers: 检查更新: every novel of the library (or one) checked on its site for new chapters,
// which are stored and downloaded as at an opening.
#pragma once

#include "core/NovelRecords.h"
#include "workers/Task.h"
#include "workers/WindowSurface.h"

#include <QList>
#include <QString>

#include <algorithm>
#include <memory>
#include <mutex>

namespace zvrd {

// What one novel's update check found.
struct NovelUpdate {
    // Of the new chapters, those stored.
    int32_t storedNew() const { return std::max(0, added - notStored); }
    QString siteName;
    QString novelName;
    int32_t added = 0;     // new chapters in the list
    int32_t notStored = 0; // chapters the check tried to download and could not store
    // The site could not be read, its list was too short to trust, or the check met an error.
    bool failed() const { return error || failure != UpdateFailure::None; }
    UpdateFailure failure = UpdateFailure::None;
    bool deferred = false; // the site stopped answering: chapters left for the next opening
    bool error = false;    // a database, pattern or file error
    QString status;        // the status text of the check
    QString siteCheck;     // the site's last health check when it failed (目录失效, ...)
};

// Checks every novel of the library (or the one named) for new chapters: one novel at a time per
// site, at most kParallelSites sites at once, started at least kStartPauseMs apart (a
// BoundedRunner); every request goes through its site's limiter.
// New chapters are stored and downloaded like at an opening; a progress bar counts the novels.
class LibraryUpdateWorker : public Task {
    Q_OBJECT
public:
    static constexpr int kParallelSites = 4;
    static constexpr int kStartPauseMs = 50;

    LibraryUpdateWorker(std::shared_ptr<WindowSurface> surface,
                        Ownership ownership = Ownership::Detached,
                        const QString& siteName = QString(), const QString& novelName = QString(),
                        bool downloadNew = true);

    // After join(): one entry per novel checked, in library order.
    QList<NovelUpdate> results() const;

protected:
    void run() override;
    void reportError(const QString& text) override;

private:
    std::shared_ptr<WindowSurface> m_surface;
    QString m_siteName;
    QString m_novelName;
    bool m_downloadNew;
    mutable std::mutex m_lock;
    QList<NovelUpdate> m_results;
};

struct SiteCheckResult;
// What a novel's update status adds when its site failed its last health check.
QString siteCheckNote(const SiteCheckResult& check);
// The summary of an update check.
QString updateSummaryText(const QList<NovelUpdate>& results);

} // namespace zvrd
