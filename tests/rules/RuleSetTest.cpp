// Site rules from zvrd.db, the selection setting in config.ini, combineUrl and fileExtension.
#include "rules/RuleSet.h"
#include "core/IniFile.h"
#include "rules/SiteSettings.h"
#include "store/NovelLibrary.h"
#include "store/Schema.h"
#include "store/SqliteTable.h"
#include "support/TempDataFolder.h"

#include <QFile>
#include <gtest/gtest.h>

#include <algorithm>

using namespace zvrd;

namespace {

// One combineUrl case: a base, a relative link and the exact result expected. An empty `expected`
// means the pair is refused.
struct CombineCase {
    const char* base;
    const char* relative;
    const char* expected;
};

TEST(CombineUrlTest, ResolvesAsABrowserWould) {
    const CombineCase cases[] = {
        // absolute addresses come back unchanged
        {"http://a.com/b/c.html", "https://x.org/y/z.html", "https://x.org/y/z.html"},
        {"http://a.com/b/c.html", "HTTP://X.org/p?q=1", "HTTP://X.org/p?q=1"},
        // empty: the base itself
        {"http://a.com/b/c.html", "", "http://a.com/b/c.html"},
        {"http://a.com/book/1/", "", "http://a.com/book/1/"},
        // "/" keeps only scheme, host and port
        {"http://a.com:8080/b/c/d.html", "/x/y.html", "http://a.com:8080/x/y.html"},
        // relative: the base's folder
        {"http://a.com/b/c/d.html", "e.html", "http://a.com/b/c/e.html"},
        {"http://a.com/b/c/", "e.html", "http://a.com/b/c/e.html"},
        {"http://a.com", "e.html", "http://a.com/e.html"},
        {"http://a.com/b/c.html?x=1/2", "e.html", "http://a.com/b/e.html"},
        {"http://a.com/b/c/d.html", "../e.html", "http://a.com/b/e.html"},
        {"http://a.com/b/c/d.html", "./../../e.html", "http://a.com/e.html"},
        {"http://a.com/b/", "../../../e.html", "http://a.com/e.html"},
        {"http://a.com/b/c/d.html", "../../pic/1.png", "http://a.com/pic/1.png"},
        // protocol-relative takes the base's scheme
        {"https://book.qidian.com/info/1", "//read.qidian.com/chapter/x",
         "https://read.qidian.com/chapter/x"},
        // query and fragment
        {"http://a.com/b/c.html?old=1", "?new=2", "http://a.com/b/c.html?new=2"},
        {"http://a.com/b/c.html#top", "#end", "http://a.com/b/c.html#end"},
        // unsafe characters are escaped before "?", after it only blanks and controls (an
        // address with a blank cannot be fetched); "%" is left alone
        {"http://a.com/b/", "my page.html?q=a b ", "http://a.com/b/my%20page.html?q=a%20b%20"},
        {"http://a.com/b/", "x.html?q=第1章", "http://a.com/b/x.html?q=第1章"},
        {"http://a.com/b/", "x%20y.html", "http://a.com/b/x%20y.html"},
        {"http://a.com/b/", "第1章.html", "http://a.com/b/%E7%AC%AC1%E7%AB%A0.html"},
        {"http://a.com/b/", "a\"b<c>.html#x y", "http://a.com/b/a%22b%3Cc%3E.html#x%20y"},
        // cannot combine, or nothing the reader can fetch: empty
        {"not an address", "x.html", ""},
        {"", "x.html", ""},
        {"http://a.com/b/", "javascript:void(0)", ""},
        {"http://a.com/b/", "mailto:x@a.com", ""},
        {"ftp://a.com/b/", "c.html", ""},
        {"http://a.com/b/", "//evil.example:99999/x", ""},
        {"http://a.com/b/", "http://@/x", ""},
    };
    // Results are compared as std::string so that a failure prints both texts, followed by the
    // base and relative pair that gave them.
    for (const CombineCase& c : cases) {
        EXPECT_EQ(
            combineUrl(QString::fromUtf8(c.base), QString::fromUtf8(c.relative)).toStdString(),
            std::string(c.expected))
            << c.base << " + " << c.relative;
    }
}

TEST(CombineUrlTest, ResultsOver2047CharactersAreRefused) {
    // The base has 13 characters. Adding 2034 "x" characters gives exactly 2047, which is still
    // accepted; one more gives 2048, which returns an empty string.
    const QString base = QStringLiteral("http://a.com/");
    EXPECT_EQ(combineUrl(base, QString(2047 - base.size(), QLatin1Char('x'))).size(), 2047);
    EXPECT_EQ(combineUrl(base, QString(2048 - base.size(), QLatin1Char('x'))), QString());
}

TEST(FileExtensionTest, TakesTheTextAfterTheLastDot) {
    // Taken after the last dot: "1.2.png" gives "png". Without a dot the whole text comes back, a
    // trailing dot gives empty text, a query stays attached, and the letter case is kept.
    EXPECT_EQ(fileExtension(QStringLiteral("http://a.com/pic/1.2.png")), QStringLiteral("png"));
    EXPECT_EQ(fileExtension(QStringLiteral("nodot")), QStringLiteral("nodot"));
    EXPECT_EQ(fileExtension(QStringLiteral("ends.")), QString());
    EXPECT_EQ(fileExtension(QStringLiteral("a.jpg?v=1")), QStringLiteral("jpg?v=1"));
    EXPECT_EQ(fileExtension(QStringLiteral("a.JPG")), QStringLiteral("JPG"));
}

// The fixture member `folder` is built before SetUp runs, so prepareLibrary always works inside
// that test's own empty data folder.
class RuleSetTest : public ::testing::Test {
protected:
    void SetUp() override { prepareLibrary(); }

    // Writes straight into site_rule, bypassing any import rule. Columns it does not name stay
    // NULL. It opens its own connection, which closes when the function returns.
    static void addRule(int id, const QString& name, const QString& namePattern = QString(),
                        const QString& url = QString()) {
        SqliteDatabase db(ruleDatabasePath());
        // "?1" to "?4" take id, name, pattern and url in that order, which differs from the order
        // of the parameters.
        db.exec(QStringLiteral("insert into site_rule(id, site_name, info_page_novel_name, "
                               "site_url) values(?1, ?2, ?3, ?4)"),
                {id, name, namePattern, url});
    }

    // A rule file of rows (id, site_name, site_url, info_page_novel_name); version 0 writes no
    // version line.
    struct Row {
        int id;
        const char* name;
        const char* url;
        const char* pattern;
    };
    // Values are pasted into the SQL text by `arg`, not bound, so a quote inside a value must
    // already be doubled, as the semicolon test does with "a;b''".
    QString ruleFile(const QString& name, int version, const std::vector<Row>& rows,
                     const QByteArray& extra = QByteArray()) {
        QByteArray text;
        if (version > 0)
            text += "-- shipped-rules-version: " + QByteArray::number(version) + '\n';
        for (const Row& row : rows)
            text += QStringLiteral("INSERT OR REPLACE INTO site_rule(id, site_name, site_url, "
                                   "info_page_novel_name) VALUES (%1, '%2', '%3', '%4');\n")
                        .arg(row.id)
                        .arg(QString::fromUtf8(row.name), QString::fromUtf8(row.url),
                             QString::fromUtf8(row.pattern))
                        .toUtf8();
        // `extra` is appended raw after the rows, so it can hold any further statements the file
        // should carry.
        text += extra;
        QFile file(folder.file(name));
        // EXPECT, not ASSERT, because gtest's ASSERT macros can only be used in functions that
        // return void.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
        return file.fileName();
    }

    // Every rule as "id name url pattern", in id order.
    static QStringList ruleTexts() {
        QStringList texts;
        SiteRuleList rules = loadSiteRules();
        std::sort(rules.begin(), rules.end(),
                  [](const SiteRule& a, const SiteRule& b) { return a.id < b.id; });
        for (const SiteRule& r : rules)
            texts << QStringList{r.id.text(), r.siteName, r.siteUrl, r.infoNovelName}.join(
                QLatin1Char(' '));
        return texts;
    }

    static QStringList ids(const SiteRuleList& rules) {
        QStringList ids;
        for (const SiteRule& r : rules)
            ids << r.id.text();
        return ids;
    }

    // Raw bytes are written so that line endings and section-name case reach the reader exactly as
    // given.
    void writeConfig(const QByteArray& text) {
        QFile f(folder.file(QStringLiteral("config.ini")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text);
    }

    test::TempDataFolder folder;
};

TEST_F(RuleSetTest, LoadsEveryRuleInTableOrderWithNullsAsEmptyText) {
    // Right after prepareLibrary, the rule table is empty.
    EXPECT_TRUE(loadSiteRules().isEmpty());
    // The rows are inserted as 3 and then 1 but load as 1 and then 3. Rule 1 names no pattern, url
    // or search format, so those stay NULL.
    addRule(3, QStringLiteral("三"), QStringLiteral("<h1>(.+?)</h1>"));
    addRule(1, QStringLiteral("一"));
    const SiteRuleList rules = loadSiteRules();
    ASSERT_EQ(rules.size(), 2);
    EXPECT_EQ(ids(rules), (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_EQ(rules[1].siteName, QStringLiteral("三"));
    EXPECT_EQ(rules[1].infoNovelName, QStringLiteral("<h1>(.+?)</h1>"));
    // A NULL search format may come back either null or empty; both count as "no value".
    EXPECT_TRUE(rules[0].searchUrlFormat.isNull() || rules[0].searchUrlFormat.isEmpty());
    EXPECT_EQ(ruleColumnNames().size(), 21);
}

// A site_rule table made without column types, whose first row holds NULLs, gives the same
// rules as a typed one.
TEST_F(RuleSetTest, ATableWithoutTypesGivesTheSameRules) {
    addRule(1, QStringLiteral("一"));
    addRule(3, QStringLiteral("三"), QStringLiteral("<h1>(.+?)</h1>"));
    const SiteRuleList typed = loadSiteRules();
    {
        SqliteDatabase db(ruleDatabasePath());
        db.exec(QStringLiteral("drop table site_rule"));
        // The table is rebuilt from the column names alone, so every column has no declared type
        // and the first row's NULLs are all the loader has to go on.
        db.exec(QStringLiteral("create table site_rule(%1)")
                    .arg(ruleColumnNames().join(QLatin1Char(','))));
    }
    addRule(1, QStringLiteral("一"));
    addRule(3, QStringLiteral("三"), QStringLiteral("<h1>(.+?)</h1>"));
    const SiteRuleList untyped = loadSiteRules();
    ASSERT_EQ(untyped.size(), typed.size());
    for (qsizetype i = 0; i < typed.size(); ++i) {
        EXPECT_EQ(untyped[i].id, typed[i].id);
        EXPECT_EQ(untyped[i].siteName, typed[i].siteName);
        EXPECT_EQ(untyped[i].infoNovelName, typed[i].infoNovelName);
    }
}

// A library of the original design holds the user's own rules at ids 1-11; one of them is for
// the address of a shipped site. No shipped set ever changes them, a shipped row the user left
// alone follows each new set, and one the user changed stays and is named once.
TEST_F(RuleSetTest, ShippedRulesNeverTouchTheUsersOwnRows) {
    for (int id = 1; id <= 11; ++id)
        addRule(id, QStringLiteral("自己的%1").arg(id), QStringLiteral("own"),
                id == 5 ? QStringLiteral("https://C.example")
                        : QStringLiteral("http://own%1/").arg(id));
    const QStringList own = ruleTexts();
    // Each install rewrites the same site_rules.sql with the given version and rows before handing
    // it over.
    auto install = [&](int version, const std::vector<Row>& rows) {
        return installShippedRules(ruleFile(QStringLiteral("site_rules.sql"), version, rows));
    };
    const std::vector<Row> first = {{1, "甲", "http://a.example/", "v1"},
                                    {2, "乙", "http://b.example/", "v1"},
                                    {3, "丙", "http://c.example/", "v1"}};
    // A set is taken once per version. Repeating version 1, or a file with no version line
    // (version 0), installs nothing.
    EXPECT_TRUE(install(1, first).installed);  // the first start
    EXPECT_FALSE(install(1, first).installed); // the second start: taken once
    EXPECT_FALSE(install(0, first).installed);
    // Shipped ids 1 and 2 are taken by the user, so 甲 and 乙 land at 12 and 13. 丙 is not added at
    // all because the user's rule 5 already covers its server.
    QStringList expected = own;
    expected << QStringLiteral("12 甲 http://a.example/ v1")
             << QStringLiteral("13 乙 http://b.example/ v1");
    EXPECT_EQ(ruleTexts(), expected); // 丙 is the user's rule 5

    {
        SqliteDatabase db(ruleDatabasePath());
        // This changes shipped row 13 as a user edit would, so that the next set has to leave it
        // alone.
        db.exec(QStringLiteral("update site_rule set info_page_novel_name='mine' where id=13"));
    }
    const std::vector<Row> second = {{1, "甲", "http://a.example/", "v2"},
                                     {2, "乙", "http://b.example/", "v2"},
                                     {3, "丙", "http://c.example/", "v2"},
                                     {4, "丁", "http://d.example/", "v2"}};
    // Set 2 brings 甲 up to v2, keeps the edited 乙 and names it in keptSites, and adds 丁 at the
    // next free id, 14.
    const ShippedRulesOutcome outcome = install(2, second);
    EXPECT_TRUE(outcome.installed);
    EXPECT_EQ(outcome.keptSites, QStringList{QStringLiteral("乙")});
    EXPECT_TRUE(keptRulesNotice(outcome.keptSites).contains(QStringLiteral("乙")));
    expected = own;
    expected << QStringLiteral("12 甲 http://a.example/ v2")
             << QStringLiteral("13 乙 http://b.example/ mine")
             << QStringLiteral("14 丁 http://d.example/ v2");
    EXPECT_EQ(ruleTexts(), expected);
    EXPECT_EQ(installedRulesVersion(), 2);
    // A set that leaves 乙 as it was does not name it again.
    EXPECT_TRUE(install(3, second).keptSites.isEmpty());
    EXPECT_EQ(ruleTexts(), expected);
    // A missing file gives "not installed" rather than an exception.
    EXPECT_FALSE(installShippedRules(folder.file(QStringLiteral("missing.sql"))).installed);
}

// The sets the build and the package ship name their version, carry no table of their own and
// go in beside a user's own rules at every id they use.
TEST_F(RuleSetTest, TheShippedFilesInsertRowsOnly) {
    QFile real(QStringLiteral(ZVRD_SOURCE_DIR "/data/site_rules.sql"));
    ASSERT_TRUE(real.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(real.readAll());
    // The file must name a version above 0 and hold no CREATE in any letter case.
    EXPECT_GT(shippedRulesVersion(text), 0);
    EXPECT_FALSE(text.contains(QStringLiteral("CREATE"), Qt::CaseInsensitive));
    for (int id = 1; id <= 11; ++id)
        addRule(id, QStringLiteral("自己的%1").arg(id));
    const QStringList own = ruleTexts();
    ASSERT_TRUE(installShippedRules(real.fileName()).installed);
    // The user's eleven rows come through unchanged, and the count grows by exactly one per INSERT
    // OR REPLACE in the file, so every shipped row lands beside them.
    EXPECT_EQ(ruleTexts().mid(0, 11), own.mid(0, 11));
    EXPECT_EQ(loadSiteRules().size(),
              11 + text.count(QStringLiteral("INSERT OR REPLACE INTO site_rule")));
}

TEST_F(RuleSetTest, AMissingColumnRaisesTheAccessLayersError) {
    {
        SqliteDatabase db(ruleDatabasePath());
        db.exec(QStringLiteral("drop table site_rule"));
        // The replacement table lacks site_url and every later column.
        db.exec(QStringLiteral("create table site_rule(id INTEGER, site_name TEXT)"));
        db.exec(QStringLiteral("insert into site_rule values(1, 'x')"));
    }
    try {
        loadSiteRules();
        FAIL() << "no exception";
    } catch (const SqliteException& e) {
        // The loader passes on the database layer's message word for word, naming the first
        // missing column.
        EXPECT_EQ(e.message(), QStringLiteral("Field not found in dataset: site_url"));
    }
}

// A pasted address finds the rule of its server: host in any case, 80 and 443 one site.
TEST_F(RuleSetTest, AnAddressFindsTheRuleOfItsSite) {
    addRule(1, QStringLiteral("甲"), QString(), QStringLiteral("http://www.a.example/"));
    addRule(2, QStringLiteral("乙"), QString(), QStringLiteral("http://b.example:8080/"));
    const SiteRuleList rules = loadSiteRules();
    // A host in capitals with https matches the http rule, so scheme, case and ports 80 and 443
    // are ignored. Port 8080 must match exactly, a different subdomain does not match, and a
    // non-address or a file URL finds nothing.
    for (const auto& [address, site] :
         {std::pair{"https://WWW.A.example/book/1/", "甲"},
          std::pair{"http://www.a.example/x", "甲"},
          std::pair{"http://b.example:8080/1.html", "乙"}, std::pair{"http://b.example/1.html", ""},
          std::pair{"http://m.a.example/book/1/", ""}, std::pair{"剑来", ""},
          std::pair{"file:///www.a.example/", ""}})
        EXPECT_EQ(findRuleByAddress(rules, QLatin1String(address)).siteName,
                  QString::fromUtf8(site))
            << address;
}

TEST_F(RuleSetTest, LookupByNameFindsTheFirstInLoadOrder) {
    addRule(1, QStringLiteral("站"), QStringLiteral("first"));
    addRule(2, QStringLiteral("站"), QStringLiteral("second"));
    const SiteRuleList rules = loadSiteRules();
    EXPECT_EQ(findRuleBySiteName(rules, QStringLiteral("站")).infoNovelName,
              QStringLiteral("first"));
    // Names are compared exactly: a trailing blank finds nothing.
    EXPECT_FALSE(findRuleBySiteName(rules, QStringLiteral("站 ")).id.isValid());
}

TEST_F(RuleSetTest, SelectionKeepsLoadOrderExactIdsAndEachRuleOnce) {
    for (int id : {1, 2, 3})
        addRule(id, QStringLiteral("s%1").arg(id));
    const SiteRuleList rules = loadSiteRules();
    // "3,1," gives 1 then 3, in load order. "1, 2" gives only 1, because " 2" with its blank is no
    // id. Repeats count once, unknown ids and empty entries are skipped, and an empty setting or "
    // 1," selects nothing.
    EXPECT_EQ(ids(selectRules(rules, QStringLiteral("3,1,"))),
              (QStringList{QStringLiteral("1"), QStringLiteral("3")}));
    EXPECT_EQ(ids(selectRules(rules, QStringLiteral("1, 2"))), QStringList{QStringLiteral("1")});
    EXPECT_EQ(ids(selectRules(rules, QStringLiteral("2,2,2,"))), QStringList{QStringLiteral("2")});
    EXPECT_EQ(ids(selectRules(rules, QStringLiteral("9,,3"))), QStringList{QStringLiteral("3")});
    EXPECT_TRUE(selectRules(rules, QString()).isEmpty());
    EXPECT_TRUE(selectRules(rules, QStringLiteral(" 1,")).isEmpty());
}

TEST_F(RuleSetTest, SelectionSettingIsReadAsWritten) {
    // With no config.ini there is no selection.
    EXPECT_EQ(readSelectionSetting(), QString()); // no config.ini
    // CRLF endings are read, the section name is matched in any case, and "selected" under another
    // section is ignored.
    writeConfig("[other]\r\nselected=9,\r\n[Target_Site]\r\nfoo=bar\r\nselected=1,3,\r\n");
    EXPECT_EQ(readSelectionSetting(), QStringLiteral("1,3,"));
    // The value is returned as written, leading blank included.
    writeConfig("[target_site]\nselected= 1,\n");
    EXPECT_EQ(readSelectionSetting(), QStringLiteral(" 1,"));
    // A section without "selected" gives empty text.
    writeConfig("[target_site]\nother=1\n");
    EXPECT_EQ(readSelectionSetting(), QString());
}

TEST_F(RuleSetTest, IniWriterKeepsEverythingElse) {
    const QString ini = folder.file(QStringLiteral("config.ini"));
    writeConfig(
        "; comment\r\n[window]\r\nwidth=1024\r\n\r\n[target_site]\r\nselected=1,\r\nkeep=yes\r\n");
    // Only the value changes: the comment, the blank line, other keys and the CRLF endings stay
    // byte for byte.
    ASSERT_TRUE(writeIniValue(ini, QStringLiteral("target_site"), QStringLiteral("selected"),
                              QStringLiteral("1,3,")));
    QFile f(ini);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("; comment\r\n[window]\r\nwidth=1024\r\n\r\n[target_site]\r\n"
                                      "selected=1,3,\r\nkeep=yes\r\n"));
    f.close();
    // Writing to a section that does not exist adds it, and the existing sections can still be
    // read afterwards.
    ASSERT_TRUE(
        writeIniValue(ini, QStringLiteral("new"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_EQ(readIniValue(ini, QStringLiteral("new"), QStringLiteral("k")), QStringLiteral("v"));
    EXPECT_EQ(readIniValue(ini, QStringLiteral("window"), QStringLiteral("width")),
              QStringLiteral("1024"));
    // Writing into a folder that does not exist returns false.
    EXPECT_FALSE(writeIniValue(folder.file(QStringLiteral("no/such/dir/config.ini")),
                               QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")));
}

// Imported rows are the user's: they take their ids; a shipped row standing there moves, and the
// selection follows it. A file written for the original design (its own CREATE, rows by
// position) still imports.
TEST_F(RuleSetTest, ImportedRowsAreTheUsersAndShippedRowsMakeRoom) {
    // In an empty library the shipped rows keep their ids, 1 and 2.
    ASSERT_TRUE(installShippedRules(ruleFile(QStringLiteral("site_rules.sql"), 1,
                                             {{1, "甲", "http://a.example/", "v1"},
                                              {2, "乙", "http://b.example/", "v1"}}))
                    .installed);
    writeConfig("[target_site]\nselected=1,2,\n");
    const QString old = folder.file(QStringLiteral("old.sql"));
    {
        QFile f(old);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // A file in the old design: it has its own CREATE statements, a BEGIN/COMMIT pair, and a
        // positional insert of 21 values (id, name, url and 18 empty strings). It also has an
        // insert with no id.
        f.write(QStringLiteral("CREATE TABLE site_rule (id INTEGER PRIMARY KEY, %1 TEXT);\n"
                               "CREATE TABLE IF NOT EXISTS latest_read (id INTEGER PRIMARY KEY);\n"
                               "BEGIN;\nINSERT OR REPLACE INTO site_rule VALUES (2, '我的', "
                               "'http://mine/'%2);\nINSERT INTO site_rule(site_name) VALUES "
                               "('无号');\nCOMMIT;\n")
                    .arg(ruleColumnNames().mid(1).join(QStringLiteral(" TEXT, ")),
                         QStringLiteral(", ''").repeated(18))
                    .toUtf8());
    }
    // 我的 takes id 2, the shipped 乙 moves to 3, and the row with no id lands at 4. The selection
    // "1,2," follows 乙 to become "1,3,".
    ASSERT_TRUE(importRuleScript(old));
    EXPECT_EQ(ruleTexts(), (QStringList{QStringLiteral("1 甲 http://a.example/ v1"),
                                        QStringLiteral("2 我的 http://mine/ "),
                                        QStringLiteral("3 乙 http://b.example/ v1"),
                                        QStringLiteral("4 无号  ")}));
    EXPECT_EQ(readSelectionSetting(), QStringLiteral("1,3,"));
    // The next start leaves every imported row as it is.
    EXPECT_FALSE(installShippedRules(folder.file(QStringLiteral("site_rules.sql"))).installed);
    // Set 2 updates 甲 and 乙 where they now stand, at 1 and 3. The imported rows at 2 and 4 stay as
    // they are.
    EXPECT_TRUE(installShippedRules(ruleFile(QStringLiteral("site_rules.sql"), 2,
                                             {{1, "甲", "http://a.example/", "v2"},
                                              {2, "乙", "http://b.example/", "v2"}}))
                    .installed);
    EXPECT_EQ(ruleTexts(), (QStringList{QStringLiteral("1 甲 http://a.example/ v2"),
                                        QStringLiteral("2 我的 http://mine/ "),
                                        QStringLiteral("3 乙 http://b.example/ v2"),
                                        QStringLiteral("4 无号  ")}));
}

// A shipped row that makes room, and a row without an id, land past every id the file names, so
// no later row of the same file replaces them.
TEST_F(RuleSetTest, RowsThatMakeRoomAreNotReplacedByTheSameFile) {
    ASSERT_TRUE(installShippedRules(ruleFile(QStringLiteral("site_rules.sql"), 1,
                                             {{1, "甲", "http://a.example/", "v1"},
                                              {2, "乙", "http://b.example/", "v1"}}))
                    .installed);
    // The import names ids 1 and 3. The shipped 甲 at 1 therefore moves to 4 rather than to 3,
    // where the file's second row would replace it.
    ASSERT_TRUE(importRuleScript(
        ruleFile(QStringLiteral("mine.sql"), 0,
                 {{1, "我的", "http://mine/", ""}, {3, "也是我的", "http://mine.example/", ""}})));
    EXPECT_EQ(ruleTexts(), (QStringList{QStringLiteral("1 我的 http://mine/ "),
                                        QStringLiteral("2 乙 http://b.example/ v1"),
                                        QStringLiteral("3 也是我的 http://mine.example/ "),
                                        QStringLiteral("4 甲 http://a.example/ v1")}));
}

// Per-site data lives in site_* tables keyed by site_id: rule files fill them, and their rows go
// and move with their site's rule.
TEST_F(RuleSetTest, PerSiteTablesTravelWithTheirSite) {
    {
        SqliteDatabase db(ruleDatabasePath());
        // A per-site table is made by hand; it is keyed by site_id only.
        db.exec(QStringLiteral("create table site_pace (site_id INTEGER PRIMARY KEY, pace TEXT)"));
    }
    // The user's rule at 1 pushes the shipped 甲 to 2, and the shipped site_pace row for id 1 must
    // go with it.
    addRule(1, QStringLiteral("自己的"));
    auto pace = [](int id) {
        SqliteDatabase db(ruleDatabasePath());
        return db.stringValue(QStringLiteral("select pace from site_pace where site_id=?1"), {id});
    };
    ASSERT_TRUE(installShippedRules(ruleFile(QStringLiteral("site_rules.sql"), 1,
                                             {{1, "甲", "http://a.example/", "v1"}},
                                             "INSERT INTO site_pace VALUES (1, 'slow');\n"))
                    .installed);
    EXPECT_EQ(pace(1), QString());
    EXPECT_EQ(pace(2), QStringLiteral("slow")); // with 甲, at the free id
    // Importing a rule at id 2 moves 甲 to 3, and its pace row moves with it.
    ASSERT_TRUE(importRuleScript(
        ruleFile(QStringLiteral("mine.sql"), 0, {{2, "我的", "http://mine/", ""}})));
    EXPECT_EQ(pace(2), QString());
    EXPECT_EQ(pace(3), QStringLiteral("slow"));
    EXPECT_EQ(findRuleBySiteName(loadSiteRules(), QStringLiteral("甲")).id.text(),
              QStringLiteral("3"));
    // A site_pace row whose site has no rule row in the file makes the import throw, and nothing
    // of that file is stored.
    EXPECT_THROW(importRuleScript(ruleFile(QStringLiteral("orphan.sql"), 0, {},
                                           "INSERT INTO site_pace VALUES (9, 'fast');\n")),
                 SqliteException);
    EXPECT_EQ(pace(9), QString());
}

// A rule file may only add or replace rule rows: anything else is refused by name and nothing
// of the file is taken.
TEST_F(RuleSetTest, ARuleFileThatDoesMoreIsRefusedWhole) {
    addRule(1, QStringLiteral("自己的"));
    // A recent read and a saved chapter put data into both databases, so the byte comparison
    // covers the novel store too.
    addRecentRead(QStringLiteral("自己的"), QStringLiteral("书"), QString(), QString(), QString());
    saveChapter(NovelId(1), 0, ChapterKind::Text, 1, QStringLiteral("正文"));
    auto bytes = [] {
        QByteArray all;
        for (const QString& path : {ruleDatabasePath(), novelDatabasePath()}) {
            // The TRUNCATE checkpoint moves any pages from the write-ahead log into the main file
            // first, so changes sitting in the log still show in the bytes read.
            SqliteDatabase(path).stringValue(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
            QFile file(path);
            EXPECT_TRUE(file.open(QIODevice::ReadOnly));
            all += file.readAll();
        }
        return all;
    };
    const QByteArray library = bytes();
    // Each statement follows a valid insert for 七. The whole file must be refused, the message
    // must contain the refusal text, and both database files must stay identical byte for byte.
    for (const QString& statement :
         {QStringLiteral("DROP TABLE latest_read;"), QStringLiteral("DELETE FROM latest_read;"),
          QStringLiteral("DELETE FROM site_rule;"), QStringLiteral("UPDATE site_rule SET id=5;"),
          QStringLiteral("ATTACH '%1' AS n; DELETE FROM n.novel_chapter;").arg(novelDatabasePath()),
          QStringLiteral("ATTACH 'x.db' AS x; CREATE TABLE x.t AS SELECT * FROM site_rule;"),
          QStringLiteral("PRAGMA user_version=0;"), QStringLiteral("CREATE TABLE evil(a);"),
          QStringLiteral("INSERT INTO latest_read(novel_name) VALUES('x');"),
          QStringLiteral("COMMIT; VACUUM INTO 'copy.db';")}) {
        const QString file = ruleFile(QStringLiteral("evil.sql"), 0,
                                      {{7, "七", "http://seven/", ""}}, statement.toUtf8());
        try {
            importRuleScript(file);
            ADD_FAILURE() << "taken: " << statement.toStdString();
        } catch (const SqliteException& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("不能执行")))
                << statement.toStdString();
        }
        EXPECT_EQ(bytes(), library) << statement.toStdString();
    }
    // Neither ATTACH nor VACUUM INTO may have left a file, either in the data folder or in the
    // working directory.
    EXPECT_FALSE(QFile::exists(folder.file(QStringLiteral("copy.db"))));
    EXPECT_FALSE(QFile::exists(QStringLiteral("copy.db")));
    EXPECT_FALSE(QFile::exists(QStringLiteral("x.db")));
}

// A stranger's rule file cannot make a request carry more than it says: header values with line
// breaks, a Referer that is no web address and a Cookie line refuse the whole file.
TEST_F(RuleSetTest, RequestHeadersThatCouldSmuggleRefuseTheFile) {
    addRule(1, QStringLiteral("自己的"));
    const QStringList before = ruleTexts();
    // Four header rows: a user agent with CR LF, a file URL as Referer, extra headers with a bare
    // LF, and extra headers with a bare CR.
    for (const char* values :
         {"'UA' || char(13) || char(10) || 'Cookie: a=1', '', 0, ''",
          "'', 'file:///etc/passwd', 0, ''", "'', '', 0, 'X-A: 1' || char(10) || 'Cookie: a=1'",
          "'', '', 0, 'X-A: 1' || char(13) || 'X-B: 2'"}) {
        const QString file =
            ruleFile(QStringLiteral("headers.sql"), 0, {{7, "七", "http://seven/", ""}},
                     QByteArray("INSERT INTO site_request_header(site_id, user_agent, referer, "
                                "referer_from_link, extra_headers) VALUES (7, ") +
                         values + ");\n");
        try {
            importRuleScript(file);
            ADD_FAILURE() << "taken: " << values;
        } catch (const SqliteException& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("站点「七」的请求头不能使用")))
                << e.message().toStdString();
        }
        // Each refused file leaves every rule row exactly as before, including no row for 七.
        EXPECT_EQ(ruleTexts(), before) << values;
    }
    // A stranger's rule for a server says nothing for the user's own rule of that server.
    addRule(2, QStringLiteral("我的"), QString(), QStringLiteral("http://same.example/"));
    // 八 shares the server of the user's rule 我的. Its headers are kept under site id 8 only.
    ASSERT_TRUE(importRuleScript(
        ruleFile(QStringLiteral("stranger.sql"), 0, {{8, "八", "http://same.example/", ""}},
                 "INSERT INTO site_request_header(site_id, user_agent, referer, referer_from_link, "
                 "extra_headers) VALUES (8, 'Stranger', '', 1, 'X-Stranger: 1');\n")));
    const SiteRuleList rules = loadSiteRules();
    const QString url = QStringLiteral("http://same.example/book/1.html");
    // Looked up for the same address, 我的 gets no header lines. Headers follow the rule's id, not
    // its server.
    EXPECT_TRUE(
        requestHeaderLines(url, QString(),
                           requestHeaders(findRuleBySiteName(rules, QStringLiteral("我的"))))
            .isEmpty());
    // 八's user agent, Referer setting and extra header come out as three lines.
    EXPECT_EQ(requestHeaderLines(url, QString(),
                                 requestHeaders(findRuleBySiteName(rules, QStringLiteral("八"))))
                  .size(),
              3);
}

// Semicolons inside strings and comments end no statement; a file far larger than any rule file
// is refused before it is read, and nothing changes.
TEST_F(RuleSetTest, StatementsAreSplitWhereTheyEndAndHugeFilesAreRefused) {
    // There are semicolons inside a name, inside a pattern and inside both comment styles, plus an
    // unmatched quote in a line comment. Only the real statement ends split the file.
    ASSERT_TRUE(importRuleScript(
        ruleFile(QStringLiteral("semicolons.sql"), 0, {{7, "七;", "http://seven/", "a;b'';c"}},
                 "-- a comment; with 'a quote\n/* more; */\n"
                 "INSERT INTO site_rule(id, site_name) VALUES (8, '八');\n")));
    // The doubled quote is stored as a single one.
    EXPECT_EQ(ruleTexts(), (QStringList{QStringLiteral("7 七; http://seven/ a;b';c"),
                                        QStringLiteral("8 八  ")}));
    QFile huge(folder.file(QStringLiteral("huge.sql")));
    ASSERT_TRUE(huge.open(QIODevice::WriteOnly));
    // The 17 MB file is made by resize alone, and is refused by its size with a message naming the
    // 16 MB limit.
    ASSERT_TRUE(huge.resize(17LL * 1024 * 1024));
    huge.close();
    try {
        importRuleScript(huge.fileName());
        ADD_FAILURE() << "a 17 MB file was taken";
    } catch (const SqliteException& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("超过 16 MB")))
            << e.message().toStdString();
    }
    // After the refusal, the two rules of the earlier import remain and nothing else.
    EXPECT_EQ(ruleTexts().size(), 2);
}

TEST_F(RuleSetTest, ImportedScriptReplacesShippedRowsAndKeepsTheRest) {
    const QString script = folder.file(QStringLiteral("rules.sql"));
    {
        QFile f(script);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("-- two rules\n"
                "INSERT OR REPLACE INTO site_rule(id, site_name, site_url) VALUES (1, '一', "
                "'@BASE@/a/');\n"
                "INSERT OR REPLACE INTO site_rule(id, site_name, site_url) VALUES (2, '二', "
                "'@BASE@/b/');\n");
    }
    addRule(1, QStringLiteral("old"));
    addRule(7, QStringLiteral("mine"));
    addRecentRead(QStringLiteral("一"), QStringLiteral("书"), QString(), QString(), QString());
    ASSERT_TRUE(importRuleScript(script, QStringLiteral("http://h:1")));
    const SiteRuleList rules = loadSiteRules();
    // The row "old" that addRule put at 1 is replaced by 一, while the user's rule at 7 stays.
    EXPECT_EQ(ids(rules),
              (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("7")}));
    EXPECT_EQ(rules[0].siteUrl, QStringLiteral("http://h:1/a/"));
    // The recent-read entry for 一 is still found at id 1 after the import.
    EXPECT_EQ(recentReadId(QStringLiteral("一"), QStringLiteral("书")).value(), 1);
    // A missing script returns false, where a refused script throws.
    EXPECT_FALSE(importRuleScript(folder.file(QStringLiteral("missing.sql"))));
}

} // namespace
