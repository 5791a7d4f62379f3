/*
 * Records 换源 and each novel's source state in the rule database (zvrd.db); every function opens
 * its own connection there. recordSwitch and switchRecord share novel_switch, keyed by the novel
 * left, while recordUpdateCheck and recordOtherSource each update their own columns of one
 * novel_source_state row.
 */
#include "store/NovelSwitch.h"

#include "store/NovelLibrary.h"
#include "store/SqliteTable.h"

#include <QDateTime>

namespace zvrd {

void recordSwitch(NovelId fromNovel, NovelId toNovel, int32_t fromIndex, int32_t toIndex) {
    SqliteWriter db(ruleDatabasePath());
    db.beginTransaction();
    // The row keyed by toNovel goes first, so a novel switched back to is no longer left behind;
    // the transaction keeps both steps or neither.
    db.exec(QStringLiteral("delete from novel_switch where novel_id=?1"),
            {int64_t{toNovel.value()}});
    db.exec(QStringLiteral("insert or replace into novel_switch(novel_id,moved_to,from_index,"
                           "to_index,switched_at) values(?1,?2,?3,?4,?5)"),
            {int64_t{fromNovel.value()}, int64_t{toNovel.value()}, int64_t{fromIndex},
             int64_t{toIndex}, QDateTime::currentSecsSinceEpoch()});
    db.commit();
}

SwitchRecord switchRecord(NovelId novelId) {
    SqliteDatabase db(ruleDatabasePath());
    SwitchRecord record;
    // A file without the table yields the same default record as a novel with no row.
    if (!db.tableExists(QStringLiteral("novel_switch")))
        return record;
    auto table = db.query(QStringLiteral("select moved_to,from_index,to_index from novel_switch "
                                         "where novel_id=?1"),
                          {int64_t{novelId.value()}});
    // novel_id is the primary key, so there is at most one row.
    if (!table->atEnd())
        record = {NovelId(table->fieldAsInteger(0)), static_cast<int32_t>(table->fieldAsInteger(1)),
                  static_cast<int32_t>(table->fieldAsInteger(2))};
    return record;
}

void recordUpdateCheck(NovelId novelId, UpdateFailure failure, const QString& failureText) {
    SqliteWriter db(ruleDatabasePath());
    // A success writes 0 to failed_checks, and each failure adds 1: fail, fail, succeed gives 1,
    // 2, 0. nullif stores a null reason for None and a null text for an empty one.
    const bool failed = failure != UpdateFailure::None;
    // The reason's text column of an earlier layout is emptied, so that nothing reads it stale.
    db.exec(QStringLiteral("insert into novel_source_state(novel_id,failed_checks,failure_reason,"
                           "failure_text) values(?1,?2,nullif(?3,0),nullif(?4,'')) "
                           "on conflict(novel_id) do update set failed_checks=case when ?2=0 "
                           "then 0 else coalesce(failed_checks,0)+1 end,failure=null,"
                           "failure_reason=nullif(?3,0),failure_text=nullif(?4,'')"),
            {int64_t{novelId.value()}, int64_t{failed ? 1 : 0},
             int64_t{static_cast<int32_t>(failure)}, failed ? failureText : QString()});
}

void recordOtherSource(NovelId novelId, const QString& siteName, int32_t chapters) {
    SqliteWriter db(ruleDatabasePath());
    // A new row starts with failed_checks 0; an existing row keeps its count.
    db.exec(QStringLiteral("insert into novel_source_state(novel_id,failed_checks,other_site,"
                           "other_chapters) values(?1,0,?2,?3) on conflict(novel_id) do update "
                           "set other_site=?2,other_chapters=?3"),
            {int64_t{novelId.value()}, siteName, int64_t{chapters}});
}

} // namespace zvrd
