// workers: a stored novel's chapter list read again from its site (new chapters appended, moved
// addresses followed), and its table of contents written.
#pragma once

#include "core/NovelRecords.h"
#include "rules/RuleSet.h"

#include <QString>

#include <cstdint>

namespace zvrd {

// Reading a stored novel's chapter list again.
struct RefreshOutcome {
    enum class Kind { NoStoredList, Unreachable, TooShort, UpToDate, Added };
    Kind kind = Kind::Unreachable;
    int32_t siteCount = 0;
    int32_t storedCount = 0;
    int32_t added = 0;
    int32_t moved = 0; // stored chapters that took the new addresses of a site that moved them
    bool cut = false;  // the site listed more than the library keeps (kMostChapters)
};
QString refreshStatusText(const RefreshOutcome& outcome);
// What the reader is told of a list longer than the library keeps.
QString cutListText();

// Appends the chapters the site's list has and the stored one lacks (stored rows keep index and
// id); *list, when given, is the stored list afterwards (one passed empty is filled only when the
// lists had to be compared). A list that cannot be read, or is less
// than half the stored one (a broken rule or an anti-bot page), changes nothing. A site list
// equal to the last one compared is known to hold nothing new without reading the stored list.
RefreshOutcome refreshChapterList(NovelId novelId, const SiteRule& rule, const NovelInfo& novel,
                                  ChapterList* list);

// Writes the table of contents into bookDir, marking the last chapter read and the chapters not
// stored yet; false when it cannot be written.
bool writeDirectoryPage(NovelId novelId, const SiteRule& rule, const NovelInfo& novel,
                        const ChapterList& list, const QString& bookDir);

// Writes the stored novel's table of contents again from what the library holds (in the
// reading script of now); false when the novel or its site is gone or the page cannot be
// written.
bool redrawDirectoryPage(NovelId novelId);
// The same with the novel's rule resolved already (a download redraws it every few seconds).
bool redrawDirectoryPage(NovelId novelId, const SiteRule& rule);

} // namespace zvrd
