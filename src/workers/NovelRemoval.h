// workers: 删除: a novel removed with everything stored of it.
#pragma once

#include <QString>

namespace zvrd {

// Stops a running download of the novel, then removes its rows from every table and its book
// folder (only that folder, inside the data folder's book/). False when it is not recorded.
bool removeNovel(const QString& siteName, const QString& novelName);

} // namespace zvrd
