/*
 * Finds the same novel on the reader's other sites and moves the novel, with its reading place, to
 * one of them. findOtherSources runs a search into a HeadlessSurface whose row callback keeps the
 * first matching row of each site. It then reads every kept site's information page and chapter
 * list, one thread per site, drops the candidates without chapters and sorts the rest.
 * switchSource records the chosen candidate as a novel, stores its chapter list when it has none
 * yet, and maps the last chapter read into that list. placeText turns the way the place was
 * carried into the status text.
 */
#include "workers/SourceSwitch.h"

#include "rules/Extractors.h"
#include "rules/PatternNotation.h"
#include "rules/RuleSet.h"
#include "store/NovelLibrary.h"
#include "store/NovelSwitch.h"
#include "workers/HeadlessSurface.h"
#include "workers/SearchWorkers.h"

#include <QElapsedTimer>
#include <QHash>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace zvrd {

QList<SourceCandidate> findOtherSources(NovelId novelId, const QString& siteName,
                                        const QString& novelName, const QString& author) {
    // Started before the search, so answerMs is the time until that site's first matching row
    // arrived.
    QElapsedTimer timer;
    timer.start();
    // Guards found and infoUrls, because surface operations may be called from any thread.
    std::mutex lock;
    QList<SourceCandidate> found;
    QHash<QString, QString> infoUrls; // the first result of each site
    const QString key = novelNameKey(novelName);
    // The callback captures locals by reference; the search is joined before any of them is read
    // below.
    auto surface = std::make_shared<HeadlessSurface>(
        [&](const QString& site, const QString& name, const QString& rowAuthor,
            const QString& latest, const QString& url) {
            std::lock_guard guard(lock);
            // Rows from the reader's own site, rows whose name key differs, and any later row from
            // a site already kept are dropped, so each site contributes at most its first matching
            // row.
            if (site == siteName || novelNameKey(name) != key || infoUrls.contains(site))
                return;
            infoUrls.insert(site, url);
            SourceCandidate candidate;
            candidate.siteName = site;
            candidate.info.name = name;
            candidate.info.author = rowAuthor;
            candidate.info.latestChapter = latest;
            candidate.info.infoPageUrl = url;
            candidate.answerMs = static_cast<int>(timer.elapsed());
            found.append(candidate);
        });
    SearchCoordinator search(novelName, surface, Task::Ownership::Held);
    search.start();
    search.join();

    // Each site's information page and list, the sites side by side.
    const SiteRuleList rules = loadSiteRules();
    {
        // The jthreads join when this block ends, so every candidate is filled in before the
        // filter below. Each thread writes only its own candidate, so found must not grow or
        // shrink while they run.
        std::vector<std::jthread> readers;
        for (SourceCandidate& candidate : found) {
            readers.emplace_back([&candidate, &rules] {
                const SiteRule rule = findRuleBySiteName(rules, candidate.siteName);
                try {
                    const NovelInfo info = parseInfoPage(candidate.info.infoPageUrl, rule);
                    // An information page that does not match leaves the candidate without a
                    // fetched list.
                    if (!info.matched)
                        return;
                    candidate.info = info;
                    candidate.list =
                        parseDirectoryPage(info.directoryPageUrl, rule, info.infoPageUrl);
                } catch (const RegexException&) {
                    candidate.list = ChapterList(); // a rule that fails offers nothing
                }
            });
        }
    }
    found.removeIf([](const SourceCandidate& c) { return c.list.count == 0; });
    const QString ownAuthor = authorKey(author);
    for (SourceCandidate& candidate : found)
        candidate.sameAuthor = authorKey(candidate.info.author) == ownAuthor;
    // Example: A (same author, 100 chapters, 900 ms), B (same author, 100 chapters, 400 ms) and C
    // (other author, 500 chapters) sort as B, A, C. A full tie keeps search order.
    std::stable_sort(found.begin(), found.end(),
                     [](const SourceCandidate& a, const SourceCandidate& b) {
                         if (a.sameAuthor != b.sameAuthor)
                             return a.sameAuthor;
                         if (a.list.count != b.list.count)
                             return a.list.count > b.list.count;
                         return a.answerMs < b.answerMs;
                     });
    // Only a same-author best candidate with more chapters than the novel holds is remembered.
    // With 120 chapters held and 130 offered, 130 is recorded for that site.
    if (!found.isEmpty() && found.first().sameAuthor &&
        found.first().list.count > chapterCount(novelId))
        recordOtherSource(novelId, found.first().siteName, found.first().list.count);
    return found;
}

namespace {

QString placeText(CarriedPlace::How how, const QString& oldName, const QString& newName,
                  const QString& site) {
    // Title and Number share one text. Nothing falls through to the text that asks the reader to
    // pick from the table of contents.
    switch (how) {
    case CarriedPlace::How::Title:
    case CarriedPlace::How::Number:
        return QStringLiteral("已换到「%1」，阅读位置：%2。").arg(site, newName);
    case CarriedPlace::How::Following:
        return QStringLiteral("已换到「%1」：那里没有「%2」，阅读位置定在其后的「%3」。")
            .arg(site, oldName, newName);
    case CarriedPlace::How::Clamped:
        return QStringLiteral(
                   "已换到「%1」：那里的目录还没有「%2」，阅读位置定在它的最后一章「%3」。")
            .arg(site, oldName, newName);
    case CarriedPlace::How::Nothing:
        break;
    }
    return QStringLiteral("已换到「%1」，但没有找到「%2」对应的章节，请从目录中选择。")
        .arg(site, oldName);
}

} // namespace

// An invalid id, or the very novel being left, returns with chapterIndex -1 and an empty
// statusText.
SwitchOutcome switchSource(NovelId fromNovelId, const SourceCandidate& to) {
    SwitchOutcome outcome;
    const NovelInfo& info = to.info;
    addRecentRead(to.siteName, info.name, info.author, info.latestChapter, info.infoPageUrl);
    outcome.novelId = recentReadId(to.siteName, info.name);
    if (!outcome.novelId.isValid() || outcome.novelId == fromNovelId)
        return outcome;
    ChapterList newList = loadChapterList(outcome.novelId);
    // A chapter list already stored for that novel is kept as it is. Only a novel with no chapters
    // gets the candidate's list, with the list's page address, or else the information page's
    // directory address.
    if (newList.count == 0) {
        addChapterList(outcome.novelId, to.list);
        setDirectoryPageUrl(outcome.novelId,
                            to.list.pageUrl.isEmpty() ? info.directoryPageUrl : to.list.pageUrl);
        newList = loadChapterList(outcome.novelId);
    }
    const ChapterList oldList = loadChapterList(fromNovelId);
    const int32_t oldIndex = lastReadChapter(fromNovelId);
    // QList::value gives an empty string when oldIndex is -1 or past the end.
    const QString oldName = oldList.names.value(oldIndex);
    // Back where the reader came from, with nothing read since: the very place left there.
    const SwitchRecord back = switchRecord(outcome.novelId);
    // Example: the reader left A at index 40 for B, where the place was carried to 38. Switching
    // back from B while still at 38 restores 40 instead of mapping by names. The bound check
    // covers an A list that has since become shorter.
    if (back.movedTo == fromNovelId && back.toIndex == oldIndex && back.fromIndex >= 0 &&
        back.fromIndex < newList.count) {
        outcome.chapterIndex = back.fromIndex;
        outcome.how = CarriedPlace::How::Title;
    } else if (oldIndex >= 0) {
        const CarriedPlace place = PlaceCarrier(oldList.names, newList.names).carry(oldIndex);
        outcome.chapterIndex = place.index;
        outcome.how = place.how;
    }
    // Without a place, the novel is only recorded as opened.
    if (outcome.chapterIndex >= 0)
        recordReading(outcome.novelId, outcome.chapterIndex);
    else
        recordOpening(outcome.novelId);
    recordSwitch(fromNovelId, outcome.novelId, oldIndex, outcome.chapterIndex);
    outcome.statusText = oldIndex < 0
                             ? QStringLiteral("已换到「%1」。").arg(to.siteName)
                             : placeText(outcome.how, oldName,
                                         newList.names.value(outcome.chapterIndex), to.siteName);
    return outcome;
}

} // namespace zvrd
