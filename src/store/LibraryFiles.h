// store: the library's two database files, and keeping them open through a run of short queries.
#pragma once

#include <QString>

#include <memory>
#include <vector>

namespace zvrd {

QString ruleDatabasePath();  // dataFolder() + "zvrd.db"
QString novelDatabasePath(); // dataFolder() + "novel_info.db"

class SqliteDatabase;
// While one lives, an idle connection to each database file stays open. SQLite tears the
// write-ahead log down whenever the last connection to a file closes and builds it again at the
// next opening; in a loop of short queries (an update check, a bulk download) that cost more
// than the queries.
class KeepDatabasesOpen {
public:
    KeepDatabasesOpen();
    ~KeepDatabasesOpen();
    KeepDatabasesOpen(const KeepDatabasesOpen&) = delete;
    KeepDatabasesOpen& operator=(const KeepDatabasesOpen&) = delete;

private:
    std::vector<std::unique_ptr<SqliteDatabase>> m_kept;
};

} // namespace zvrd
