// rules: the site rules of the library loaded, found by name or address and selected, rule
// files taken in, the shipped rules installed; depends on core, store and net, never on
// widgets.
#pragma once

#include "net/Url.h"
#include "rules/SiteRule.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

namespace zvrd {

// All rules of zvrd.db in the order the database returns them; database errors leave as
// SqliteException.
SiteRuleList loadSiteRules();

// Imports the rule rows of the SQL script fileName into zvrd.db ("@BASE@" replaced by base): the
// rows are the user's and take the ids they give; a shipped rule standing at one of those ids
// moves to a free id, and the selection in config.ini follows it. False when the file cannot be
// read; a statement other than inserting rule rows, or any error, leaves as SqliteException
// with nothing imported.
// With imported, how many rule rows the file gave.
bool importRuleScript(const QString& fileName, const QString& base = QString(),
                      int* imported = nullptr);

// The rules shipped with the program: share/zvrd/site_rules.sql beside the executable's folder
// (../share/zvrd/), so an unpacked package works from any root.
QString shippedRulesFile(const QString& executableFolder = QString());
// The version a rule script names in a "shipped-rules-version: N" line; 0 without one.
int shippedRulesVersion(const QString& script);
// The version of the shipped rules zvrd.db last received; 0 when none.
int installedRulesVersion();
// Merges the shipped rules into zvrd.db when they are newer than those it last received: a row
// the user left as shipped is updated, a row the user changed stays as it is and is named in
// keptSites, and no row the user made is touched (a new shipped rule goes to a free id).
struct ShippedRulesOutcome {
    bool installed = false; // false when the file is missing or not newer
    QStringList keptSites;
};
ShippedRulesOutcome installShippedRules(const QString& fileName);
// True when the file holds shipped rules newer than those zvrd.db last received.
bool shippedRulesPending(const QString& fileName);
// What the reader is told of kept rules; empty for none.
QString keptRulesNotice(const QStringList& sites);

// The first rule, in load order, whose site name equals name exactly; an empty rule when none.
SiteRule findRuleBySiteName(const SiteRuleList& rules, const QString& name);
// The first rule, in load order, of the site an address belongs to (its server: host and port,
// 80 and 443 one, letter case ignored); an empty rule when none. A novel's address pasted by the
// reader is opened with it.
SiteRule findRuleByAddress(const SiteRuleList& rules, const QString& address);

// The selected sites (config.ini: section target_site, key selected); empty when missing.
QString readSelectionSetting();

// The rules whose id equals one of the pieces of the selection value cut at ",", in load order,
// each once. Pieces are compared exactly: no trimming, letter case counts.
SiteRuleList selectRules(const SiteRuleList& rules, const QString& selection);

// The text after the last "."; the whole text when it has none.
QString fileExtension(const QString& text);

} // namespace zvrd
