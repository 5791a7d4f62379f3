/*
 * Pulls search results, novel details, chapter lists and chapter text out of site pages using a
 * site rule's patterns. Each extract function runs its unbudgeted worker inside withinBudget,
 * which turns an exhausted match budget into a RegexException. The parse functions fetch a page
 * first and then extract from it. Chapter lists and chapter text may span several pages:
 * directoryOverPages and chapterOverPages follow nextPageUrl through a caller-given fetch, keep
 * the addresses already read, and stop at fixed page and chapter caps. An optional ExtractionTrace
 * records, for each rule column, how many values matched and the first three.
 */
#include "rules/Extractors.h"

#include "rules/SiteSettings.h"

#include "net/SiteLimiter.h"
#include "net/WebFetch.h"
#include "rules/PatternNotation.h"

#include <QHash>
#include <QUrl>

namespace zvrd {
namespace {

// The page at url when its answer says 200; empty otherwise. One GET gives both.
QString pageIfOk(const QString& url, const SiteRule& rule) {
    // Any status but 200 gives an empty string, and a 200 with an empty body looks the same, so
    // callers treat empty as no page.
    const FetchedPage page = fetchPage(url, rule.charset, requestHeaders(rule));
    return page.status == 200 ? page.body : QString();
}

// A page as a browser gets it, redirects followed: its text when it finally answered 200, and
// the address that answered (the one its relative links belong to).
struct ReadPage {
    QString text;
    QString url;
};
ReadPage pageFollowing(const QString& url, const SiteRule& rule,
                       const QString& linkedFrom = QString()) {
    const FollowedPage page = fetchFollowing(url, linkedFrom, requestHeaders(rule));
    // The answering address is kept even on failure; only the text is empty.
    if (page.status != 200)
        return {QString(), page.url};
    return {decodeBody(page.body, rule.charset), page.url};
}

// Runs one extraction within the page's match budget; past it the page counts as no match and
// the caller learns why.
template <typename F> auto withinBudget(const SiteRule& rule, F&& extract) {
    // The budget object exists for the whole run of extract and is checked afterwards. When it ran
    // out, the result is discarded and the exception carries the site's name.
    MatchBudget budget;
    auto result = extract();
    if (budget.exhausted())
        throw RegexException(patternTooSlowText(rule.siteName));
    return result;
}

// The fixed picture-tag pattern: lower-case "<img" and "src", no DOTALL. The doubled quote of
// the bracket expressions stands as written.
const QString& imagePattern() {
    static const QString pattern =
        QStringLiteral("<img\\b[^<>]*?\\bsrc[\\s\\t\\r\\n]*=[\\s\\t\\r\\n]*[\"\"']?[\\s\\t\\r\\n]*"
                       "([^\\s\\t\\r\\n\"\"'<>]*\\.[a-z]*)[^<>]*?/?[\\s\\t\\r\\n]*>");
    return pattern;
}

// A capture as a trace shows it: one line, at most 80 characters.
QString shortened(const QString& value) {
    // Whitespace runs collapse to single spaces. A 100-character capture becomes 79 characters
    // plus an ellipsis, 80 in all.
    QString line = value.simplified();
    return line.size() > 80 ? line.left(79) + QChar(0x2026) : line;
}

void traceField(ExtractionTrace* trace, const QString& column, const QStringList& values) {
    if (!trace)
        return;
    // The recorded count is the full number of values, while only the first three are kept as
    // text.
    FieldCapture capture{column, static_cast<int>(values.size()), {}};
    for (qsizetype i = 0; i < values.size() && i < 3; ++i)
        capture.values.append(shortened(values[i]));
    trace->append(capture);
}

} // namespace

QString patternTooSlowText(const QString& siteName) {
    // Milliseconds are shown as whole seconds by integer division.
    return QStringLiteral("目标站「%1」的匹配规则过慢（单页超过 %2 秒），该页按无匹配处理。")
        .arg(siteName)
        .arg(MatchBudget::kPageMilliseconds / 1000);
}

static SearchResults extractSearchPageUnbudgeted(const QString& page, const QString& url,
                                                 const SiteRule& rule, ExtractionTrace* trace) {
    SearchResults data;
    QByteArray region;
    // Every field pattern runs only within the first match of the region pattern, as UTF-8 bytes;
    // no region means an empty result.
    const bool inRegion = firstMatchBytes(rule.searchResultRegion, PatternSubject(page), &region);
    traceField(trace, QStringLiteral("search_page_result_regional"),
               inRegion ? QStringList{QString::fromUtf8(region)} : QStringList());
    if (!inRegion)
        return data;
    const PatternSubject subject = PatternSubject::fromUtf8(std::move(region));
    auto stage = [&](const char* column, const QString& field, QStringList& into) {
        for (QString& value : allGroup1(field, subject))
            into.append(trimControl(value));
        traceField(trace, QLatin1String(column), into);
        return !into.isEmpty();
    };
    // Fields are matched in order and the first field with no match ends the work. Later fields
    // stay empty and untraced, and count is not set here.
    if (!stage("search_page_novel_name", rule.searchNovelName, data.names) ||
        !stage("search_page_novel_author", rule.searchNovelAuthor, data.authors) ||
        !stage("search_page_latest_chapter", rule.searchLatestChapter, data.latestChapters))
        return data;
    const UrlCombiner combiner(url);
    for (const QString& address : allGroup1(rule.searchInfoPageUrl, subject))
        data.infoPageUrls.append(combiner.combine(address));
    traceField(trace, QStringLiteral("search_page_info_page_url"), data.infoPageUrls);
    if (data.infoPageUrls.isEmpty())
        return data;
    const qsizetype n = data.names.size();
    // All four lists must have equal length. For example, 10 names, 10 authors and 9 latest
    // chapters drop the whole result, so no row pairs one novel's name with another's author.
    if (data.authors.size() == n && data.latestChapters.size() == n &&
        data.infoPageUrls.size() == n) {
        data.count = static_cast<int32_t>(n);
    } else {
        data = SearchResults();
    }
    return data;
}

SearchResults parseSearchPage(const QString& url, const SiteRule& rule) {
    // A failed fetch skips extraction entirely.
    const QString page = pageIfOk(url, rule);
    if (page.isEmpty())
        return SearchResults();
    return extractSearchPage(page, url, rule);
}

static NovelInfo extractInfoPageUnbudgeted(const QString& page, const QString& url,
                                           const SiteRule& rule, ExtractionTrace* trace) {
    NovelInfo info;
    info.infoPageUrl = url;
    const PatternSubject subject(page);
    auto field = [&](const char* column, const QString& pattern) {
        QString value = trimControl(firstMatch(pattern, subject));
        traceField(trace, QLatin1String(column),
                   value.isEmpty() ? QStringList() : QStringList{value});
        return value;
    };
    info.name = field("info_page_novel_name", rule.infoNovelName);
    info.author = field("info_page_novel_author", rule.infoNovelAuthor);
    info.latestChapter = field("info_page_latest_chapter", rule.infoLatestChapter);
    bool found = false;
    // found separates a match from no match. Only a match sets directoryPageUrl, resolved against
    // the address that answered.
    const QString directory = firstMatch(rule.infoDirectoryPageUrl, subject, &found);
    if (found)
        info.directoryPageUrl = combineUrl(url, directory);
    traceField(trace, QStringLiteral("info_page_directory_page_url"),
               info.directoryPageUrl.isEmpty() ? QStringList()
                                               : QStringList{info.directoryPageUrl});
    // matched needs all four fields; any one missing leaves the partial values in place with
    // matched false.
    info.matched = !info.name.isEmpty() && !info.author.isEmpty() &&
                   !info.latestChapter.isEmpty() && !info.directoryPageUrl.isEmpty();
    return info;
}

NovelInfo parseInfoPage(const QString& url, const SiteRule& rule) {
    const ReadPage page = pageFollowing(url, rule);
    // On a failed fetch the result carries only the address it was asked for.
    if (page.text.isEmpty()) {
        NovelInfo info;
        info.infoPageUrl = url;
        return info;
    }
    // The novel keeps the address it was found under; its links belong to the one that answered.
    NovelInfo info = extractInfoPage(page.text, page.url, rule);
    info.infoPageUrl = url;
    return info;
}

// Counts the "(.+?)" groups from the first "href", ignoring case, or from the start when there is
// none. In `<a href="(.+?)">(.+?)</a>` both follow href, so the count is 2 and the address comes
// first. In `(.+?)<a href="(.+?)">` only one follows, so the name comes first.
bool isAddressFirst(const QString& piece) {
    static const QString marker = QStringLiteral("(.+?)");
    const QString lower = piece.toLower();
    qsizetype from = lower.indexOf(QLatin1String("href"));
    if (from < 0)
        from = 0;
    int count = 0;
    for (qsizetype at = lower.indexOf(marker, from); at >= 0;
         at = lower.indexOf(marker, at + marker.size()))
        ++count;
    return count == 2;
}

static ChapterList extractDirectoryPageUnbudgeted(const QString& page, const QString& url,
                                                  const SiteRule& rule, ExtractionTrace* trace) {
    ChapterList data;
    QByteArray region;
    const bool inRegion = firstMatchBytes(rule.directoryRegion, PatternSubject(page), &region);
    traceField(trace, QStringLiteral("directory_page_regional"),
               inRegion ? QStringList{QString::fromUtf8(region)} : QStringList());
    if (!inRegion)
        return data;
    const PatternSubject subject = PatternSubject::fromUtf8(std::move(region));
    const UrlCombiner combiner(url);
    // The alternatives are tried in order; the first one with at least one match supplies every
    // chapter, and the rest are skipped.
    for (const QString& piece : splitAlternatives(rule.directoryChapterNameAndUrl)) {
        const bool addressFirst = isAddressFirst(piece);
        const auto add = [&](const QStringList& groups) {
            // Once kMostChapters names are held, further matches are dropped and cut is set.
            if (data.names.size() >= kMostChapters) {
                data.cut = true;
                return;
            }
            const QString& name = addressFirst ? groups[1] : groups[0];
            const QString& address = addressFirst ? groups[0] : groups[1];
            // Names are trimmed and truncated to kLongestChapterName characters; addresses are
            // resolved against the page's address.
            data.names.append(trimControl(name).left(kLongestChapterName));
            data.urls.append(combiner.combine(address));
        };
        if (forEachMatchOfPiece(piece, subject, 2, add) > 0)
            break;
    }
    data.count = static_cast<int32_t>(data.names.size());
    if (trace) {
        QStringList links;
        for (qsizetype i = 0; i < data.names.size() && i < 3; ++i)
            links.append(data.names[i] + QStringLiteral(" → ") + data.urls[i]);
        traceField(trace, QStringLiteral("directory_page_chapter_name_and_url"), links);
        // The trace shows up to three "name → address" lines, but its count is overwritten with
        // the full chapter count.
        trace->back().matches = data.count;
    }
    return data;
}

ChapterList directoryOverPages(const QString& firstPage, const QString& firstUrl,
                               const SiteRule& rule, const PageFetch& fetch,
                               ExtractionTrace* trace) {
    ChapterList list = extractDirectoryPage(firstPage, firstUrl, rule, trace);
    list.pageUrl = firstUrl;
    QString text = firstPage;
    QString at = firstUrl;
    QStringList read{firstUrl};
    // The first page counts as page 1. Following stops at kMostListPages, at an empty list, or
    // once the list is cut.
    for (int pages = 1; pages < kMostListPages && list.count > 0 && !list.cut; ++pages) {
        const QString next = nextPageUrl(rule.directoryNextPage, text, at, read);
        if (next.isEmpty())
            break;
        // at is the address that answered last; it is both the base for relative links and the
        // page the next request comes from.
        const FollowedPage page = fetch(next, at);
        text = page.status == 200 ? decodeBody(page.body, rule.charset) : QString();
        at = page.url;
        const ChapterList more =
            text.isEmpty() ? ChapterList() : extractDirectoryPage(text, at, rule);
        // One following page that cannot be fetched or yields no chapters makes the whole result
        // empty, not just shorter.
        if (more.count == 0)
            return ChapterList();
        // Both the requested and the answering address are recorded, so a redirect target is never
        // read twice.
        read << next << at;
        // For example, with 5 places left and 8 chapters on the page, 5 are appended and cut is
        // set.
        const qsizetype room = kMostChapters - list.names.size();
        list.cut = more.cut || more.names.size() > room;
        list.names += more.names.mid(0, room);
        list.urls += more.urls.mid(0, room);
        list.count = static_cast<int32_t>(list.names.size());
    }
    // Repeated links are removed only after all pages are merged, so duplicates across pages are
    // caught too.
    if (rule.distinctLinks)
        list = withoutRepeatedLinks(list);
    return list;
}

ChapterList parseDirectoryPage(const QString& url, const SiteRule& rule,
                               const QString& linkedFrom) {
    const ReadPage page = pageFollowing(url, rule, linkedFrom);
    if (page.text.isEmpty())
        return ChapterList();
    return directoryOverPages(page.text, page.url, rule,
                              [&rule](const QString& next, const QString& from) {
                                  return fetchFollowing(next, from, requestHeaders(rule));
                              });
}

QString nextPageUrl(const QString& pattern, const QString& page, const QString& pageUrl,
                    const QStringList& read) {
    // An empty pattern means the site has no following pages.
    if (pattern.isEmpty())
        return QString();
    bool found = false;
    const QString address = firstMatch(pattern, PatternSubject(page), &found);
    if (!found || address.trimmed().isEmpty())
        return QString();
    const QString next = combineUrl(pageUrl, address.trimmed());
    const QString scheme = QUrl(next).scheme().toLower();
    // Only http or https addresses on the same server as the current page, and not read before,
    // are followed. This stops loops and jumps to other sites.
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        ServerKey::of(next) != ServerKey::of(pageUrl) || read.contains(next))
        return QString();
    return next;
}

QString nextPagePatternProblem(const QString& pattern) {
    try {
        // Matching against an empty subject raises any error the pattern has without fetching a
        // page.
        firstMatch(pattern, PatternSubject(QString()));
    } catch (const RegexException& e) {
        return QStringLiteral("下一页规则无法使用：%1").arg(e.message());
    }
    return QString();
}

// Keeps the last occurrence of each address, in list order. For addresses a, b, a, the entries at
// indexes 1 and 2 survive, giving b then a.
ChapterList withoutRepeatedLinks(const ChapterList& list) {
    QHash<QString, qsizetype> last;
    for (qsizetype i = 0; i < list.urls.size(); ++i)
        last.insert(list.urls[i], i);
    ChapterList distinct;
    distinct.pageUrl = list.pageUrl;
    distinct.cut = list.cut;
    for (qsizetype i = 0; i < list.urls.size(); ++i) {
        if (last.value(list.urls[i]) != i)
            continue;
        distinct.names.append(list.names[i]);
        distinct.urls.append(list.urls[i]);
    }
    distinct.count = static_cast<int32_t>(distinct.urls.size());
    return distinct;
}

QString chapterOverPages(const QString& firstPage, const QString& firstUrl, const SiteRule& rule,
                         const PageFetch& fetch, int32_t* failedStatus) {
    // An empty first page returns at once and leaves *failedStatus unwritten.
    QString text = extractChapterContent(firstPage, rule);
    if (text.isEmpty())
        return text;
    QString page = firstPage;
    QString at = firstUrl;
    QStringList read{firstUrl};
    for (int pages = 1; pages < kMostChapterPages; ++pages) {
        const QString next = nextPageUrl(rule.chapterNextPage, page, at, read);
        if (next.isEmpty())
            break;
        const FollowedPage more = fetch(next, at);
        *failedStatus = more.status;
        if (more.status != 200)
            return QString();
        page = decodeBody(more.body, rule.charset);
        at = more.url;
        read << next << at;
        const QString part = extractChapterContent(page, rule);
        // A following page that yields no content empties the whole chapter; *failedStatus then
        // holds that page's 200.
        if (part.isEmpty())
            return QString();
        // Page parts are joined with kPageBreak between them.
        text += kPageBreak + part;
    }
    *failedStatus = 200;
    return text;
}

static QString extractChapterContentUnbudgeted(const QString& page, const SiteRule& rule,
                                               ExtractionTrace* trace) {
    bool found = false;
    const QString content = firstMatch(rule.chapterContent, PatternSubject(page), &found);
    traceField(trace, QStringLiteral("chapter_page_chapter_content"),
               found ? QStringList{content} : QStringList());
    if (!found)
        return QString();
    // The removal list applies to the matched content only, not to the whole page.
    return applyRemovalList(rule.replaceRule, content);
}

QString parseChapterContent(const SiteRule& rule, const QString& url, const QString& linkedFrom) {
    // The chapter is read as a browser would, with linkedFrom as the page it came from.
    const ReadPage page = pageFollowing(url, rule, linkedFrom);
    if (page.text.isEmpty())
        return QString();
    int32_t status = 0;
    return chapterOverPages(
        page.text, page.url, rule,
        [&rule](const QString& next, const QString& from) {
            return fetchFollowing(next, from, requestHeaders(rule));
        },
        &status);
}

QStringList imageUrls(const QString& text) {
    // Compiled once per thread and reused; matching runs over the UTF-8 bytes of the text.
    static thread_local const Regex re(imagePattern(), /*dotAll=*/false);
    const QByteArray utf8 = text.toUtf8();
    QStringList urls;
    QStringList groups;
    qsizetype start = 0;
    qsizetype end = 0;
    while (re.matchTrusted(utf8.constData(), utf8.size(), start, &groups, 2, nullptr, &end)) {
        urls.append(groups[1]);
        // A zero-length match would leave start in place and repeat forever, so it ends the scan.
        if (end <= start)
            break;
        start = end;
    }
    return urls;
}

SearchResults extractSearchPage(const QString& page, const QString& url, const SiteRule& rule,
                                ExtractionTrace* trace) {
    // trace may be null; then nothing is recorded.
    return withinBudget(rule, [&] { return extractSearchPageUnbudgeted(page, url, rule, trace); });
}

NovelInfo extractInfoPage(const QString& page, const QString& url, const SiteRule& rule,
                          ExtractionTrace* trace) {
    return withinBudget(rule, [&] { return extractInfoPageUnbudgeted(page, url, rule, trace); });
}

ChapterList extractDirectoryPage(const QString& page, const QString& url, const SiteRule& rule,
                                 ExtractionTrace* trace) {
    return withinBudget(rule,
                        [&] { return extractDirectoryPageUnbudgeted(page, url, rule, trace); });
}

QString extractChapterContent(const QString& page, const SiteRule& rule, ExtractionTrace* trace) {
    return withinBudget(rule, [&] { return extractChapterContentUnbudgeted(page, rule, trace); });
}

} // namespace zvrd
