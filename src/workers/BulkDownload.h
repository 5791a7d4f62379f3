// workers: the bulk download of a novel's missing chapters (see OpenNovelWorker).
#pragma once

#include "core/NovelRecords.h"
#include "rules/RuleSet.h"
#include "workers/DownloadClaim.h"
#include "workers/WindowSurface.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

namespace zvrd {

class SiteAnswers;

// Downloads the chapters of missing with the bulk download's politeness (see OpenNovelWorker);
// stops starting chapters once the claim is cancelled. With showProgress the status bar follows
// it. Returns how many chapters of the list are not stored afterwards.
using BulkObserver = std::function<void(int32_t chapterIndex, int inFlight)>;
// With answers, a site that stops answering (see SiteAnswers) ends it early: the chapters not
// asked for are left missing, for the next opening; otherwise it has a SiteAnswers of its own.
int downloadChapters(const SiteRule& rule, NovelId novelId, const QString& novelName,
                     const QString& bookDir, const ChapterList& list, const QList<int32_t>& missing,
                     WindowSurface& surface, const DownloadClaim& claim, bool showProgress,
                     const BulkObserver& observer = {}, std::shared_ptr<SiteAnswers> answers = {});
// What a bulk download says of chapters left for the next opening because the site stopped
// answering.
QString siteStoppedAnsweringText(int left);

// The last status text of a bulk download that did not store every chapter.
QString downloadIncompleteText(int stored, int failed);
// The same when the site still refused some chapters after waiting as long as it may ask.
QString siteKeptRefusingText(int stored, int failed);
// How long a bulk download keeps asking for a chapter its site refuses (429, 503) before that
// chapter counts as failed: as long as the longest pause a site may ask for; tests shorten it.
void setRefusalPatience(std::chrono::milliseconds patience);

} // namespace zvrd
