/*
 * Turns the library's rule tables into SiteRule values and answers questions about them.
 * loadSiteRules reads the main rule rows through the kRuleFields pointer table, then lays the
 * paging, header and check rows over the rules by id and adds each server's cookie. Rule scripts
 * pass through readScript, which caps their size. importRuleScript then hands the script to the
 * store and remaps the saved site selection to any ids the import moved. The shipped rules file is
 * installed only when its version stamp is above the one the library last received.
 */
#include "rules/RuleSet.h"

#include "core/DataFolder.h"
#include "core/IniFile.h"
#include "core/Settings.h"
#include "net/RequestHeaders.h"
#include "net/SiteLimiter.h"
#include "store/NovelLibrary.h"
#include "store/RequestCookies.h"
#include "store/Schema.h"
#include "store/SiteChecks.h"
#include "store/SiteRules.h"
#include "store/SpeedLimits.h"
#include "store/SqliteTable.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <array>

namespace zvrd {
namespace {

// Field pointers in the order of siteRuleColumns() after the id, so loading and the column list
// cannot drift apart.
using RuleField = QString SiteRule::*;
// Entry i pairs with column i + 1 of ruleColumnNames(), since column 0 is the id; ruleField and
// loadSiteRules both rely on these 20 pointers following the 21 names in the same order.
constexpr std::array<RuleField, 20> kRuleFields = {
    &SiteRule::siteName,
    &SiteRule::siteUrl,
    &SiteRule::charset,
    &SiteRule::searchUrlFormat,
    &SiteRule::searchResultRegion,
    &SiteRule::searchNovelName,
    &SiteRule::searchNovelAuthor,
    &SiteRule::searchLatestChapter,
    &SiteRule::searchInfoPageUrl,
    &SiteRule::infoNovelSort,
    &SiteRule::infoNovelName,
    &SiteRule::infoNovelAuthor,
    &SiteRule::infoNovelState,
    &SiteRule::infoNovelIntro,
    &SiteRule::infoLatestChapter,
    &SiteRule::infoDirectoryPageUrl,
    &SiteRule::directoryRegion,
    &SiteRule::directoryChapterNameAndUrl,
    &SiteRule::chapterContent,
    &SiteRule::replaceRule,
};

// Columns absent here, such as site_name, site_url and charset, are shown under their own name by
// ruleFieldLabel.
const char* const kFieldLabels[][2] = {
    {"search_page_url_format", "搜索地址"},
    {"search_page_result_regional", "搜索结果区域"},
    {"search_page_novel_name", "搜索结果书名"},
    {"search_page_novel_author", "搜索结果作者"},
    {"search_page_latest_chapter", "搜索结果最新章节"},
    {"search_page_info_page_url", "搜索结果信息页地址"},
    {"info_page_novel_sort", "信息页类别"},
    {"info_page_novel_name", "信息页书名"},
    {"info_page_novel_author", "信息页作者"},
    {"info_page_novel_state", "信息页状态"},
    {"info_page_novel_intro", "信息页简介"},
    {"info_page_latest_chapter", "信息页最新章节"},
    {"info_page_directory_page_url", "信息页目录地址"},
    {"directory_page_regional", "目录区域"},
    {"directory_page_chapter_name_and_url", "目录章节名和地址"},
    {"chapter_page_chapter_content", "章节正文"},
    {"replace_rule", "正文删除规则"},
    {"chapter_next_page", "章节下一页"},
    {"directory_next_page", "目录下一页"},
};

} // namespace

const QStringList& ruleColumnNames() {
    return siteRuleColumns();
}

QString ruleField(const SiteRule& rule, const QString& column) {
    if (column == QLatin1String("chapter_next_page"))
        return rule.chapterNextPage;
    if (column == QLatin1String("directory_next_page"))
        return rule.directoryNextPage;
    // Columns are located by position. Example: if "charset" stands at index 3, this reads
    // kRuleFields[2], charset; index 0 gives the id as text, and an unknown name (index -1) gives
    // an empty string.
    const qsizetype at = ruleColumnNames().indexOf(column);
    if (at == 0)
        return rule.id.text();
    return at < 0 ? QString() : rule.*(kRuleFields[static_cast<size_t>(at - 1)]);
}

QString ruleFieldLabel(const QString& column) {
    for (const auto& [name, label] : kFieldLabels) {
        if (column == QLatin1String(name))
            return QString::fromUtf8(label);
    }
    return column;
}

SiteRuleList loadSiteRules() {
    SiteRuleList rules;
    const QList<QStringList> rows = siteRuleRows();
    rules.reserve(rows.size());
    for (const QStringList& row : rows) {
        SiteRule rule;
        rule.id = RuleId::fromText(row.value(0));
        // A row shorter than 21 values leaves the remaining fields empty, since QStringList::value
        // gives an empty string past the end.
        for (size_t i = 0; i < kRuleFields.size(); ++i)
            rule.*(kRuleFields[i]) = row.value(static_cast<qsizetype>(i + 1));
        rules.append(rule);
    }
    // The per-site tables, each row onto the rule of its id.
    QHash<RuleId, SiteRule*> byId;
    // These pointers stay valid only while rules is not resized, so nothing may be appended to it
    // below; with two rules of one id, the later one receives the side rows.
    for (SiteRule& rule : rules)
        byId.insert(rule.id, &rule);
    // A side row whose id has no rule is skipped, because byId.value gives a null pointer; a rule
    // with no side row keeps SiteRule's defaults.
    for (const SitePagingRow& paging : sitePagingRows()) {
        if (SiteRule* rule = byId.value(paging.siteId)) {
            rule->chapterNextPage = paging.chapterNextPage;
            rule->directoryNextPage = paging.directoryNextPage;
            rule->distinctLinks = paging.distinctLinks;
        }
    }
    for (const SiteHeaderRow& headers : siteHeaderRows()) {
        if (SiteRule* rule = byId.value(headers.siteId)) {
            rule->userAgent = headers.userAgent;
            rule->referer = headers.referer;
            rule->refererFromLink = headers.refererFromLink;
            rule->extraHeaders = headers.extraHeaders;
        }
    }
    for (const SiteCheckRow& check : siteCheckRows()) {
        if (SiteRule* rule = byId.value(check.siteId)) {
            rule->checkKeyword = check.keyword;
            rule->checkInfoPageUrl = check.infoPageUrl;
        }
    }
    // Cookies are keyed by server, not by id: two rules whose siteUrl gives the same ServerKey
    // text receive the same cookie.
    const QHash<QString, QString> cookies = requestCookies();
    for (SiteRule& rule : rules)
        rule.cookie = cookies.value(ServerKey::of(rule.siteUrl).text());
    return rules;
}

namespace {

// A rule file takes about a kilobyte a site: one far larger is no rule file, and is refused
// before it keeps anyone waiting.
constexpr qint64 kMostRuleFileBytes = 16LL * 1024 * 1024;

QString readScript(const QString& fileName, bool* ok) {
    QFile file(fileName);
    *ok = file.open(QIODevice::ReadOnly);
    if (!*ok)
        return QString();
    // Reading one byte past the limit detects an oversized file without loading all of it: exactly
    // 16 MiB passes, one byte more throws. An unopenable file is reported through ok instead.
    const QByteArray bytes = file.read(kMostRuleFileBytes + 1);
    if (bytes.size() > kMostRuleFileBytes)
        throw SqliteException(QStringLiteral("规则文件 %1 超过 %2 MB，不是规则文件，未导入。")
                                  .arg(fileName)
                                  .arg(kMostRuleFileBytes / (1024 * 1024)));
    return QString::fromUtf8(bytes);
}

} // namespace

bool importRuleScript(const QString& fileName, const QString& base, int* imported) {
    bool ok = false;
    QString sql = readScript(fileName, &ok);
    if (!ok)
        return false;
    // With base left empty, every @BASE@ marker simply vanishes from the script.
    sql.replace(QStringLiteral("@BASE@"), base);
    prepareLibrary();
    const RuleFileResult result = importUserRuleScript(sql);
    if (imported)
        *imported = result.rows;
    // The selection keeps pointing at the sites it pointed at.
    if (!result.movedIds.isEmpty()) {
        // Each piece is remapped at most once because of the break: with moves 5→9 and 9→12, a
        // piece "5" becomes "9", not "12".
        QStringList pieces = readSelectionSetting().split(QLatin1Char(','));
        for (QString& piece : pieces) {
            for (const auto& [from, to] : result.movedIds) {
                if (piece == from) {
                    piece = to;
                    break;
                }
            }
        }
        settings().save(SettingKey::SelectedSites, pieces.join(QLatin1Char(',')));
    }
    return true;
}

QString shippedRulesFile(const QString& executableFolder) {
    QString folder = executableFolder;
    if (folder.isEmpty() && QCoreApplication::instance())
        folder = QCoreApplication::applicationDirPath();
    // Example: executable folder /opt/zvrd/bin gives /opt/zvrd/share/zvrd/site_rules.sql.
    return QDir::cleanPath(folder + QStringLiteral("/../share/zvrd/site_rules.sql"));
}

int shippedRulesVersion(const QString& script) {
    // The first stamp wins. Example: "-- shipped-rules-version: 7" gives 7; digits too many for an
    // int make toInt give 0, as with no stamp.
    static const QRegularExpression stamp(QStringLiteral("shipped-rules-version:\\s*(\\d+)"));
    const QRegularExpressionMatch match = stamp.match(script);
    return match.hasMatch() ? match.captured(1).toInt() : 0;
}

int installedRulesVersion() {
    return installedShippedVersion();
}

ShippedRulesOutcome installShippedRules(const QString& fileName) {
    ShippedRulesOutcome outcome;
    bool ok = false;
    const QString sql = readScript(fileName, &ok);
    const int version = shippedRulesVersion(sql);
    // An unreadable file yields empty text and so version 0; an equal version is refused too, so
    // installing 3 over an installed 3 does nothing.
    if (!ok || version <= 0 || version <= installedRulesVersion())
        return outcome;
    outcome.keptSites = installShippedRuleScript(sql, version).keptSites;
    outcome.installed = true;
    return outcome;
}

bool shippedRulesPending(const QString& fileName) {
    bool ok = false;
    const int version = shippedRulesVersion(readScript(fileName, &ok));
    // The same test as installShippedRules, with nothing written.
    return ok && version > installedRulesVersion();
}

QString keptRulesNotice(const QStringList& sites) {
    if (sites.isEmpty())
        return QString();
    return QStringLiteral("新版站点规则未覆盖你修改过的规则：%1。")
        .arg(sites.join(QStringLiteral("、")));
}

SiteRule findRuleByAddress(const SiteRuleList& rules, const QString& address) {
    // Every rule's siteUrl is reduced to its server and compared with sameSite, so the first rule
    // of that server wins.
    if (!isWebAddressText(address))
        return SiteRule();
    const ServerKey wanted = ServerKey::of(address);
    for (const SiteRule& rule : rules) {
        if (ServerKey::of(rule.siteUrl).sameSite(wanted))
            return rule;
    }
    return SiteRule();
}

SiteRule findRuleBySiteName(const SiteRuleList& rules, const QString& name) {
    for (const SiteRule& rule : rules) {
        if (rule.siteName == name)
            return rule;
    }
    return SiteRule();
}

QString readSelectionSetting() {
    return settings().value(SettingKey::SelectedSites);
}

SiteRuleList selectRules(const SiteRuleList& rules, const QString& selection) {
    const QStringList pieces = selection.split(QLatin1Char(','));
    SiteRuleList selected;
    // Looping over rules outside keeps load order and lists each rule once: selection "3,1,3" over
    // ids 1, 2, 3 gives rules 1 and 3. Empty pieces, as from "" or "1,,2", match nothing.
    for (const SiteRule& rule : rules) {
        for (const QString& piece : pieces) {
            if (!piece.isEmpty() && piece == rule.id.text()) {
                selected.append(rule);
                break;
            }
        }
    }
    return selected;
}

QString fileExtension(const QString& text) {
    const qsizetype dot = text.lastIndexOf(QLatin1Char('.'));
    // Examples: "a.b.txt" gives "txt", "README" gives "README", "name." gives an empty string.
    return dot < 0 ? text : text.mid(dot + 1);
}

} // namespace zvrd
