/*
 * Runs the check command. It reads the options and site names, picks the matching site rules and
 * runs checkSites inside a held task, then turns every site's result into one exit status.
 * outcomeText and printResult only format. printResult is handed to checkSites as its per-site
 * callback, so each site's lines appear as soon as that site is done, not after the whole run.
 * runTask keeps this thread's event loop turning until the task ends, so what the task posts here
 * is still delivered.
 */
#include "Commands.h"
#include "Interrupt.h"

#include "workers/SiteCheck.h"
#include "workers/Task.h"

namespace zvrd {
namespace {

// Gives the short Chinese label printed in the result column for each outcome. An outcome the
// switch does not list gives an empty column.
QString outcomeText(CheckOutcome outcome) {
    switch (outcome) {
    case CheckOutcome::Ok:
        return QStringLiteral("正常");
    case CheckOutcome::Skipped:
        return QStringLiteral("跳过");
    case CheckOutcome::NoAnswer:
        return QStringLiteral("无法连接");
    case CheckOutcome::HttpStatus:
        return QStringLiteral("HTTP 出错");
    case CheckOutcome::Elsewhere:
        return QStringLiteral("跳转他站");
    case CheckOutcome::AntiBot:
        return QStringLiteral("人机验证");
    case CheckOutcome::Unmatched:
        return QStringLiteral("规则不匹配");
    case CheckOutcome::ShortList:
        return QStringLiteral("目录过短");
    case CheckOutcome::ShortText:
        return QStringLiteral("正文过短");
    case CheckOutcome::RuleError:
        return QStringLiteral("规则出错");
    case CheckOutcome::NotCheckable:
        return QStringLiteral("未能检查");
    }
    return QString();
}

// Prints one tab-separated line per step: site, step, outcome, milliseconds and reason. With
// --verbose, each step's detail lines follow, indented by four spaces. A closing line then gives
// the site's overall status, time and reason.
void printResult(const SiteCheckResult& result, QTextStream& out) {
    for (const CheckStepResult& step : result.steps) {
        out << result.siteName << '\t' << checkStepName(step.step) << '\t'
            << outcomeText(step.outcome) << '\t' << step.elapsedMs << " ms\t"
            << stepReasonText(step) << '\n';
        for (const QString& line : step.detail)
            out << "    " << line << '\n';
    }
    out << result.siteName << '\t' << QStringLiteral("状态") << '\t' << result.status() << '\t'
        << result.elapsedMs << " ms\t" << result.reason() << '\n';
    // The flush makes each site's block reach the stream at once, even while other sites are still
    // being checked.
    out.flush();
}

} // namespace

int checkCommand(QStringList args, QTextStream& out, QTextStream& err) {
    QString keyword;
    bool verbose = false;
    QStringList names;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--verbose")) {
            verbose = true;
        } else if (arg == QLatin1String("--keyword")) {
            // A missing or blank word is refused with exit 2, so "--keyword ''" cannot silently
            // check with no word. A word that is given is used trimmed.
            if (args.isEmpty() || args.first().trimmed().isEmpty()) {
                err << "zvrd-cli: --keyword needs a word\n";
                return 2;
            }
            keyword = args.takeFirst().trimmed();
        } else if (arg.startsWith(QLatin1String("--"))) {
            err << "zvrd-cli: unknown option " << arg << '\n';
            return 2;
        } else {
            names.append(arg);
        }
    }
    const SiteRuleList all = loadSiteRules();
    SiteRuleList rules;
    for (const QString& name : names) {
        // A name matches either the rule's site name or the text of its id. The first unknown name
        // stops the command with exit 2, before any site is checked.
        const auto found = std::find_if(all.begin(), all.end(), [&](const SiteRule& rule) {
            return rule.siteName == name || rule.id.text() == name;
        });
        if (found == all.end()) {
            err << "zvrd-cli: no site rule named \"" << name << "\"\n";
            return 2;
        }
        rules.append(*found);
    }
    // With no names given, every rule is checked. If the rule list itself is empty, the command
    // exits with 2.
    if (names.isEmpty())
        rules = all;
    if (rules.isEmpty()) {
        err << "zvrd-cli: no site rules\n";
        return 2;
    }
    QList<SiteCheckResult> results;
    FunctionTask checking([&] {
        results = checkSites(rules, keyword, verbose,
                             [&out](const SiteCheckResult& result) { printResult(result, out); });
    });
    runTask(checking);
    // An error text from the task (an exception inside checkSites) gives exit 2, whatever results
    // were printed before it.
    if (!checking.errorText().isEmpty()) {
        err << "zvrd-cli: " << checking.errorText() << '\n';
        return 2;
    }
    // std::all_of is true for an empty list, so exit 0 means no site reported a failed check.
    const bool allOk = std::all_of(results.begin(), results.end(),
                                   [](const SiteCheckResult& result) { return result.ok(); });
    return allOk ? 0 : 1;
}

} // namespace zvrd
