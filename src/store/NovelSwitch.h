// store: 换源 in zvrd.db: novels the reader left for the same novel on another site
// (novel_switch), and what the library knows of a novel's sources (novel_source_state).
#pragma once

#include "core/NovelRecords.h"

#include <QString>
#include <QStringList>

#include <cstdint>

namespace zvrd {

// The reader left fromNovel (last read at fromIndex, -1: none) for toNovel, where the place
// became toIndex (-1: none). toNovel is no longer a novel left behind. One transaction.
void recordSwitch(NovelId fromNovel, NovelId toNovel, int32_t fromIndex, int32_t toIndex);
// Where a novel was left for; movedTo -1 when it was not.
struct SwitchRecord {
    NovelId movedTo;
    int32_t fromIndex = -1;
    int32_t toIndex = -1;
};
SwitchRecord switchRecord(NovelId novelId);

// An update check of the novel failed, for the reason failure that its status failureText
// explains, or went through (UpdateFailure::None): failures in a row are counted, the last
// one's reason kept.
void recordUpdateCheck(NovelId novelId, UpdateFailure failure, const QString& failureText);
// A site seen listing more chapters of the novel than the library holds (empty: none).
void recordOtherSource(NovelId novelId, const QString& siteName, int32_t chapters);

} // namespace zvrd
