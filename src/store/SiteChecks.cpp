/*
 * Reads and writes the health-check tables of the rule database: site_check holds at most one
 * entry per rule, and check_result holds one row per site and step. recordCheck merges a new check
 * into check_result inside one transaction and reads the result back before committing.
 * storedChecks returns a site's steps only when every stored row matches the address that site's
 * rule has now. Each call opens its own connection: a SqliteDatabase for reads and a SqliteWriter
 * for writes.
 */
#include "store/SiteChecks.h"

#include "store/NovelLibrary.h"
#include "store/SqliteTable.h"

namespace zvrd {

QList<SiteCheckRow> siteCheckRows() {
    SqliteDatabase db(ruleDatabasePath());
    QList<SiteCheckRow> rows;
    // A library from before the table has no site_check, so querying it would fail; an empty list
    // stands in for it.
    if (!db.tableExists(QStringLiteral("site_check")))
        return rows;
    for (auto table =
             db.query(QStringLiteral("select site_id,keyword,info_page_url from site_check"));
         !table->atEnd(); table->next())
        rows.append(
            {RuleId(table->fieldAsInteger(0)), table->fieldAsString(1), table->fieldAsString(2)});
    return rows;
}

void setSiteCheckRow(const SiteCheckRow& row) {
    SqliteWriter db(ruleDatabasePath());
    // Both fields are trimmed first, so an entry of only spaces removes the row rather than
    // storing blanks.
    if (row.keyword.trimmed().isEmpty() && row.infoPageUrl.trimmed().isEmpty()) {
        db.exec(QStringLiteral("delete from site_check where site_id=?1"), {row.siteId.value()});
        return;
    }
    db.exec(QStringLiteral("insert or replace into site_check(site_id,keyword,info_page_url) "
                           "values(?1,?2,?3)"),
            {row.siteId.value(), row.keyword.trimmed(), row.infoPageUrl.trimmed()});
}

namespace {

// Rows come back sorted by step, with each field taken in the order of the select.
StoredCheck readSteps(SqliteDatabase& db, RuleId siteId) {
    StoredCheck steps;
    for (auto table = db.query(QStringLiteral("select step,outcome,reason,field,elapsed_ms,"
                                              "checked_at,last_ok_at from check_result where "
                                              "site_id=?1 order by step"),
                               {siteId.value()});
         !table->atEnd(); table->next())
        steps.append({static_cast<int>(table->fieldAsInteger(0)),
                      static_cast<int>(table->fieldAsInteger(1)), table->fieldAsString(2),
                      table->fieldAsString(3), static_cast<int>(table->fieldAsInteger(4)),
                      table->fieldAsInteger(5), table->fieldAsInteger(6)});
    return steps;
}

} // namespace

StoredCheck recordCheck(RuleId siteId, const QString& siteUrl, const StoredCheck& steps) {
    SqliteWriter db(ruleDatabasePath());
    // The delete, the upserts and the read-back share one transaction, so no reader sees a
    // half-merged check.
    db.beginTransaction();
    // What another site's rule found at this id is not this site's history.
    db.exec(QStringLiteral("delete from check_result where site_id=?1 and site_url is not ?2"),
            {siteId.value(), siteUrl});
    // On a repeated (site_id, step), last_ok_at moves to checked_at only when outcome is 0.
    // Example: step 2 is ok at 100 and fails at 200, so last_ok_at stays 100. A new failing row
    // starts at 0.
    for (const StoredCheckStep& step : steps) {
        db.exec(QStringLiteral(
                    "insert into check_result(site_id,step,site_url,checked_at,outcome,reason,"
                    "field,elapsed_ms,last_ok_at) values(?1,?2,?3,?4,?5,?6,?7,?8,"
                    "case when ?5=0 then ?4 else 0 end) on conflict(site_id,step) do update set "
                    "checked_at=excluded.checked_at,outcome=excluded.outcome,"
                    "reason=excluded.reason,field=excluded.field,elapsed_ms=excluded.elapsed_ms,"
                    "last_ok_at=case when excluded.outcome=0 then excluded.checked_at else "
                    "check_result.last_ok_at end"),
                {siteId.value(), int64_t{step.step}, siteUrl, step.checkedAt, int64_t{step.outcome},
                 step.reason, step.field, int64_t{step.elapsedMs}});
    }
    // The rows are read before the commit, so the returned lastOkAt values are the merged ones.
    StoredCheck kept = readSteps(db, siteId);
    db.commit();
    return kept;
}

QHash<RuleId, StoredCheck> storedChecks(const QHash<RuleId, QString>& siteUrls) {
    SqliteDatabase db(ruleDatabasePath());
    QHash<RuleId, StoredCheck> checks;
    if (!db.tableExists(QStringLiteral("check_result")))
        return checks;
    for (const QString& text :
         db.stringValues(QStringLiteral("select distinct site_id from check_result"))) {
        // stringValues hands ids back as text, and fromText turns them back into RuleId.
        const RuleId siteId = RuleId::fromText(text);
        const auto url = siteUrls.constFind(siteId);
        // A site is skipped when siteUrls lacks its id, or when any of its rows was written for
        // another address. "is not" also counts a NULL site_url as different.
        if (url == siteUrls.constEnd() ||
            db.integerValue(QStringLiteral("select count(*) from check_result where site_id=?1 "
                                           "and site_url is not ?2"),
                            {siteId.value(), *url}) > 0)
            continue;
        checks.insert(siteId, readSteps(db, siteId));
    }
    return checks;
}

} // namespace zvrd
