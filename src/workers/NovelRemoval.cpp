#include "workers/NovelRemoval.h"

#include "core/DataFolder.h"
#include "pages/PageRenderer.h"
#include "store/NovelLibrary.h"
#include "store/NovelSwitch.h"
#include "workers/DownloadClaim.h"

namespace zvrd {

namespace {

// Long enough for the chapters another program has in flight to end (a slow site's time-out
// included); past it the rows go anyway, and what it stores later stays under an id no novel
// gets again.
constexpr int kOtherProgramWaitMs = 90000;

} // namespace

bool removeNovel(const QString& siteName, const QString& novelName) {
    const NovelId novelId = recentReadId(siteName, novelName);
    if (!novelId.isValid())
        return false;
    // Held while the rows go, so no download of this novel starts or writes meanwhile. A
    // download in another program stops by itself once the record is gone (it checks before
    // every write); its last writes are waited for, then everything else of the novel goes.
    const std::unique_ptr<DownloadClaim> claim = DownloadClaim::takeOver(novelId);
    removeRecentRead(novelId);
    claim->waitForOtherProgram(kOtherProgramWaitMs);
    removeNovelRows(novelId);
    removeBookFolder(siteName, novelName);
    return true;
}

} // namespace zvrd
