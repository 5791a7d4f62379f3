// workers: one chapter into the novel store (downloaded and cleaned, or its pictures fetched)
// and, when asked, shown as the chapter page.
#pragma once

#include "core/NovelRecords.h"
#include "net/RequestHeaders.h"
#include "rules/RuleSet.h"
#include "workers/Task.h"
#include "workers/WindowSurface.h"

#include <atomic>
#include <functional>
#include <memory>

namespace zvrd {

// What became of one chapter worker's chapter.
// Removed: the novel was removed meanwhile (here or by another program); nothing was stored.
// Deferred: its site stopped answering in this run; left missing for the next opening.
// Refused: the site answered 429 or 503; nothing stored, the bulk download asks again later.
// Unmatched: the page answered but held no chapter while the site's other pages did (an
// anti-bot or "banned" page); nothing stored, asked again later.
enum class ChapterOutcome { Stored, AlreadyStored, Failed, Removed, Deferred, Refused, Unmatched };

// How one site answers the chapter requests of one run (a bulk download, an update check):
// after kGiveUpAfter requests in a row that got no answer at all (time-out, connection refused),
// the rest of its chapters are not asked for in this run; and whether any of its chapter pages
// held a chapter, which makes an empty one look like a refusal.
class SiteAnswers {
public:
    static constexpr int kGiveUpAfter = 5;
    void note(bool answered) {
        if (answered)
            m_inARow = 0;
        else if (++m_inARow >= kGiveUpAfter)
            m_givenUp = true;
    }
    bool givenUp() const { return m_givenUp; }
    void noteMatched() { m_matched = true; }
    bool anyMatched() const { return m_matched; }

private:
    std::atomic<int> m_inARow{0};
    std::atomic<bool> m_givenUp{false};
    std::atomic<bool> m_matched{false};
};

// Which refusals a chapter worker may leave for a later try instead of storing the chapter as
// failed (the bulk download's, until its patience ends).
struct Deferral {
    bool refused = false;   // 429 or 503
    bool emptyPage = false; // 200 without a chapter while others matched
};

// A picture chapter holds at most this many pictures and bytes in all (a real one has a few
// pictures of some hundred kilobytes each); past either it is not kept.
constexpr int kMostPicturesPerChapter = 100;
constexpr int64_t kMostPictureBytesPerChapter = 64LL * 1024 * 1024;

// One chapter to fetch, store and maybe show; its starter resolves everything, the rule included,
// so a download of thousands of chapters reads the rules once.
struct ChapterJob {
    std::shared_ptr<const SiteRule> rule;
    ChapterRef chapter;
    QString bookDir;
    QString novelName;
    QString chapterName;
    QString chapterUrl;
    QString listUrl;      // the page that links to it (a Referer); empty: the stored list page
    bool display = false; // shown as the chapter page once there
};

// How a bulk download runs a chapter: done, when given, is called on the worker's thread as its
// last step, whatever happened (an error included); answers is shared by the run's chapters of
// one site; deferral says which refusals may wait for a later try.
using ChapterDone = std::function<void(int32_t chapterIndex, ChapterOutcome outcome)>;
struct ChapterRun {
    ChapterDone done;
    std::shared_ptr<SiteAnswers> answers;
    Deferral deferral;
};

class ChapterWorker : public Task {
    Q_OBJECT
public:
    // From the reading navigation: detached, display on; from the bulk download: held, display
    // off.
    ChapterWorker(ChapterJob job, std::shared_ptr<WindowSurface> surface, Ownership ownership,
                  ChapterRun how = {});

    // The outcome, once the worker has ended.
    ChapterOutcome outcome() const { return m_outcome; }

    // A chapter page or picture that gets no answer, times out, or answers 429 or 5xx is tried
    // again after these pauses (about 1 s, then 3 s), unless the refusal may be deferred; tests
    // shorten them.
    static void setRetryPauses(int firstMs, int secondMs);

protected:
    void run() override;
    void reportError(const QString& text) override;

private:
    void report(const QString& text);
    // False, with the outcome Removed, once the novel is no longer recorded: nothing of it may be
    // written any more.
    bool novelStillRecorded();
    void saveFailed();
    // What a chapter shows: its kind and what is stored of it.
    struct ShownChapter {
        ChapterKind kind = ChapterKind::Failed;
        QString content;
    };
    // Downloads the chapter; false when it failed (the failed row is stored and reported).
    bool download(ShownChapter* stored);
    // A picture chapter's pictures, each kept under pic/ as the type its first bytes say.
    bool downloadPictures(const QStringList& pictures, const QString& pageUrl,
                          const SiteHeaders& headers, ShownChapter* stored);
    void show(ShownChapter chapter);

    QString m_statusText;
    const ChapterJob m_job;
    std::shared_ptr<WindowSurface> m_surface;
    const ChapterRun m_run;
    std::atomic<ChapterOutcome> m_outcome{ChapterOutcome::Failed};
};

} // namespace zvrd
