// core: plain records that travel between the extractors, the novel store and the workers.
#pragma once

#include "core/Identity.h"

#include <QString>
#include <QStringList>
#include <cstdint>

namespace zvrd {

// One novel as read from its information page, or from the recent reads.
struct NovelInfo {
    bool matched = false;
    QString infoPageUrl;
    QString sort;
    QString name;
    QString author;
    QString state;
    QString intro;
    QString latestChapter;
    QString directoryPageUrl;
};

// One novel's chapter list: entry i of both lists is the chapter with index i.
struct ChapterList {
    int32_t count = 0;
    QStringList names;
    QStringList urls;
    QString pageUrl;  // read from the site: the address of the list page that answered
    bool cut = false; // the site listed more than kMostChapters: only the first are here
};

// The most chapters one list holds (ten times the longest serials), and the longest chapter
// name kept: a page that lists more is a broken rule or a hostile site, and taking it whole
// would fill the library and the table of contents without end.
constexpr int32_t kMostChapters = 50000;
constexpr qsizetype kLongestChapterName = 200;

// What a stored chapter holds (novel_chapter.chapter_type).
enum class ChapterKind : int32_t {
    Failed = -1, // a failed attempt: no content
    Text = 0,    // the chapter's HTML
    Picture = 1, // the stored picture files (relative to the book folder), separated by "|"
};

// Why an update check of a novel failed, kept as its number (novel_source_state.failure_reason).
enum class UpdateFailure : int32_t {
    None = 0,
    Unreadable = 1,   // the site could not be read
    ListTooShort = 2, // its list held less than half the stored one
    NoRule = 3,       // no rule has the novel's site
};

// The short name the bookshelf and the check's summary give it; empty for None.
inline QString updateFailureName(UpdateFailure failure) {
    switch (failure) {
    case UpdateFailure::Unreadable:
        return QStringLiteral("无法读取");
    case UpdateFailure::ListTooShort:
        return QStringLiteral("目录过短");
    case UpdateFailure::NoRule:
        return QStringLiteral("没有规则");
    case UpdateFailure::None:
        break;
    }
    return QString();
}

} // namespace zvrd
