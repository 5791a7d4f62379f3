#include "workers/BulkDownload.h"

#include "core/Cancellation.h"
#include "core/DataFolder.h"
#include "net/SiteLimiter.h"
#include "net/WebFetch.h"
#include "pages/PageRenderer.h"
#include "rules/Extractors.h"
#include "store/NovelLibrary.h"
#include "store/SqliteTable.h"
#include "workers/BoundedRunner.h"
#include "workers/ChapterListRefresh.h"
#include "workers/ChapterWorker.h"

#include <QTime>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

namespace zvrd {

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

std::atomic<int64_t> gRefusalPatienceMs{
    std::chrono::duration_cast<milliseconds>(SiteLimiter::kMaxPause).count()};

// A page that held nothing while its neighbours held chapters is asked for this many times in
// all before it counts as failed: a chapter that really is empty must not come back forever.
constexpr int kEmptyPageTries = 3;

// How often a table of contents shown during a download is drawn again.
constexpr milliseconds kRedrawEvery{2000};

// A shorter wait is not worth a word (the next chapter starts before it could be read).
constexpr milliseconds kWorthSaying{500};

// How often the download looks at its site while nothing ends.
constexpr milliseconds kLook{250};

// What the progress shows while its site makes the download wait (short: it stands beside the
// counts); empty when it does not.
QString waitingNote(const SiteLimiter& limiter) {
    const milliseconds paused = limiter.pausedFor();
    if (paused >= kWorthSaying)
        return QStringLiteral("等待 %1 秒")
            .arg(std::chrono::ceil<std::chrono::seconds>(paused).count());
    const milliseconds spacing = limiter.spacing();
    if (spacing >= milliseconds(1000))
        return QStringLiteral("放慢：约 %1 秒一章")
            .arg(QString::number(static_cast<double>(spacing.count()) / 1000.0, 'f', 1));
    return QString();
}

// The status text when a wait begins.
QString waitingText(const SiteLimiter& limiter) {
    const milliseconds paused = limiter.pausedFor();
    return QStringLiteral("目标站要求等待 %1 秒（到 %2），稍后继续下载……")
        .arg(std::chrono::ceil<std::chrono::seconds>(paused).count())
        .arg(QTime::currentTime()
                 .addMSecs(static_cast<int>(paused.count()))
                 .toString(QStringLiteral("HH:mm:ss")));
}

} // namespace

void setRefusalPatience(milliseconds patience) {
    gRefusalPatienceMs = patience.count();
}

namespace {

// One novel's missing chapters, as many at once as the site's limiter allows now, the next start
// as soon as one ends. One loop does everything the window sees: it wakes when a chapter ends
// and at least every kLook, so the progress counts down a wait the site asked for wherever the
// chapters wait (for their start here, or inside the limiter).
class BulkDownload {
public:
    BulkDownload(const SiteRule& rule, NovelId novelId, const QString& novelName,
                 const QString& bookDir, const ChapterList& list, const QList<int32_t>& missing,
                 WindowSurface& surface, const DownloadClaim& claim, bool showProgress,
                 const BulkObserver& observer, std::shared_ptr<SiteAnswers> answers)
        : m_rule(std::make_shared<const SiteRule>(rule)), m_novelId(novelId),
          m_novelName(novelName), m_bookDir(bookDir), m_list(list), m_surface(surface),
          m_claim(claim), m_showProgress(showProgress), m_observer(observer),
          m_answers(answers ? std::move(answers) : std::make_shared<SiteAnswers>()),
          m_total(list.count), m_storedBefore(list.count - static_cast<int>(missing.size())),
          m_patience(gRefusalPatienceMs.load()),
          // The chapters' site (the first one's: a novel's chapters come from one server).
          m_limiter(SiteLimiter::of(list.urls.value(missing.value(0), rule.siteUrl))),
          m_pending(missing.begin(), missing.end()) {
        // The page that links to every chapter, resolved once like the rule.
        std::lock_guard guard(appMutex());
        m_listUrl = directoryPageUrl(novelId);
    }

    int run();

private:
    struct Counts {
        int stored = 0;
        int failed = 0;
    };
    void report(const QString& text) {
        if (m_showProgress)
            m_surface.setStatusText(text);
    }
    // Being removed, closed, or the site stopped answering: the rest waits for the next opening.
    bool stopping() const { return m_claim.cancelled() || stopRequested() || m_answers->givenUp(); }
    bool sitePaused() const { return m_limiter->pausedFor() >= kWorthSaying; }
    // Under m_lock: whether the loop has something to do now.
    bool ready() const {
        if (m_pending.empty())
            return m_running == 0;
        return m_running < m_limiter->inFlightLimit() && !sitePaused();
    }
    void chapterEnded(int32_t index, ChapterOutcome outcome);
    void start(int32_t index, Deferral deferral, int inFlight);
    void showProgress(Counts counts, const QString& note);
    void showWaiting();
    void redrawWhileShown(int stored);
    QString lastText(int notStored) const;

    const std::shared_ptr<const SiteRule> m_rule;
    const NovelId m_novelId;
    const QString m_novelName;
    const QString m_bookDir;
    const ChapterList& m_list;
    QString m_listUrl;
    WindowSurface& m_surface;
    const DownloadClaim& m_claim;
    const bool m_showProgress;
    const BulkObserver& m_observer;
    const std::shared_ptr<SiteAnswers> m_answers;
    const int m_total;
    const int m_storedBefore;
    const milliseconds m_patience;
    const std::shared_ptr<SiteLimiter> m_limiter;

    // Chapters waiting for their start (one the site refused comes back to the end), what ended.
    std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<int32_t> m_pending;
    int m_running = 0;
    Counts m_counts;
    int m_refusedToTheEnd = 0;
    std::map<int32_t, Clock::time_point> m_firstRefused;
    std::map<int32_t, int> m_emptyTries;

    // Progress from many threads: never a count older than one shown.
    std::mutex m_progressLock;
    int m_shownDone = -1;
    QString m_shownNote;
    bool m_toldWaiting = false;
    Clock::time_point m_redrawn = Clock::now();
    int m_storedAtRedraw = 0;

    // The chapter tasks: held, bounded by the loop (the limiter's in-flight limit); last, so that
    // it waits for them before anything they use goes.
    BoundedRunner m_runner{SiteLimiter::kMostInFlight, milliseconds(0)};
};

void BulkDownload::showProgress(Counts counts, const QString& note) {
    if (!m_showProgress)
        return;
    std::lock_guard guard(m_progressLock);
    if (counts.stored + counts.failed < m_shownDone)
        return;
    if (note != m_shownNote) {
        // A copy of its own: texts of several threads must not share one buffer here (Qt frees a
        // shared one out of sight of the thread checker).
        m_shownNote = QString(note.constData(), note.size());
        m_surface.setProgressNote(note);
    }
    m_shownDone = counts.stored + counts.failed;
    m_surface.setProgress(m_storedBefore + counts.stored, counts.failed, m_total);
}

void BulkDownload::chapterEnded(int32_t index, ChapterOutcome outcome) {
    Counts counts;
    {
        std::lock_guard guard(m_lock);
        --m_running;
        switch (outcome) {
        case ChapterOutcome::Removed:
            m_claim.markRemoved(); // removed meanwhile, maybe by another program: no more starts
            break;
        case ChapterOutcome::Failed:
            ++m_counts.failed;
            break;
        case ChapterOutcome::Deferred: // waits for the next opening
            break;
        case ChapterOutcome::Refused:
            m_firstRefused.try_emplace(index, Clock::now());
            m_pending.push_back(index);
            break;
        case ChapterOutcome::Unmatched:
            ++m_emptyTries[index];
            m_pending.push_back(index);
            break;
        case ChapterOutcome::Stored:
        case ChapterOutcome::AlreadyStored:
            ++m_counts.stored;
            break;
        }
        counts = m_counts;
        m_changed.notify_all();
    }
    showProgress(counts, waitingNote(*m_limiter));
}

// inFlight: the download's chapters in flight with this one (the runner may still count one
// that has just told its end).
void BulkDownload::start(int32_t index, Deferral deferral, int inFlight) {
    report(QStringLiteral("正在下载章节「%1」……").arg(m_list.names[index]));
    ChapterJob job{m_rule,
                   {m_novelId, index},
                   m_bookDir,
                   m_novelName,
                   m_list.names[index],
                   m_list.urls[index],
                   m_listUrl,
                   false};
    // The chapter workers report through the same surface as the download.
    std::shared_ptr<WindowSurface> surface(std::shared_ptr<void>(), &m_surface);
    m_runner.start([&](std::function<void()> done) {
        return std::make_unique<ChapterWorker>(
            std::move(job), surface, Task::Ownership::Held,
            ChapterRun{[this, done](int32_t ended, ChapterOutcome outcome) {
                           chapterEnded(ended, outcome);
                           done();
                       },
                       m_answers, deferral});
    });
    if (m_observer)
        m_observer(index, inFlight);
}

void BulkDownload::showWaiting() {
    Counts counts;
    {
        std::lock_guard guard(m_lock);
        counts = m_counts;
    }
    showProgress(counts, waitingNote(*m_limiter));
    const bool paused = sitePaused();
    if (paused && !m_toldWaiting) // once: the progress counts down, a terminal gets one line
        report(waitingText(*m_limiter));
    m_toldWaiting = paused;
}

// The table of contents shown turns chapters from grey as they come down, not only at the end.
void BulkDownload::redrawWhileShown(int stored) {
    if (!m_showProgress || Clock::now() - m_redrawn < kRedrawEvery)
        return;
    m_redrawn = Clock::now();
    if (stored != m_storedAtRedraw && redrawDirectoryPage(m_novelId, *m_rule))
        m_surface.reloadPageView(m_bookDir + QStringLiteral("directory_page.htm"));
    m_storedAtRedraw = stored;
}

int BulkDownload::run() {
    const KeepDatabasesOpen keep;
    report(QStringLiteral("开始下载小说章节……"));
    showProgress({}, QString());
    for (;;) {
        int32_t index = -1;
        Deferral deferral{true, true};
        int stored = 0;
        int inFlight = 0;
        {
            std::unique_lock guard(m_lock);
            if (!m_changed.wait_for(guard, kLook, [&] { return stopping() || ready(); })) {
                guard.unlock();
                showWaiting();
                continue;
            }
            if (stopping() || m_pending.empty())
                break;
            index = m_pending.front();
            m_pending.pop_front();
            const auto refused = m_firstRefused.find(index);
            if (refused != m_firstRefused.end() && Clock::now() - refused->second >= m_patience) {
                deferral.refused = false; // the site kept refusing: this try is the last
                ++m_refusedToTheEnd;
            }
            deferral.emptyPage = m_emptyTries[index] + 1 < kEmptyPageTries;
            inFlight = ++m_running;
            stored = m_counts.stored;
        }
        start(index, deferral, inFlight);
        redrawWhileShown(stored);
    }
    m_runner.wait();

    // The outcome as the store has it: a chapter whose row could not be written counts as failed.
    int notStored = m_counts.failed;
    try {
        notStored = static_cast<int>(chaptersToDownload(m_novelId, m_total).size());
    } catch (const SqliteException&) {
        // A full disk can refuse even this read: then the workers' own count stands.
    }
    if (m_showProgress) {
        m_surface.setProgressNote(QString());
        m_surface.setProgress(0, 0, 0);
    }
    if (!m_claim.cancelled() && !stopRequested())
        report(lastText(notStored));
    return notStored;
}

QString BulkDownload::lastText(int notStored) const {
    if (notStored == 0)
        return QStringLiteral("所有章节已下载完成");
    if (m_answers->givenUp())
        return siteStoppedAnsweringText(notStored);
    if (m_refusedToTheEnd > 0)
        return siteKeptRefusingText(m_total - notStored, notStored);
    return downloadIncompleteText(m_total - notStored, notStored);
}

} // namespace

int downloadChapters(const SiteRule& rule, NovelId novelId, const QString& novelName,
                     const QString& bookDir, const ChapterList& list, const QList<int32_t>& missing,
                     WindowSurface& surface, const DownloadClaim& claim, bool showProgress,
                     const BulkObserver& observer, std::shared_ptr<SiteAnswers> answers) {
    return BulkDownload(rule, novelId, novelName, bookDir, list, missing, surface, claim,
                        showProgress, observer, std::move(answers))
        .run();
}

QString siteKeptRefusingText(int stored, int failed) {
    return QStringLiteral("目标站一直拒绝访问：已存储 %1 个章节，%2 个章节下载失败，"
                          "稍后重新打开本书可继续下载。")
        .arg(stored)
        .arg(failed);
}

QString siteStoppedAnsweringText(int left) {
    return QStringLiteral("目标站多次没有应答，%1 个章节留待下次打开本书时下载。").arg(left);
}

QString downloadIncompleteText(int stored, int failed) {
    return QStringLiteral("已存储 %1 个章节，%2 个章节下载失败，重新打开本书可继续下载。")
        .arg(stored)
        .arg(failed);
}

} // namespace zvrd
