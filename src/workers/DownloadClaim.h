// workers: a novel's download claimed by one worker of one program at a time.
#pragma once

#include "core/Identity.h"

#include <QList>
#include <QLockFile>

#include <atomic>
#include <cstdint>
#include <memory>

namespace zvrd {

// Held while one worker of this process refreshes and downloads a novel, so a second opening of
// the same novel does not fetch every chapter a second time, and a removal can stop it first.
class DownloadClaim {
public:
    // Null when the novel is claimed already, in this process or (then *elsewhere is set)
    // another one.
    static std::unique_ptr<DownloadClaim> take(NovelId novelId, bool* elsewhere = nullptr);
    // Waits for another program's download of the novel to end, then takes the claim; null when
    // the novel is claimed in this process meanwhile, or a removal asks for it.
    static std::unique_ptr<DownloadClaim> takeWhenFree(NovelId novelId);
    // Asks the holder in this process, if any, to stop, waits until it lets go and takes the
    // claim. A holder in another process is waited for by waitForOtherProgram.
    static std::unique_ptr<DownloadClaim> takeOver(NovelId novelId);
    // The novels whose download runs in this process now.
    static QList<NovelId> heldInThisProcess();
    ~DownloadClaim();
    DownloadClaim(const DownloadClaim&) = delete;
    DownloadClaim& operator=(const DownloadClaim&) = delete;

    // True once someone waits in takeOver, or the novel was found removed: the holder stops
    // starting work.
    bool cancelled() const;
    void markRemoved() const { m_removed = true; }
    // Waits up to ms for another program's download of the novel to end (it stops by itself
    // once the novel's record is gone); true when none holds it any more.
    bool waitForOtherProgram(int ms);

private:
    explicit DownloadClaim(NovelId novelId);
    // Null when a thread of this process holds the novel.
    static std::unique_ptr<DownloadClaim> claimInThisProcess(NovelId novelId);
    // The claim across processes: a lock file in the data folder, let go also when its program
    // dies. False when another program holds it.
    bool lockAcrossPrograms(int waitMs);

    NovelId m_novelId;
    std::unique_ptr<QLockFile> m_file;
    bool m_fileHeld = false;
    mutable std::atomic<bool> m_removed{false};
};

} // namespace zvrd
