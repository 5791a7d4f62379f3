// A rule file a user imports (or a shipped set) as anyone may write one: it is taken whole or
// not at all, an import never costs the library a rule it had (one at an id the file names moves
// to a free id), and the library reads its rules afterwards either way.
#include "FuzzSupport.h"
#include "store/NovelLibrary.h"
#include "store/SqliteTable.h"

#include <QFile>

#include <algorithm>

namespace {

// The library as the shipped rules left it, put back before every input.
void restoreLibrary() {
    static const QString pristine = [] {
        zvrd::fuzz::shippedRules();
        {
            zvrd::SqliteDatabase db(zvrd::ruleDatabasePath());
            db.stringValue(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
        }
        const QString copy = zvrd::ruleDatabasePath() + QStringLiteral(".pristine");
        QFile::copy(zvrd::ruleDatabasePath(), copy);
        return copy;
    }();
    for (const char* suffix : {"", "-wal", "-shm"})
        QFile::remove(zvrd::ruleDatabasePath() + QLatin1String(suffix));
    QFile::copy(pristine, zvrd::ruleDatabasePath());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1)
        return 0;
    restoreLibrary();
    const zvrd::SiteRuleList& before = zvrd::fuzz::shippedRules();
    static QTemporaryDir scratch;
    const QString file = scratch.filePath(QStringLiteral("rules.sql"));
    {
        QFile out(file);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return 0;
        out.write(reinterpret_cast<const char*>(data + 1), static_cast<qint64>(size - 1));
    }
    bool taken = false;
    try {
        if (data[0] & 1)
            taken = zvrd::installShippedRules(file).installed;
        else
            taken = zvrd::importRuleScript(file, QStringLiteral("http://127.0.0.1:1"));
    } catch (const zvrd::SqliteException&) {
        taken = false;
    }
    zvrd::SiteRuleList after;
    try {
        after = zvrd::loadSiteRules();
    } catch (const zvrd::SqliteException&) {
        FUZZ_CHECK(false, "the rules still load");
    }
    if (!taken) {
        FUZZ_CHECK(after == before, "a file not taken changes no rule");
    } else if (!(data[0] & 1)) {
        auto withoutId = [](zvrd::SiteRule rule) {
            rule.id = zvrd::RuleId();
            return rule;
        };
        for (const zvrd::SiteRule& rule : before)
            FUZZ_CHECK(std::any_of(after.begin(), after.end(),
                                   [&](const zvrd::SiteRule& now) {
                                       return withoutId(now) == withoutId(rule);
                                   }),
                       "an import keeps every rule the library had");
    }
    return 0;
}
