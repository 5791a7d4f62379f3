/*
 * Builds the two library database paths under the data folder. KeepDatabasesOpen opens one
 * connection per file, runs a query on sqlite_master for each, and holds the connections until it
 * is destroyed.
 */
#include "store/LibraryFiles.h"

#include "core/DataFolder.h"
#include "store/SqliteTable.h"

namespace zvrd {

QString ruleDatabasePath() {
    return dataFolder() + QStringLiteral("zvrd.db");
}

QString novelDatabasePath() {
    return dataFolder() + QStringLiteral("novel_info.db");
}

KeepDatabasesOpen::KeepDatabasesOpen() {
    for (const QString& path : {ruleDatabasePath(), novelDatabasePath()}) {
        m_kept.push_back(std::make_unique<SqliteDatabase>(path));
        m_kept.back()->query(QStringLiteral("select count(*) from sqlite_master"));
    }
}

KeepDatabasesOpen::~KeepDatabasesOpen() = default;

} // namespace zvrd
