// rules: one site rule, the row of site_rule that describes a site entirely as data.
#pragma once

#include "core/Identity.h"
#include "net/RequestHeaders.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace zvrd {

// One site described entirely as data: its id and 20 text fields, each from the column of
// site_rule named beside it, the site's paging from site_page_rule and its request headers from
// site_request_header.
struct SiteRule {
    RuleId id;                          // id
    QString siteName;                   // site_name
    QString siteUrl;                    // site_url
    QString charset;                    // charset
    QString searchUrlFormat;            // search_page_url_format
    QString searchResultRegion;         // search_page_result_regional
    QString searchNovelName;            // search_page_novel_name
    QString searchNovelAuthor;          // search_page_novel_author
    QString searchLatestChapter;        // search_page_latest_chapter
    QString searchInfoPageUrl;          // search_page_info_page_url
    QString infoNovelSort;              // info_page_novel_sort
    QString infoNovelName;              // info_page_novel_name
    QString infoNovelAuthor;            // info_page_novel_author
    QString infoNovelState;             // info_page_novel_state
    QString infoNovelIntro;             // info_page_novel_intro
    QString infoLatestChapter;          // info_page_latest_chapter
    QString infoDirectoryPageUrl;       // info_page_directory_page_url
    QString directoryRegion;            // directory_page_regional
    QString directoryChapterNameAndUrl; // directory_page_chapter_name_and_url
    QString chapterContent;             // chapter_page_chapter_content
    QString replaceRule;                // replace_rule
    // From site_page_rule, when the site has a row there: the next page of a chapter and of a
    // chapter list (group 1 its address), and whether a repeated address keeps only its last
    // place in the list.
    QString chapterNextPage;
    QString directoryNextPage;
    bool distinctLinks = false;
    // From site_request_header: what the site is sent with each request (empty: the program's
    // own User-Agent, no Referer, nothing more).
    QString userAgent;
    QString referer;
    bool refererFromLink = false;
    QString extraHeaders;
    // From request_cookie: the reader's own cookie for the server of siteUrl; never part of a
    // rule file.
    QString cookie;
    // From site_check: the word the health check searches for (empty: a common title), and the
    // information page it starts from when the rule has no search.
    QString checkKeyword;
    QString checkInfoPageUrl;

    friend bool operator==(const SiteRule&, const SiteRule&) = default;
};

using SiteRuleList = QList<SiteRule>;

// The 21 column names in field order.
const QStringList& ruleColumnNames();
// A rule's pattern by its column (also chapter_next_page and directory_next_page); empty for
// another name.
QString ruleField(const SiteRule& rule, const QString& column);
// What a reader calls the field of a column ("目录章节名和地址"); the column itself when it has
// no name of its own.
QString ruleFieldLabel(const QString& column);

} // namespace zvrd
