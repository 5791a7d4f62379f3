// workers: opening a novel: recorded among the recent reads, its chapter list taken from the
// store (then compared with the site's for new chapters) or the site (and stored), the table of
// contents shown, and every chapter not stored yet downloaded in the background.
#pragma once

#include "core/NovelRecords.h"
#include "rules/RuleSet.h"
#include "workers/BulkDownload.h"
#include "workers/Task.h"
#include "workers/WindowSurface.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>

namespace zvrd {

// The status text when the information page gave no name (site down, too slow, an anti-bot page).
inline const QString kInfoPageUnreadable = QStringLiteral("无法从目标站读取小说信息，请稍后重试。");

class OpenNovelWorker : public Task {
    Q_OBJECT
public:
    // Loads the rules and picks the one named siteName on the caller's thread, then starts.
    // With fetchInfoPage the information page at novel.infoPageUrl is read first, on
    // the worker's thread (a novel not opened before).
    OpenNovelWorker(const NovelInfo& novel, const QString& siteName,
                    std::shared_ptr<WindowSurface> surface, bool fetchInfoPage = false,
                    Ownership ownership = Ownership::Detached, BulkObserver bulkObserver = {});

    // Bulk download: at most this many chapters of a novel in flight (the site's ceiling may be
    // lower; its limiter spaces the starts), the next start as soon as one ends.
    static constexpr int kWindowSize = 20;

    // After join(): whether the table of contents was shown, and how many of its chapters were
    // not stored when the worker ended.
    bool opened() const { return m_opened; }
    int chaptersNotStored() const { return m_notStored; }

protected:
    void run() override;
    void reportError(const QString& text) override;

private:
    void report(const QString& text);
    bool recordRecentRead();
    void storeChapterList(NovelId novelId, const ChapterList& list);
    // The list shown: the stored one, or the site's (then stored); empty, with the reason
    // reported, when there is none.
    ChapterList storedList(NovelId novelId);
    ChapterList siteList(NovelId novelId);
    // Once shown: the stored list compared with the site's, and every chapter not stored yet
    // downloaded, under the novel's claim.
    void keepUpToDate(NovelId novelId, ChapterList& list, bool storedBefore,
                      const QString& bookDir);

    QString m_statusText;
    SiteRule m_rule;
    NovelInfo m_novel;
    QString m_siteName;
    bool m_fetchInfoPage;
    std::shared_ptr<WindowSurface> m_surface;
    BulkObserver m_bulkObserver;
    std::atomic<bool> m_opened{false};
    std::atomic<int> m_notStored{0};
};

} // namespace zvrd
