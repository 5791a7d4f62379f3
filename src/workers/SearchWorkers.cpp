/*
 * Searches the selected sites for a novel by name and shows what each finds. SearchCoordinator
 * loads the rules, keeps the selected sites that have a search page, and starts one
 * SiteSearchWorker per site. The workers share one SearchState, holding the site total, the
 * finished count and the start tick under a lock. Each worker builds its address with
 * encodeSearchUrl, makes one request, and adds rows to the window surface. The coordinator then
 * joins them in order and turns their errors and failed statuses into the summary text.
 */
#include "workers/SearchWorkers.h"

#include "core/DataFolder.h"
#include "net/WebFetch.h"
#include "rules/RuleSet.h"
#include "rules/SiteSettings.h"

#include <vector>

namespace zvrd {
namespace {

// Each site's worker is started at least this many milliseconds after the previous one.
constexpr int kStartPauseMs = 50;

// Writes "%" and two uppercase hex digits, high nibble first; byte 0xE4 gives "%E4" (0xE picks
// 'E', 0x4 picks '4').
void appendPercentByte(QString& out, unsigned char byte) {
    static const char* hex = "0123456789ABCDEF";
    out += QLatin1Char('%');
    out += QLatin1Char(hex[byte >> 4]);
    out += QLatin1Char(hex[byte & 0x0F]);
}

// Percent-encodes text: characters with codes from 33 to `highest` stay unless listed in
// `escaped`; every other character (a surrogate pair counting as one) becomes its bytes in the
// site's charset, GBK or UTF-8.
QString percentEncode(const QString& text, char16_t highest, const QString& escaped, bool gbk) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        // Space (32) and control characters are always encoded, since the range starts at 33.
        if (u >= 33 && u <= highest && !escaped.contains(text[i])) {
            out += text[i];
            continue;
        }
        // A high surrogate followed by a low one is taken as one code point, so its bytes are
        // encoded together; a lone surrogate is taken alone.
        const qsizetype len =
            (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2
                                                                                               : 1;
        const QString character = text.mid(i, len);
        for (const char byte : gbk ? encodeGbk(character) : character.toUtf8())
            appendPercentByte(out, static_cast<unsigned char>(byte));
        // Steps over the low surrogate of a pair; the loop's ++i then moves past the whole
        // character.
        i += len - 1;
    }
    return out;
}

// The scheme is compared without case, the port as text, so "080" is not taken as port 80.
bool isDefaultPort(const QString& scheme, const QString& port) {
    const QString s = scheme.toLower();
    return (s == QLatin1String("http") && port == QLatin1String("80")) ||
           (s == QLatin1String("https") && port == QLatin1String("443")) ||
           (s == QLatin1String("ftp") && port == QLatin1String("21"));
}

} // namespace

QString encodeSearchUrl(const QString& address, const QString& charset) {
    // Any charset other than "gbk", in any case, means UTF-8.
    const bool gbk = charset.compare(QLatin1String("gbk"), Qt::CaseInsensitive) == 0;
    // 1. Backslashes become slashes up to the first "?" or "#", after the scheme's "://".
    QString url = address;
    qsizetype from = 0;
    // The first colon is taken as the scheme's end; the scheme's two slashes are skipped so that
    // they are left as they are.
    const qsizetype colon = url.indexOf(QLatin1Char(':'));
    if (colon >= 0) {
        from = colon + 1;
        const auto isSlash = [&](qsizetype i) {
            return i < url.size() && (url[i] == QLatin1Char('/') || url[i] == QLatin1Char('\\'));
        };
        if (isSlash(from) && isSlash(from + 1))
            from += 2;
    }
    // Only backslashes before the query or fragment become slashes; those after them are
    // percent-encoded later.
    for (qsizetype i = from; i < url.size(); ++i) {
        if (url[i] == QLatin1Char('?') || url[i] == QLatin1Char('#'))
            break;
        if (url[i] == QLatin1Char('\\'))
            url[i] = QLatin1Char('/');
    }

    // 2. Take it apart.
    const qsizetype sep = url.indexOf(QStringLiteral("://"));
    if (sep < 0)
        return QString();
    const QString scheme = url.left(sep);
    const QString rest = url.mid(sep + 3);
    // The query is everything after the first "?", a "#" included; the query's escaped set then
    // turns that "#" into "%23".
    const qsizetype question = rest.indexOf(QLatin1Char('?'));
    const QString query = question < 0 ? QString() : rest.mid(question + 1);
    const QString beforeQuery = question < 0 ? rest : rest.left(question);
    const qsizetype slash = beforeQuery.indexOf(QLatin1Char('/'));
    QString authority = slash < 0 ? beforeQuery : beforeQuery.left(slash);
    const QString afterAuthority = slash < 0 ? QString() : beforeQuery.mid(slash + 1);
    const qsizetype at = authority.indexOf(QLatin1Char('@'));
    // Only the part after the first "@" is kept as host and port.
    if (at >= 0)
        authority = authority.mid(at + 1); // user information is dropped
    const qsizetype portColon = authority.indexOf(QLatin1Char(':'));
    const QString host = portColon < 0 ? authority : authority.left(portColon);
    const QString port = portColon < 0 ? QString() : authority.mid(portColon + 1);
    if (host.isEmpty())
        return QString();
    // With no slash, lastSlash is -1, so the path is "/" and the document is all of it.
    // "s/find.php" gives path "/s/" and document "find.php".
    const qsizetype lastSlash = afterAuthority.lastIndexOf(QLatin1Char('/'));
    const QString path = QLatin1Char('/') + afterAuthority.left(lastSlash + 1);
    QString document = afterAuthority.mid(lastSlash + 1);
    const qsizetype hash = document.indexOf(QLatin1Char('#'));
    if (hash >= 0)
        document = document.left(hash); // the fragment is dropped

    // 3.-5. Encode and put together again.
    static const QString pathEscaped = QStringLiteral("*<>#%{}|\\^[]+\"`");
    static const QString queryEscaped = QStringLiteral("*<>#%{}|\\^[]\"`");
    QString result = scheme + QStringLiteral("://") + host;
    if (!port.isEmpty() && !isDefaultPort(scheme, port))
        result += QLatin1Char(':') + port;
    // In GBK a Chinese character of the name becomes two %XX groups, in UTF-8 three.
    result +=
        percentEncode(path, 127, pathEscaped, gbk) + percentEncode(document, 127, pathEscaped, gbk);
    if (!query.isEmpty())
        result += QLatin1Char('?') + percentEncode(query, 128, queryEscaped, gbk);
    return result;
}

// ---- coordinator ---------------------------------------------------------------------------

SearchCoordinator::SearchCoordinator(const QString& novelName,
                                     std::shared_ptr<WindowSurface> surface, Ownership ownership)
    : Task(ownership), m_novelName(novelName), m_surface(std::move(surface)) {}

void SearchCoordinator::run() {
    // The speed limits are applied here, on the coordinator's thread, before any site worker
    // starts.
    const SiteRuleList rules = loadSiteRules();
    applySpeedLimits();
    if (rules.isEmpty()) {
        m_statusText = QStringLiteral("从数据库中没有提取到采集规则，请检查 zvrd.db 文件！");
        m_surface->setStatusText(m_statusText);
        return;
    }
    SiteRuleList selected = selectRules(rules, readSelectionSetting());
    if (selected.isEmpty()) {
        m_statusText = QStringLiteral("您未选择目标站，请在目标站设置中进行选择！");
        m_surface->setStatusText(m_statusText);
        return;
    }
    // A site whose rule has no search page is read by its addresses only.
    selected.removeIf([](const SiteRule& rule) { return rule.searchUrlFormat.isEmpty(); });
    if (selected.isEmpty()) {
        m_statusText = QStringLiteral(
            "所选的目标站都没有搜索页，无法搜索；可以在搜索框中粘贴小说的网址打开它。");
        m_surface->setStatusText(m_statusText);
        return;
    }
    // Shared with every worker, so it outlives whichever of them ends last.
    auto state = std::make_shared<SearchState>();
    state->sitesTotal = static_cast<int32_t>(selected.size());
    state->sitesFinished = 0;
    state->startTick = tickCount();

    std::vector<std::unique_ptr<SiteSearchWorker>> workers;
    for (const SiteRule& rule : selected) {
        workers.push_back(std::make_unique<SiteSearchWorker>(m_novelName, rule, state, m_surface));
        workers.back()->start();
        sleepMs(kStartPauseMs);
    }
    QStringList silent;
    QStringList refusing;
    // Joined in selection order. A negative failed status counts as no answer, a positive one as
    // an HTTP status, zero as neither.
    for (auto& worker : workers) {
        worker->join();
        if (!worker->errorText().isEmpty())
            m_siteErrors << worker->errorText();
        if (worker->failedStatus() < 0)
            silent << QStringLiteral("「%1」").arg(worker->siteName());
        else if (worker->failedStatus() > 0)
            refusing << QStringLiteral("「%1」（HTTP %2）")
                            .arg(worker->siteName())
                            .arg(worker->failedStatus());
    }
    // Every worker has been joined by now, so destroying them here does not wait.
    workers.clear();

    // Unsigned subtraction gives the right span even if the tick count wrapped. The count of
    // results is read from the surface, so it covers the rows of every site.
    const uint32_t elapsed = tickCount() - state->startTick;
    m_statusText = QStringLiteral("搜索完成，共搜索到 %1 本小说，用时 %2 秒。")
                       .arg(m_surface->resultCount())
                       .arg(roundedSeconds(elapsed));
    // Nothing found on a site that did not answer is no "nothing found": said as it is.
    if (!silent.isEmpty())
        m_statusText += QStringLiteral("%1 个目标站没有应答：%2。")
                            .arg(silent.size())
                            .arg(silent.join(QStringLiteral("、")));
    if (!refusing.isEmpty())
        m_statusText += QStringLiteral("%1 个目标站出错：%2。")
                            .arg(refusing.size())
                            .arg(refusing.join(QStringLiteral("、")));
    m_surface->setStatusText(m_statusText);
}

void SearchCoordinator::reportError(const QString& text) {
    m_surface->setStatusText(errorStatusText(text));
}

// Filled by run(); empty before it has ended.
QStringList SearchCoordinator::siteErrors() const {
    return m_siteErrors;
}

// ---- one site ------------------------------------------------------------------------------

void SiteSearchWorker::reportError(const QString& text) {
    m_surface->setStatusText(errorStatusText(text));
}

// Held ownership lets the coordinator join the worker and read its results afterwards.
SiteSearchWorker::SiteSearchWorker(const QString& novelName, const SiteRule& rule,
                                   std::shared_ptr<SearchState> state,
                                   std::shared_ptr<WindowSurface> surface)
    : Task(Ownership::Held), m_novelName(novelName), m_rule(rule), m_state(std::move(state)),
      m_surface(std::move(surface)) {}

void SiteSearchWorker::report(const QString& text) {
    m_statusText = text;
    m_surface->setStatusText(m_statusText);
}

void SiteSearchWorker::run() {
    const QString site = m_rule.siteName;
    report(QStringLiteral("正在从目标站「%1」进行搜索……").arg(site));
    QString format = m_rule.searchUrlFormat;
    // Every "{KEY}" is replaced by the raw name; the copy keeps the rule's format as it was, and
    // the name is encoded only by encodeSearchUrl.
    const QString address =
        encodeSearchUrl(format.replace(QStringLiteral("{KEY}"), m_novelName), m_rule.charset);
    // A format that cannot be taken apart ends the worker with no row, no failed status, and no
    // count in the finished sites.
    if (address.isEmpty())
        return;
    // One GET, redirects not followed: its status tells a result list (200) from a jump to the
    // one novel found (302), and its body is the list.
    const FetchedPage page = fetchPage(address, m_rule.charset, requestHeaders(m_rule));
    const int32_t status = page.status;
    if (status == 200) {
        m_results = extractSearchPage(page.body, address, m_rule);
        for (int32_t i = 0; i < m_results.count; ++i) {
            m_surface->addResultRow(site, m_results.names[i], m_results.authors[i],
                                    m_results.latestChapters[i], m_results.infoPageUrls[i]);
        }
        // Held while the count goes up and the text is shown, so two workers never show the same
        // remaining figure out of order.
        std::lock_guard lock(m_state->lock);
        m_state->sitesFinished += 1;
        // Shown before the lock goes, so the remaining-sites figure never goes up.
        report(
            QStringLiteral(
                "目标站「%1」搜索完成，从该目标站共搜索到 %2 本小说。还有 %3 个目标站点正在搜索……")
                .arg(site, QString::number(m_results.count),
                     QString::number(m_state->sitesTotal - m_state->sitesFinished)));
    } else if (status == 302) {
        // A relative Location is resolved against the search address; as given it could never
        // be fetched.
        const QString location = combineUrl(address, locationOf(page.header));
        // Read outside the lock, since it makes a request of its own.
        const NovelInfo info = parseInfoPage(location, m_rule);
        std::lock_guard lock(m_state->lock);
        // Counted as finished even when the page does not match; then no row and no text are
        // shown.
        m_state->sitesFinished += 1;
        if (info.matched) {
            m_novel = info;
            m_surface->addResultRow(site, info.name, info.author, info.latestChapter,
                                    info.infoPageUrl);
            report(QStringLiteral("目标站「%1」搜索完成，从该目标站共搜索到 1 本小说。还有 %2 "
                                  "个目标站点正在搜索……")
                       .arg(site, QString::number(m_state->sitesTotal - m_state->sitesFinished)));
        }
    } else
        m_failedStatus = status; // no row, no text, not counted; named in the search's summary
}

} // namespace zvrd
