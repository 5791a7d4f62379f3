#include "workers/ChapterWorker.h"

#include "rules/SiteSettings.h"

#include "core/Cancellation.h"
#include "core/DataFolder.h"
#include "core/PictureType.h"
#include "net/SiteLimiter.h"
#include "net/WebFetch.h"
#include "pages/PageRenderer.h"
#include "rules/Extractors.h"
#include "store/NovelLibrary.h"
#include "workers/ChapterListRefresh.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace zvrd {
namespace {

std::atomic<int> gFirstRetryPauseMs{1000};
std::atomic<int> gSecondRetryPauseMs{3000};

bool isRefusal(int32_t status) {
    return status == 429 || status == 503;
}

// Runs attempt until it succeeds or its status is not worth another try, at most three times;
// with site, not once the site has stopped answering, nor once the task is cancelled (then
// *deferred is set: the chapter is left as it was, for the next opening). A refusal that may be
// deferred is not tried again here: the bulk download asks again when the site allows.
template <typename F>
auto withRetries(SiteAnswers* site, bool* deferred, bool deferRefusals, F&& attempt) {
    auto leaveForLater = [&] { return stopRequested() || (site && site->givenUp()); };
    if (leaveForLater()) {
        *deferred = true;
        return decltype(attempt()){};
    }
    auto result = attempt();
    for (int next = 0;; ++next) {
        if (stopRequested()) { // cut short: says nothing of the site
            *deferred = true;
            break;
        }
        if (site)
            site->note(result.status != -1);
        if (next == 2 || result.status == 200 || !worthRetrying(result.status) ||
            (deferRefusals && isRefusal(result.status)))
            break;
        sleepMs(next == 0 ? gFirstRetryPauseMs.load() : gSecondRetryPauseMs.load());
        if (leaveForLater()) {
            *deferred = true;
            break;
        }
        result = attempt();
    }
    return result;
}

} // namespace

ChapterWorker::ChapterWorker(ChapterJob job, std::shared_ptr<WindowSurface> surface,
                             Ownership ownership, ChapterRun how)
    : Task(ownership), m_job(std::move(job)), m_surface(std::move(surface)), m_run(std::move(how)) {
}

void ChapterWorker::setRetryPauses(int firstMs, int secondMs) {
    gFirstRetryPauseMs = firstMs;
    gSecondRetryPauseMs = secondMs;
}

void ChapterWorker::report(const QString& text) {
    m_statusText = text;
    m_surface->setStatusText(m_statusText);
}

bool ChapterWorker::novelStillRecorded() {
    if (m_outcome == ChapterOutcome::Removed)
        return false;
    if (isRecordedNovel(m_job.chapter.novel))
        return true;
    m_outcome = ChapterOutcome::Removed;
    return false;
}

void ChapterWorker::saveFailed() {
    if (!novelStillRecorded())
        return;
    std::lock_guard lock(appMutex());
    saveChapter(m_job.chapter.novel, m_job.chapter.index, ChapterKind::Failed, 0, QString());
}

void ChapterWorker::reportError(const QString& text) {
    // A chapter not stored yet is stored as failed where the database still takes it.
    if (m_outcome == ChapterOutcome::Failed) {
        try {
            saveFailed();
        } catch (...) {
            // A full disk or a read-only folder: nothing more can be stored.
        }
    }
    report(errorStatusText(text));
}

bool ChapterWorker::download(ShownChapter* stored) {
    QString listUrl = m_job.listUrl; // the page that links to the chapter
    if (listUrl.isEmpty()) {
        std::lock_guard lock(appMutex());
        listUrl = directoryPageUrl(m_job.chapter.novel);
    }
    const SiteRule* rule = m_job.rule.get();
    if (!rule) {
        report(QStringLiteral("无法从小说章节页提取章节内容，任务已中止！"));
        saveFailed();
        return false;
    }
    const SiteHeaders headers = requestHeaders(*rule);
    // A reader who clicked a chapter learns why it does not come at once.
    if (const auto paused = SiteLimiter::of(m_job.chapterUrl)->pausedFor();
        m_job.display && paused >= std::chrono::seconds(1))
        report(QStringLiteral("目标站要求等待 %1 秒，之后打开「%2」……")
                   .arg(std::chrono::ceil<std::chrono::seconds>(paused).count())
                   .arg(m_job.chapterName));
    bool deferred = false;
    const FollowedPage page =
        withRetries(m_run.answers.get(), &deferred, m_run.deferral.refused,
                    [&] { return fetchFollowing(m_job.chapterUrl, listUrl, headers); });
    if (deferred) {
        m_outcome = ChapterOutcome::Deferred;
        return false;
    }
    if (m_run.deferral.refused && isRefusal(page.status)) {
        m_outcome = ChapterOutcome::Refused;
        return false;
    }
    // A chapter over several pages is whole or nothing; its later pages are asked for like the
    // first (tried again, or left for later when the site refuses).
    int32_t laterStatus = 200;
    const QString content =
        page.status == 200
            ? chapterOverPages(
                  decodeBody(page.body, rule->charset), page.url, *rule,
                  [&](const QString& url, const QString& linkedFrom) {
                      return withRetries(m_run.answers.get(), &deferred, m_run.deferral.refused,
                                         [&] { return fetchFollowing(url, linkedFrom, headers); });
                  },
                  &laterStatus)
            : QString();
    if (deferred) {
        m_outcome = ChapterOutcome::Deferred;
        return false;
    }
    if (m_run.deferral.refused && isRefusal(laterStatus)) {
        m_outcome = ChapterOutcome::Refused;
        return false;
    }
    if (!content.isEmpty() && m_run.answers) {
        m_run.answers->noteMatched();
    } else if (page.status == 200 && m_run.deferral.emptyPage && m_run.answers &&
               m_run.answers->anyMatched()) {
        // Its neighbours held chapters: most likely the site refused this one in its own way.
        SiteLimiter::of(page.url)->pushedBack();
        m_outcome = ChapterOutcome::Unmatched;
        return false;
    }
    if (content.isEmpty()) {
        saveFailed();
        // A page that never came is no rule that failed: offline, the reader is told so.
        const int32_t status = page.status != 200 ? page.status : laterStatus;
        if (status < 0)
            report(QStringLiteral(
                       "无法连接目标站（没有应答或超时），章节「%1」未能下载，请检查网络后重试。")
                       .arg(m_job.chapterName));
        else
            report(QStringLiteral("提取小说章节页正文失败，章节名称：%1， 目标页面：%2")
                       .arg(m_job.chapterName, m_job.chapterUrl));
        return false;
    }
    if (!novelStillRecorded())
        return false;
    const QStringList pictures = imageUrls(content);
    if (pictures.isEmpty()) {
        std::lock_guard lock(appMutex());
        saveChapter(m_job.chapter.novel, m_job.chapter.index, ChapterKind::Text, 1, content);
        *stored = {ChapterKind::Text, content};
    } else if (!downloadPictures(pictures, page.url, headers, stored)) {
        return false;
    }
    report(QStringLiteral("成功下载一个章节：「%1」").arg(m_job.chapterName));
    return true;
}

bool ChapterWorker::downloadPictures(const QStringList& pictures, const QString& pageUrl,
                                     const SiteHeaders& headers, ShownChapter* shown) {
    // A page of thousands of pictures is no chapter: neither their number nor their bytes may
    // grow without end.
    if (pictures.size() > kMostPicturesPerChapter) {
        saveFailed();
        report(QStringLiteral("章节「%1」有 %2 张图片，超过每章 %3 张的上限，未保存。")
                   .arg(m_job.chapterName)
                   .arg(pictures.size())
                   .arg(kMostPicturesPerChapter));
        return false;
    }
    const QString picFolder = m_job.bookDir + QStringLiteral("pic/");
    QDir().mkpath(picFolder);
    int64_t budget = kMostPictureBytesPerChapter;
    QStringList stored;
    for (int n = 0; n < pictures.size(); ++n) {
        // Relative to the page that answered, as a browser resolves them.
        const QString resolved = combineUrl(pageUrl, pictures[n]);
        const QString part =
            picFolder + QStringLiteral("%1_%2.part").arg(m_job.chapter.index).arg(n);
        report(QStringLiteral("正在下载图片章节： %1").arg(resolved));
        bool deferred = false;
        const DownloadResult picture =
            withRetries(m_run.answers.get(), &deferred, m_run.deferral.refused, [&] {
                const DownloadResult r =
                    downloadFileChecked(resolved, part, budget, pageUrl, headers);
                // A written file counts as an answer of 200 for the retry rule.
                return r.written ? DownloadResult{true, 200, false} : r;
            });
        if (deferred || (m_run.deferral.refused && isRefusal(picture.status))) {
            QFile::remove(part); // a transfer cut short leaves nothing half written
            m_outcome = deferred ? ChapterOutcome::Deferred : ChapterOutcome::Refused;
            return false;
        }
        if (picture.tooLarge) {
            saveFailed();
            report(QStringLiteral("章节「%1」的图片超过每章 %2 MB 的上限，未保存。")
                       .arg(m_job.chapterName)
                       .arg(kMostPictureBytesPerChapter / (1024 * 1024)));
            return false;
        }
        if (!picture.written) {
            saveFailed();
            report(
                QStringLiteral("图片章节下载失败，章节地址： %1，请重试！").arg(m_job.chapterUrl));
            return false;
        }
        // Kept only as what its first bytes say it is, under that type's name: a page or a
        // script sent as a picture never lands where the reading page could load it.
        const PictureType type = pictureTypeOfFile(part);
        if (type == PictureType::None) {
            QFile::remove(part);
            saveFailed();
            report(QStringLiteral("章节「%1」的图片不是图片（%2），未保存。")
                       .arg(m_job.chapterName, resolved));
            return false;
        }
        const QString name = QStringLiteral("pic/%1_%2.%3")
                                 .arg(m_job.chapter.index)
                                 .arg(n)
                                 .arg(pictureExtension(type));
        budget -= QFileInfo(part).size();
        QFile::remove(m_job.bookDir + name);
        if (!QFile::rename(part, m_job.bookDir + name)) {
            QFile::remove(part);
            saveFailed();
            report(QStringLiteral("无法保存图片：%1").arg(m_job.bookDir + name));
            return false;
        }
        stored.append(name);
    }
    if (!novelStillRecorded())
        return false;
    const QString joined = stored.join(QLatin1Char('|'));
    std::lock_guard lock(appMutex());
    saveChapter(m_job.chapter.novel, m_job.chapter.index, ChapterKind::Picture, 1, joined);
    *shown = {ChapterKind::Picture, joined};
    return true;
}

void ChapterWorker::run() {
    // The bulk download learns of every end, also of one by an error.
    struct Done {
        ChapterWorker* worker;
        ~Done() {
            if (worker->m_run.done)
                worker->m_run.done(worker->m_job.chapter.index, worker->m_outcome);
        }
    } done{this};
    m_outcome = ChapterOutcome::Failed;
    bool downloaded = false;
    {
        std::lock_guard lock(appMutex());
        downloaded = isChapterDownloaded(m_job.chapter.novel, m_job.chapter.index);
    }
    ShownChapter chapter;
    if (downloaded) {
        m_outcome = ChapterOutcome::AlreadyStored;
    } else {
        // An error on the way is reported, and stored as failed, by reportError.
        if (!download(&chapter) || m_outcome == ChapterOutcome::Removed)
            return;
        m_outcome = ChapterOutcome::Stored;
    }
    if (m_job.display)
        show(chapter);
}

void ChapterWorker::show(ShownChapter chapter) {
    {
        std::lock_guard lock(appMutex());
        const StoredChapter stored = storedChapter(m_job.chapter.novel, m_job.chapter.index);
        if (stored.found)
            chapter = {stored.kind, stored.content};
    }
    const int32_t count = chapterCount(m_job.chapter.novel);
    // The chapter read last opens where the reader left it.
    const int32_t startAt = lastReadChapter(m_job.chapter.novel) == m_job.chapter.index
                                ? readingPlace(m_job.chapter.novel, m_job.chapter.index)
                                : 0;
    const QString page = renderContentPage(m_job.chapter.novel, m_job.chapter.index, count,
                                           m_job.bookDir, m_job.novelName, m_job.chapterName,
                                           chapter.kind, chapter.content, startAt);
    const QString file = m_job.bookDir + QStringLiteral("content_page.htm");
    if (!writePage(page, m_job.bookDir, QStringLiteral("content_page.htm"))) {
        report(QStringLiteral("无法向本地磁盘写入小说目录页面，任务中止！。"));
        m_surface->showResultList();
        return;
    }
    report(QStringLiteral("当前章节： 「%1」").arg(m_job.chapterName));
    m_surface->navigatePageView(file);
    recordReading(m_job.chapter.novel, m_job.chapter.index);
    // The table of contents the reader goes back to marks this chapter as the last one read.
    if (m_job.rule)
        redrawDirectoryPage(m_job.chapter.novel, *m_job.rule);
}

} // namespace zvrd
