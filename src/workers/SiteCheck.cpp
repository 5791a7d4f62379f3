/*
 * Checks each site rule along the chain a reader follows: search, the information page of the
 * first hit, the chapter list, then the first and last chapter. A Chain keeps one CheckStepResult
 * per step and times each from begin to end. skipRest pads the list with skipped steps up to
 * kCheckStepCount. A RegexException thrown from any extractor unwinds to runChain, which turns it
 * into a RuleError on the step under way. checkSites runs one SiteCheckWorker per rule, and
 * checkAndKeep stores each uncancelled result and reads back when each step was last ok;
 * tryChapterList and tryChapter reuse the step functions for the rule editor and store nothing.
 */
#include "workers/SiteCheck.h"

#include "rules/SiteSettings.h"

#include "core/Cancellation.h"
#include "core/ChapterMatch.h"
#include "net/WebFetch.h"
#include "rules/Extractors.h"
#include "rules/PatternNotation.h"
#include "workers/SearchWorkers.h"
#include "workers/Task.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QUrl>

#include <mutex>

namespace zvrd {
namespace {

// A chapter with fewer characters of text than this is next to empty.
constexpr int kShortestChapter = 50;
// An anti-bot page says next to nothing of its own.
constexpr int kMostAntiBotText = 500;

// The text a reader would see: scripts, styles, tags and white space gone.
QString visibleText(const QString& page) {
    // Removes, in one pass, script and style blocks with their content (the backreference closes
    // the same tag), comments, every other tag, the &nbsp; entity and every run of white space. It
    // is static, so it is compiled once. DotMatchesEverything lets a block span lines, and the
    // lazy .*? stops at the first closing tag.
    static const QRegularExpression hidden(
        QStringLiteral("<(script|style)\\b.*?</\\1\\s*>|<!--.*?-->|<[^>]*>|&nbsp;|\\s+"),
        QRegularExpression::DotMatchesEverythingOption | QRegularExpression::CaseInsensitiveOption);
    // remove() changes the string in place, so it works on a copy of the const page.
    QString text = page;
    return text.remove(hidden);
}

// The domain a host belongs to: its last two labels (an address or a one-label name whole).
bool isElsewhere(const QString& asked, const QString& answered) {
    return !answered.isEmpty() && ServerKey::of(asked).domain() != ServerKey::of(answered).domain();
}

// simplified() collapses white space to single spaces. A line over 160 characters is cut to 159
// plus an ellipsis, so at most 160 characters are shown.
QString firstBytes(const QString& page) {
    const QString line = page.simplified();
    return line.size() > 160 ? line.left(159) + QChar(0x2026) : line;
}

// Formats the stored seconds in local time, to the minute.
QString dateText(int64_t seconds) {
    return QDateTime::fromSecsSinceEpoch(seconds).toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// One site's chain, step by step.
class Chain {
public:
    // Holds the rule by reference, so the rule must outlive the chain.
    Chain(const SiteRule& rule, bool verbose) : m_rule(rule), m_verbose(verbose) {}

    // Each step starts as Ok with an empty trace and a restarted timer. The returned reference
    // points into m_steps, so callers drop it before the next begin, since an append may move the
    // list's storage.
    CheckStepResult& begin(CheckStep step) {
        m_steps.append(CheckStepResult{});
        m_steps.back().step = step;
        m_steps.back().outcome = CheckOutcome::Ok;
        m_trace.clear();
        m_timer.start();
        return m_steps.back();
    }
    // What the step's fields captured, also when a pattern of it failed on the way.
    ExtractionTrace& trace() { return m_trace; }
    // The time counts from begin, so it includes the fetch as well as the extraction.
    void end(CheckStepResult& step) { step.elapsedMs = static_cast<int>(m_timer.elapsed()); }
    // The step kind comes from the current count. Example: with Search and Info done, it adds
    // Directory, FirstChapter and LastChapter as Skipped; their elapsedMs stays 0 because end is
    // not called.
    void skipRest(const QString& reason) {
        while (m_steps.size() < kCheckStepCount) {
            CheckStepResult& step = begin(static_cast<CheckStep>(m_steps.size()));
            step.outcome = CheckOutcome::Skipped;
            step.reason = reason;
        }
    }
    QList<CheckStepResult> steps() const { return m_steps; }

    // Detail lines are written only for a verbose check. A redirect line appears only when the
    // landed address differs, and a first-bytes line only when there is a body.
    void noteFetch(CheckStepResult& step, const QString& url, const QString& landed, int status,
                   const QString& page) {
        if (!m_verbose)
            return;
        step.detail << QStringLiteral("地址 ") + url;
        if (!landed.isEmpty() && landed != url)
            step.detail << QStringLiteral("跳转到 ") + landed;
        step.detail << (status < 0 ? QStringLiteral("没有应答")
                                   : QStringLiteral("状态 %1").arg(status));
        if (!page.isEmpty())
            step.detail << QStringLiteral("开头 ") + firstBytes(page);
    }
    // For each captured field, writes one count line, then each captured value indented under it.
    void noteTrace(CheckStepResult& step, const ExtractionTrace& trace) {
        if (!m_verbose)
            return;
        for (const FieldCapture& capture : trace) {
            step.detail << QStringLiteral("%1：%2 处").arg(capture.column).arg(capture.matches);
            for (const QString& value : capture.values)
                step.detail << QStringLiteral("  → ") + value;
        }
    }

    // Why a page that answered did not give what the rule looks for.
    void explainMiss(CheckStepResult& step, const QString& asked, const QString& landed,
                     const QString& page, const ExtractionTrace& trace) {
        // The order decides the outcome: an anti-bot page first, then a landing on another domain,
        // then the first field that matched nothing. Only when every field matched something is it
        // a count mismatch. Example: name 10, author 10, url 9 lists all three counts and names
        // the last captured column.
        if (looksLikeAntiBotPage(page)) {
            step.outcome = CheckOutcome::AntiBot;
            step.reason = QStringLiteral("目标站返回了人机验证或脚本跳转页面");
            return;
        }
        if (isElsewhere(asked, landed)) {
            step.outcome = CheckOutcome::Elsewhere;
            step.reason = QStringLiteral("跳转到了其他网站：%1").arg(landed);
            return;
        }
        step.outcome = CheckOutcome::Unmatched;
        for (const FieldCapture& capture : trace) {
            if (capture.matches == 0) {
                step.field = capture.column;
                step.reason = QStringLiteral("规则 %1 没有匹配到内容").arg(capture.column);
                return;
            }
        }
        step.reason = QStringLiteral("规则各项匹配到的数目不一致：");
        QStringList counts;
        for (const FieldCapture& capture : trace)
            counts << QStringLiteral("%1 %2 处").arg(capture.column).arg(capture.matches);
        step.reason += counts.join(QStringLiteral("，"));
        if (!trace.isEmpty())
            step.field = trace.back().column;
    }

    // Whether a page fetched for a step answered; if not, the step says why. Only no answer at
    // all is a site that cannot be reached: a site that answers with an error refuses this kind
    // of page (a Referer it misses, a path it blocks), and the step that asked for it fails. The
    // status decides before the page's look: a removed book's "back to the home page in 3 s"
    // is a missing page, not an anti-bot one.
    bool answered(CheckStepResult& step, const QString& asked, const FollowedPage& page,
                  const QString& text) {
        noteFetch(step, asked, page.url, page.status, text);
        if (page.status == 200)
            return true;
        // HttpStatus is the default; only no answer, an anti-bot page and a redirect to another
        // domain change it.
        step.outcome = CheckOutcome::HttpStatus;
        if (page.status < 0) {
            step.outcome = CheckOutcome::NoAnswer;
            step.reason = QStringLiteral("目标站没有应答或超时");
        } else if (page.status == 404 || page.status == 410) {
            step.reason = QStringLiteral("页面不存在（HTTP %1）").arg(page.status);
        } else if (looksLikeAntiBotPage(text)) {
            step.outcome = CheckOutcome::AntiBot;
            step.reason = QStringLiteral("目标站返回了人机验证页面（HTTP %1）").arg(page.status);
        } else if (isElsewhere(asked, page.url)) {
            step.outcome = CheckOutcome::Elsewhere;
            step.reason = QStringLiteral("跳转到了其他网站：%1").arg(page.url);
        } else if (page.status >= 500) {
            step.reason = QStringLiteral("目标站出错（HTTP %1）").arg(page.status);
        } else {
            step.reason = QStringLiteral("目标站回答 HTTP %1").arg(page.status);
        }
        return false;
    }

    // A pattern of the step's that does not compile, or runs too long: the step fails naming
    // the field, with the engine's own words after it; what the fields captured before stays
    // in the detail, and the step's time counts the fetch.
    QList<CheckStepResult> ruleFailed(const RegexException& error) {
        // The exception came in the middle of a step, so the last entry is the step under way; it
        // is ended here so its time counts the fetch.
        CheckStepResult& step = m_steps.back();
        end(step);
        noteTrace(step, m_trace);
        step.outcome = CheckOutcome::RuleError;
        step.reason = error.message();
        // Runs each non-empty pattern of the step against an empty subject to find which one does
        // not compile; the first that throws names the field. A pattern that is only slow on the
        // real page throws nothing here, so the field stays empty and the reason is the engine's
        // message.
        for (const QString& column : stepColumns(step.step)) {
            const QString pattern = ruleField(m_rule, column);
            if (pattern.isEmpty())
                continue;
            try {
                firstMatch(pattern, PatternSubject(QString()));
            } catch (const RegexException& e) {
                step.field = column;
                step.reason = QStringLiteral("「%1」（%2）的正则表达式无法使用：%3")
                                  .arg(ruleFieldLabel(column), column, e.message());
                break;
            }
        }
        if (m_verbose && !step.field.isEmpty())
            step.detail << QStringLiteral("%1：无法使用").arg(step.field);
        skipRest(QStringLiteral("规则出错，无从检查"));
        return m_steps;
    }

    const SiteRule& rule() const { return m_rule; }

private:
    // The columns whose patterns a step uses.
    static QStringList stepColumns(CheckStep step) {
        // Both chapter steps use the same columns.
        switch (step) {
        case CheckStep::Search:
            return {QStringLiteral("search_page_result_regional"),
                    QStringLiteral("search_page_novel_name"),
                    QStringLiteral("search_page_novel_author"),
                    QStringLiteral("search_page_latest_chapter"),
                    QStringLiteral("search_page_info_page_url")};
        case CheckStep::Info:
            return {QStringLiteral("info_page_novel_sort"),
                    QStringLiteral("info_page_novel_name"),
                    QStringLiteral("info_page_novel_author"),
                    QStringLiteral("info_page_novel_state"),
                    QStringLiteral("info_page_novel_intro"),
                    QStringLiteral("info_page_latest_chapter"),
                    QStringLiteral("info_page_directory_page_url")};
        case CheckStep::Directory:
            return {QStringLiteral("directory_page_regional"),
                    QStringLiteral("directory_page_chapter_name_and_url"),
                    QStringLiteral("directory_next_page")};
        case CheckStep::FirstChapter:
        case CheckStep::LastChapter:
            return {QStringLiteral("chapter_page_chapter_content"), QStringLiteral("replace_rule"),
                    QStringLiteral("chapter_next_page")};
        }
        // Reached only for a value outside the enum; no column is blamed then.
        return {};
    }

    const SiteRule& m_rule;
    bool m_verbose;
    QList<CheckStepResult> m_steps;
    ExtractionTrace m_trace;
    QElapsedTimer m_timer;
};

// The search step; the information page of its first hit, or empty.
QString searchStep(Chain& chain, const QString& keyword, QString* searchUrl) {
    const SiteRule& rule = chain.rule();
    CheckStepResult& step = chain.begin(CheckStep::Search);
    if (rule.searchUrlFormat.isEmpty()) {
        step.outcome = CheckOutcome::Skipped;
        step.reason = QStringLiteral("规则没有搜索");
        chain.end(step);
        return QString();
    }
    // replace() works in place on this copy. The address with the keyword is then encoded in the
    // rule's charset.
    QString format = rule.searchUrlFormat;
    const QString address =
        encodeSearchUrl(format.replace(QStringLiteral("{KEY}"), keyword), rule.charset);
    *searchUrl = address;
    const FetchedPage page = fetchPage(address, rule.charset, requestHeaders(rule));
    QString infoUrl;
    // A 302 is handled here from its Location header. Any other redirect status goes through
    // answered and fails as HttpStatus.
    if (page.status == 302) {
        // The site jumped to the one novel it found, as the search follows it.
        const QString location = combineUrl(address, locationOf(page.header));
        // No body is passed, so the detail has no first-bytes line for a jump.
        chain.noteFetch(step, address, location, page.status, QString());
        if (isElsewhere(address, location)) {
            step.outcome = CheckOutcome::Elsewhere;
            step.reason = QStringLiteral("跳转到了其他网站：%1").arg(location);
        } else {
            infoUrl = location;
            step.reason = QStringLiteral("目标站直接跳到唯一的结果");
        }
    } else if (FollowedPage answer{page.status, address, {}};
               chain.answered(step, address, answer, page.body)) {
        ExtractionTrace& trace = chain.trace();
        const SearchResults results = extractSearchPage(page.body, address, rule, &trace);
        chain.noteTrace(step, trace);
        if (results.count > 0) {
            infoUrl = results.infoPageUrls.first();
            step.reason = QStringLiteral("搜索「%1」得到 %2 个结果，第一个：%3")
                              .arg(keyword)
                              .arg(results.count)
                              .arg(results.names.first());
        } else {
            chain.explainMiss(step, address, address, page.body, trace);
            // Only an Unmatched reason gets the keyword in front; anti-bot and elsewhere reasons
            // stand as they are.
            if (step.outcome == CheckOutcome::Unmatched)
                step.reason = QStringLiteral("搜索「%1」：%2").arg(keyword, step.reason);
        }
    }
    chain.end(step);
    return infoUrl;
}

// The information step; the novel found (matched false when the step failed).
NovelInfo infoStep(Chain& chain, const QString& infoUrl, const QString& linkedFrom) {
    const SiteRule& rule = chain.rule();
    CheckStepResult& step = chain.begin(CheckStep::Info);
    // linkedFrom, the page the address was found on, goes to fetchFollowing with the rule's
    // headers.
    const FollowedPage page = fetchFollowing(infoUrl, linkedFrom, requestHeaders(rule));
    const QString text = decodeBody(page.body, rule.charset);
    NovelInfo info;
    if (chain.answered(step, infoUrl, page, text)) {
        ExtractionTrace& trace = chain.trace();
        // Extraction resolves links against the landed url, while infoPageUrl keeps the asked one;
        // directoryStep passes it on as the list page's linkedFrom.
        info = extractInfoPage(text, page.url, rule, &trace);
        info.infoPageUrl = infoUrl;
        chain.noteTrace(step, trace);
        if (info.matched)
            step.reason = QStringLiteral("《%1》%2，最新章节：%3")
                              .arg(info.name, info.author, info.latestChapter);
        else
            chain.explainMiss(step, infoUrl, page.url, text, trace);
    }
    chain.end(step);
    return info;
}

ChapterList directoryStep(Chain& chain, const NovelInfo& info) {
    const SiteRule& rule = chain.rule();
    CheckStepResult& step = chain.begin(CheckStep::Directory);
    const QString& url = info.directoryPageUrl;
    const FollowedPage page = fetchFollowing(url, info.infoPageUrl, requestHeaders(rule));
    const QString text = decodeBody(page.body, rule.charset);
    ChapterList list;
    if (chain.answered(step, url, page, text)) {
        ExtractionTrace& trace = chain.trace();
        // Counts the list pages read: 1 for the first, plus one for each next page the lambda
        // fetches. The lambda captures by reference, so it is used only during this call.
        int pages = 1;
        list = directoryOverPages(
            text, page.url, rule,
            [&pages, &rule](const QString& next, const QString& from) {
                ++pages;
                return fetchFollowing(next, from, requestHeaders(rule));
            },
            &trace);
        chain.noteTrace(step, trace);
        // When the latest chapter title yields no number (0 or less), the short-list test is
        // skipped.
        const int latest = chapterNumber(info.latestChapter);
        // An empty list whose last capture still matched something is blamed on
        // directory_next_page, and pages tells which page came up empty.
        if (list.count == 0 && !trace.isEmpty() && trace.back().matches > 0) {
            step.outcome = CheckOutcome::Unmatched;
            step.field = QStringLiteral("directory_next_page");
            step.reason = QStringLiteral("目录的第 %1 页没有读到章节").arg(pages);
        } else if (list.count == 0) {
            chain.explainMiss(step, url, page.url, text, trace);
        } else if (latest > 0 && list.count < latest / 2) {
            step.outcome = CheckOutcome::ShortList;
            step.reason = QStringLiteral("目录只有 %1 章，最新章节却是「%2」")
                              .arg(list.count)
                              .arg(info.latestChapter);
        } else {
            step.reason = pages > 1 ? QStringLiteral("%1 章（%2 页）").arg(list.count).arg(pages)
                                    : QStringLiteral("%1 章").arg(list.count);
        }
    }
    chain.end(step);
    return list;
}

bool chapterStep(Chain& chain, CheckStep which, const QString& name, const QString& url,
                 const QString& linkedFrom, QString* chapter = nullptr) {
    const SiteRule& rule = chain.rule();
    CheckStepResult& step = chain.begin(which);
    const FollowedPage page = fetchFollowing(url, linkedFrom, requestHeaders(rule));
    const QString text = decodeBody(page.body, rule.charset);
    if (chain.answered(step, url, page, text)) {
        // Starts at 200; any other value after chapterOverPages is read as a next page that
        // failed, with that status.
        int32_t failedStatus = 200;
        const QString content = chapterOverPages(
            text, page.url, rule,
            [&rule](const QString& next, const QString& from) {
                return fetchFollowing(next, from, requestHeaders(rule));
            },
            &failedStatus);
        // Only the try-out asks for the text.
        if (chapter)
            *chapter = content;
        ExtractionTrace& trace = chain.trace();
        // The trace is filled by a separate extraction on the first page. In a normal check that
        // happens only when the content is empty, which explainMiss needs. In a verbose check the
        // detail already holds the fetch lines, so the captures are always shown.
        if (content.isEmpty() || !step.detail.isEmpty())
            extractChapterContent(text, rule, &trace);
        chain.noteTrace(step, trace);
        // Counted after visibleText, so tags and white space do not count as characters.
        const qsizetype characters = visibleText(content).size();
        if (content.isEmpty() && failedStatus != 200 && !trace.isEmpty() && trace[0].matches > 0) {
            step.outcome = CheckOutcome::HttpStatus;
            step.field = QStringLiteral("chapter_next_page");
            step.reason =
                QStringLiteral("「%1」的下一页读取失败（HTTP %2）").arg(name).arg(failedStatus);
        } else if (content.isEmpty()) {
            chain.explainMiss(step, url, page.url, text, trace);
        } else if (characters < kShortestChapter && imageUrls(content).isEmpty()) {
            step.outcome = CheckOutcome::ShortText;
            step.reason = QStringLiteral("「%1」的正文只有 %2 个字").arg(name).arg(characters);
        } else {
            step.reason = QStringLiteral("「%1」%2 个字").arg(name).arg(characters);
        }
    }
    chain.end(step);
    // Only Ok counts as success; a skipped or failed step returns false.
    return step.outcome == CheckOutcome::Ok;
}

QList<CheckStepResult> runChain(const SiteRule& rule, const QString& keyword, bool verbose) {
    Chain chain(rule, verbose);
    // Cancellation is checked only between steps, so a step under way runs to its end.
    const auto stopped = [] { return stopRequested(); };
    const QString stoppedText = QStringLiteral("检查已停止");
    try {
        QString searchUrl;
        QString infoUrl = searchStep(chain, keyword, &searchUrl);
        // The rule's own information page stands in when the search gave nothing. searchUrl is
        // cleared, so that page is fetched without a linking page.
        if (infoUrl.isEmpty() && !rule.checkInfoPageUrl.isEmpty()) {
            // The rest of the chain still tells whether reading works.
            infoUrl = rule.checkInfoPageUrl;
            searchUrl.clear();
        }
        if (infoUrl.isEmpty()) {
            chain.skipRest(QStringLiteral("搜索没有结果，无从检查"));
            QList<CheckStepResult> steps = chain.steps();
            // With no search format and no information page to fall back on, the first step turns
            // from Skipped into NotCheckable.
            if (rule.searchUrlFormat.isEmpty()) {
                steps[0].outcome = CheckOutcome::NotCheckable;
                steps[0].reason = QStringLiteral("规则没有搜索，也没有检查用的信息页");
            }
            return steps;
        }
        if (stopped()) {
            chain.skipRest(stoppedText);
            return chain.steps();
        }
        const NovelInfo info = infoStep(chain, infoUrl, searchUrl);
        // Checked again for the reason, so a stop that came during the step reads as stopped, not
        // as a broken page.
        if (!info.matched || stopped()) {
            chain.skipRest(stopped() ? stoppedText : QStringLiteral("信息页不通，无从检查"));
            return chain.steps();
        }
        const ChapterList list = directoryStep(chain, info);
        if (list.count == 0 || stopped()) {
            chain.skipRest(stopped() ? stoppedText : QStringLiteral("目录不通，无从检查"));
            return chain.steps();
        }
        const QString& listUrl = list.pageUrl;
        // Both chapters are fetched as linked from the list page. A list of one chapter fetches
        // the same chapter twice.
        chapterStep(chain, CheckStep::FirstChapter, list.names.first(), list.urls.first(), listUrl);
        if (stopped()) {
            chain.skipRest(stoppedText);
            return chain.steps();
        }
        chapterStep(chain, CheckStep::LastChapter, list.names.last(), list.urls.last(), listUrl);
    } catch (const RegexException& e) {
        return chain.ruleFailed(e);
    }
    return chain.steps();
}

// The steps a try-out went through, without those it never came to.
QList<CheckStepResult> triedSteps(const QList<CheckStepResult>& steps) {
    // Keeps only steps whose outcome is not Skipped, so the try-out shows only what it reached.
    QList<CheckStepResult> tried;
    for (const CheckStepResult& step : steps) {
        if (step.outcome != CheckOutcome::Skipped)
            tried.append(step);
    }
    return tried;
}

} // namespace

// The address is first read as an information page. When that matches nothing or names no list,
// the address itself is read as the list, with no linking page. A separate chain keeps the list's
// steps apart, and the information step is put in front only when it matched, so a failed
// information attempt is not shown. The inner catch handles a list pattern error, the outer one an
// information pattern error.
TryOut tryChapterList(const SiteRule& rule, const QString& address) {
    TryOut out;
    Chain info(rule, true);
    try {
        // An information page is followed to its list, as reading does.
        NovelInfo novel = infoStep(info, address, QString());
        if (!novel.matched || novel.directoryPageUrl.isEmpty()) {
            novel = NovelInfo();
            novel.directoryPageUrl = address;
        }
        Chain list(rule, true);
        try {
            out.list = directoryStep(list, novel);
            out.steps = triedSteps(list.steps());
        } catch (const RegexException& e) {
            out.steps = triedSteps(list.ruleFailed(e));
        }
        if (novel.matched)
            out.steps.prepend(info.steps().first());
    } catch (const RegexException& e) {
        out.steps = triedSteps(info.ruleFailed(e));
    }
    return out;
}

TryOut tryChapter(const SiteRule& rule, const QString& address) {
    TryOut out;
    Chain chain(rule, true);
    try {
        // The address serves as the chapter's name as well as its url, with no linking page.
        chapterStep(chain, CheckStep::FirstChapter, address, address, QString(), &out.chapter);
        out.steps = triedSteps(chain.steps());
    } catch (const RegexException& e) {
        out.steps = triedSteps(chain.ruleFailed(e));
    }
    return out;
}

QString defaultCheckKeyword() {
    return QStringLiteral("凡人修仙传");
}

QString checkStepName(CheckStep step) {
    switch (step) {
    case CheckStep::Search:
        return QStringLiteral("搜索");
    case CheckStep::Info:
        return QStringLiteral("信息页");
    case CheckStep::Directory:
        return QStringLiteral("目录");
    case CheckStep::FirstChapter:
        return QStringLiteral("第一章");
    case CheckStep::LastChapter:
        return QStringLiteral("最后一章");
    }
    return QString();
}

// Steps that are ok (Skipped included) and steps never ok before (lastOkAt 0) keep their plain
// reason.
QString stepReasonText(const CheckStepResult& step) {
    if (step.ok() || step.lastOkAt <= 0)
        return step.reason;
    return QStringLiteral("%1（上次正常：%2，之后有变）").arg(step.reason, dateText(step.lastOkAt));
}

bool looksLikeAntiBotPage(const QString& page) {
    // Matches a script whose text, before any further tag, assigns location or location.href or
    // calls location.replace or location.assign, or a meta refresh. Both patterns are static and
    // ignore case.
    static const QRegularExpression redirect(
        QStringLiteral("<script\\b[^>]*>[^<]*\\blocation(\\.href)?\\s*=|"
                       "<script\\b[^>]*>[^<]*\\blocation\\.(replace|assign)\\s*\\(|"
                       "<meta[^>]+http-equiv\\s*=\\s*[\"']?refresh"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression challenge(
        QStringLiteral("captcha|geetest|turnstile|cf-chl|challenge-form|人机验证|安全验证|"
                       "验证码|滑动验证|请完成验证"),
        QRegularExpression::CaseInsensitiveOption);
    // A page needs one of the markers and also less than 500 characters of visible text. Example:
    // a full chapter page that merely mentions a captcha is not an anti-bot page.
    if (!redirect.match(page).hasMatch() && !challenge.match(page).hasMatch())
        return false;
    return visibleText(page).size() < kMostAntiBotText;
}

// Skipped steps count as ok, and a result with no steps is ok.
bool SiteCheckResult::ok() const {
    for (const CheckStepResult& step : steps) {
        if (!step.ok())
            return false;
    }
    return true;
}

// Only the first failing step decides. No answer, anti-bot and not-checkable outcomes name
// themselves; any other failure is named by its step, and both chapter steps fall to the default.
QString SiteCheckResult::status() const {
    for (const CheckStepResult& step : steps) {
        if (step.ok())
            continue;
        switch (step.outcome) {
        case CheckOutcome::NoAnswer:
            return QStringLiteral("无法连接");
        case CheckOutcome::AntiBot:
            return QStringLiteral("人机验证");
        case CheckOutcome::NotCheckable:
            return QStringLiteral("未能检查");
        default:
            break;
        }
        switch (step.step) {
        case CheckStep::Search:
            return QStringLiteral("搜索失效");
        case CheckStep::Info:
            return QStringLiteral("信息页失效");
        case CheckStep::Directory:
            return QStringLiteral("目录失效");
        default:
            return QStringLiteral("正文失效");
        }
    }
    return QStringLiteral("正常");
}

// Gives the first failing step's name, then its reason with the last-ok date added.
QString SiteCheckResult::reason() const {
    for (const CheckStepResult& step : steps) {
        if (!step.ok())
            return checkStepName(step.step) + QStringLiteral("：") + stepReasonText(step);
    }
    return QString();
}

// Goes through checkSites with one rule, so a single check gets the same speed limits, storage and
// error throw; value(0) is a default result only if the list comes back empty.
SiteCheckResult checkSite(const SiteRule& rule, const QString& keyword, bool verbose) {
    return checkSites({rule}, keyword, verbose).value(0);
}

namespace {

SiteCheckResult checkAndKeep(const SiteRule& rule, const QString& keyword, bool verbose) {
    SiteCheckResult result;
    result.siteId = rule.id;
    result.siteName = rule.siteName;
    result.checkedAt = QDateTime::currentSecsSinceEpoch();
    QElapsedTimer timer;
    timer.start();
    // An explicit keyword comes first, then the rule's own check word, then the default.
    const QString word = !keyword.isEmpty()             ? keyword
                         : !rule.checkKeyword.isEmpty() ? rule.checkKeyword
                                                        : defaultCheckKeyword();
    result.steps = runChain(rule, word, verbose);
    result.elapsedMs = static_cast<int>(timer.elapsed());
    // A stopped check is returned without being stored, and its steps keep lastOkAt 0.
    if (stopRequested())
        return result; // a check cut short is not the site's state
    StoredCheck kept;
    for (const CheckStepResult& step : result.steps)
        kept.append({static_cast<int>(step.step), static_cast<int>(step.outcome), step.reason,
                     step.field, step.elapsedMs, result.checkedAt, 0});
    // Each step is stored with the check time and lastOkAt 0. The rows handed back supply each
    // step's lastOkAt by step index, range-checked, and outcome 0 (Ok) clears it.
    kept = recordCheck(rule.id, rule.siteUrl, kept);
    for (const StoredCheckStep& row : kept) {
        if (row.step >= 0 && row.step < result.steps.size())
            result.steps[row.step].lastOkAt = row.outcome == 0 ? 0 : row.lastOkAt;
    }
    return result;
}

// m_done and m_doneLock refer to checkSites' locals; this holds because checkSites joins every
// worker before it returns.
class SiteCheckWorker : public Task {
public:
    SiteCheckWorker(const SiteRule& rule, const QString& keyword, bool verbose,
                    const CheckDone& done, std::mutex& doneLock)
        : Task(Ownership::Held), m_rule(rule), m_keyword(keyword), m_verbose(verbose), m_done(done),
          m_doneLock(doneLock) {}
    // Written by run on the worker's thread and read by checkSites after join.
    SiteCheckResult result;

protected:
    void run() override {
        result = checkAndKeep(m_rule, m_keyword, m_verbose);
        if (m_done) {
            // The shared lock makes the done calls from every site thread come one at a time.
            std::lock_guard lock(m_doneLock);
            m_done(result);
        }
    }

private:
    SiteRule m_rule;
    QString m_keyword;
    bool m_verbose;
    const CheckDone& m_done;
    std::mutex& m_doneLock;
};

} // namespace

QList<SiteCheckResult> checkSites(const SiteRuleList& rules, const QString& keyword, bool verbose,
                                  const CheckDone& done) {
    // Speed limits are applied before any worker starts.
    applySpeedLimits();
    std::mutex doneLock;
    std::vector<std::unique_ptr<SiteCheckWorker>> workers;
    // All at once: each site's limiter already spaces what goes to one server, and a start
    // spacing here would only add to the slowest site's time.
    for (const SiteRule& rule : rules) {
        workers.push_back(
            std::make_unique<SiteCheckWorker>(rule, keyword, verbose, done, doneLock));
        workers.back()->start();
    }
    QList<SiteCheckResult> results;
    QString error;
    // Joining in the order of rules keeps the results in that order. Only the first error, in rule
    // order, is kept, and it is thrown after every worker has joined.
    for (auto& worker : workers) {
        worker->join();
        if (error.isEmpty())
            error = worker->errorText();
        results.append(worker->result);
    }
    if (!error.isEmpty())
        throw std::runtime_error(error.toStdString());
    return results;
}

QHash<RuleId, SiteCheckResult> lastChecks(const SiteRuleList& rules) {
    // The urls map is what storedChecks looks rows up by; names only label the results, and an id
    // not in rules gets an empty name.
    QHash<RuleId, QString> urls;
    QHash<RuleId, QString> names;
    for (const SiteRule& rule : rules) {
        urls.insert(rule.id, rule.siteUrl);
        names.insert(rule.id, rule.siteName);
    }
    QHash<RuleId, SiteCheckResult> checks;
    const QHash<RuleId, StoredCheck> stored = storedChecks(urls);
    for (auto it = stored.begin(); it != stored.end(); ++it) {
        SiteCheckResult result;
        result.siteId = it.key();
        result.siteName = names.value(it.key());
        for (const StoredCheckStep& row : it.value()) {
            CheckStepResult step;
            // The clamp keeps a stored step number inside the enum's range.
            step.step = static_cast<CheckStep>(std::clamp(row.step, 0, kCheckStepCount - 1));
            step.outcome = static_cast<CheckOutcome>(row.outcome);
            step.reason = row.reason;
            step.field = row.field;
            step.elapsedMs = row.elapsedMs;
            step.lastOkAt = row.outcome == 0 ? 0 : row.lastOkAt;
            // The site's check time is the latest row's, and its time is the sum of its steps'
            // times.
            result.checkedAt = std::max(result.checkedAt, row.checkedAt);
            result.elapsedMs += row.elapsedMs;
            result.steps.append(step);
        }
        checks.insert(result.siteId, result);
    }
    return checks;
}

} // namespace zvrd
