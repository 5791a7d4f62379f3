// zvrd-cli: the reader's engine from a terminal, for rule authors and scripts. Output is UTF-8,
// one record per line, fields separated by a tab. Exit 0: something found (download: every
// chapter stored); 1: nothing found; 2: usage error, unknown site, regular-expression, database or
// file error (text on stderr); 3: download stored the novel but some chapters failed (update:
// some sites could not be read). check: 0 every site ok, 1 some site failed a step.
#include "Commands.h"
#include "Interrupt.h"
#include "TerminalOutput.h"
#include "core/DataFolder.h"
#include "core/Text.h"
#include "export/NovelExport.h"
#include "net/HttpLibrary.h"
#include "pages/PageRenderer.h"
#include "rules/Extractors.h"
#include "rules/PatternNotation.h"
#include "rules/RuleSet.h"
#include "rules/SiteSettings.h"
#include "store/NovelLibrary.h"
#include "store/Schema.h"
#include "store/SiteChecks.h"
#include "store/SiteRules.h"
#include "store/SqliteTable.h"
#include "workers/HeadlessSurface.h"
#include "workers/LibraryUpdate.h"
#include "workers/NovelRemoval.h"
#include "workers/OpenNovelWorker.h"
#include "workers/SearchWorkers.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QTextStream>

#include <cstdio>
#include <optional>
#include <unistd.h>

using namespace zvrd;

namespace {

// Exit statuses of every command. main passes the one a command returns back to the shell, except
// that an interrupt replaces it with kInterrupted and an exception leaves kError.
constexpr int kFound = 0;
constexpr int kNothing = 1;
constexpr int kError = 2;
constexpr int kIncomplete = 3;
// Only export returns kRefused: missing chapters made it refuse to write the book.
constexpr int kRefused = 4;
constexpr int kInterrupted = 130; // as a shell reports a command ended by Ctrl+C

// Printed to stderr with exit 2 on every usage error (usageError). For --help it goes to stdout
// with exit 0, followed by kDataFolderHelp and the folder in use.
const char* kUsage =
    "usage: zvrd-cli [--data DIR] COMMAND ...\n"
    "  info SITE URL            the novel on an information page\n"
    "  directory SITE URL       index, name and address of every chapter of a list page\n"
    "  chapter SITE URL         the cleaned chapter text (--pictures: its picture addresses)\n"
    "  searchpage SITE URL      name, author, latest chapter and address of every result\n"
    "  search NAME              every selected site searched at once: one line per novel found\n"
    "                           (site, name, author, latest chapter, address); status texts on "
    "stderr\n"
    "  download [SITE] URL      opens the novel at URL as the window would: recent read, chapter\n"
    "                           list, every chapter not stored yet downloaded (again after an\n"
    "                           interruption); prints the final status text; exit 3 when some\n"
    "                           chapters failed. Without SITE, the site whose address URL has\n"
    "                           (exit 2 when no rule has it)\n"
    "  update [SITE NAME]       checks every novel of the library (or the one named) for new\n"
    "                           chapters, stores and downloads them; one line per novel (site,\n"
    "                           name, new chapters, status); exit 0 new chapters found, 1 none,\n"
    "                           3 some sites could not be read\n"
    "  remove SITE NAME         removes the novel, its chapters and its book folder\n"
    "  export SITE NAME (--epub FILE | --txt FILE) [--encoding utf-8|gbk] [--allow-missing]\n"
    "             [--script original|simplified|traditional]\n"
    "                           writes the stored novel as an EPUB 3 book or a text file;\n"
    "                           exit 1 unknown novel, 4 refused because chapters are missing\n"
    "                           (--allow-missing puts a placeholder in their place); --script\n"
    "                           gives the book in simplified or traditional characters\n"
    "  site [NAME [--in-flight N] [--spacing MS] [--adapt on|off] [--reset]\n"
    "             [--chapter-next PATTERN] [--list-next PATTERN] [--distinct on|off]\n"
    "             [--user-agent TEXT] [--referer URL|linked|none] [--header \"NAME: VALUE\"|none]\n"
    "             [--cookie TEXT|none] [--check-word TEXT|none] [--check-page URL|none]]\n"
    "                           the speed limits, paging and request headers of every site (or\n"
    "                           the one named): site, server, requests in flight at most,\n"
    "                           milliseconds between starts at least, adapt on/off, own or\n"
    "                           default, next-page patterns of chapters and of lists, repeated\n"
    "                           links kept once on/off, User-Agent, Referer (linked: the page\n"
    "                           that linked there), header lines (joined by \\n), cookie or\n"
    "                           no-cookie (never shown), the word and the information page\n"
    "                           the health check starts from; with options sets them (--reset: "
    "the\n"
    "                           program's limits again; --header repeated for more lines); a "
    "value\n"
    "                           out of range, a pattern that does not compile or a malformed\n"
    "                           header is refused (exit 2)\n"
    "  check [SITE...] [--keyword WORD] [--verbose]\n"
    "                           checks every site (or those named): search, information page,\n"
    "                           chapter list, first and last chapter; one line per step (site,\n"
    "                           step, result, time, reason) and a status line per site;\n"
    "                           --verbose adds each address, status, the page's first bytes and\n"
    "                           what each rule field captured; exit 0 all ok, 1 some site failed\n"
    "  switch SITE NAME [NEWSITE]\n"
    "                           换源: the same novel on the other selected sites (site, name,\n"
    "                           author, latest chapter, chapters, answer ms, same-author or\n"
    "                           other-author); with NEWSITE carries it there with the reading\n"
    "                           place; exit 1 unknown novel or not found elsewhere\n"
    "  import-rules FILE [--base URL]\n"
    "                           runs the SQL of FILE on zvrd.db (\"@BASE@\" becomes URL)\n"
    "  --help, --version\n";

// Printed only for --help, after kUsage; usage errors leave it out.
const char* kDataFolderHelp =
    "The data folder (zvrd.db, novel_info.db, config.ini, book/) is, in this order: --data DIR,\n"
    "the ZVRD_DATA environment variable, the program's folder when a file named \"portable\"\n"
    "stands beside it, else $XDG_DATA_HOME/zvrd (~/.local/share/zvrd).\n";

// Rows on stdout and texts on stderr, without the control characters a site may put in them;
// progress, the program's own line rewritten in place, straight to stderr.
struct Output {
    // The devices are declared before the streams that write into them, so they are built first
    // and destroyed last. Each stream therefore always has a live device to flush into.
    TerminalOutput outDevice{stdout};
    TerminalOutput errDevice{stderr};
    QTextStream out{&outDevice};
    QTextStream err{&errDevice};
    // Progress bypasses errDevice: its carriage return and ESC [ K, which erase the line, would
    // otherwise be stripped as control bytes.
    QTextStream progress{stderr};
    Output() {
        out.setEncoding(QStringConverter::Utf8);
        err.setEncoding(QStringConverter::Utf8);
        progress.setEncoding(QStringConverter::Utf8);
    }
    // Flushes the two filtered streams while their TerminalOutput devices still exist. Progress is
    // flushed after each write instead.
    ~Output() {
        out.flush();
        err.flush();
    }
};

// The window surface of a terminal: rows on stdout, status texts on stderr, and on a terminal
// the download progress as one line that is rewritten in place.
std::shared_ptr<HeadlessSurface> consoleSurface(Output& io, bool showStatuses = true) {
    // Decided once per surface. When stderr is a file or a pipe, the progress callback writes
    // nothing, so a log gets no carriage returns or erase sequences.
    const bool terminal = isatty(STDERR_FILENO) == 1;
    return std::make_shared<HeadlessSurface>(
        [&io](const QString& site, const QString& name, const QString& author,
              const QString& latest, const QString& url) {
            // One row per novel found, flushed at once so a script reading the pipe sees each
            // result as it comes.
            io.out << site << '\t' << name << '\t' << author << '\t' << latest << '\t' << url
                   << '\n';
            io.out.flush();
        },
        [&io, showStatuses](const QString& text) {
            // update passes false: each novel's status goes into its row on stdout instead.
            if (!showStatuses)
                return;
            io.err << text << '\n';
            io.err.flush();
        },
        [&io, terminal](int stored, int failed, int total, const QString& note) {
            if (!terminal)
                return;
            // A total of zero or less only erases the line. Example: stored 12, failed 1, total
            // 40, note empty gives "12/40 stored, 1 failed" over the previous progress text.
            if (total <= 0)
                io.progress << "\r\033[K";
            else
                io.progress << "\r\033[K" << stored << '/' << total << " stored, " << failed
                            << " failed"
                            << (note.isEmpty() ? QString() : QStringLiteral("  ") + note);
            io.progress.flush();
        });
}

// A worker's error on stderr; true when there was one.
bool printError(const QString& error, Output& io) {
    // An empty text means no error. The bool result lets callers fold several errors into one
    // flag.
    if (error.isEmpty())
        return false;
    QString text = error;
    // A carriage return would move the cursor back and let the rest overwrite the visible start of
    // the line, so it becomes a space. The copy is needed because error is const; errDevice drops
    // the other controls.
    io.err << "zvrd-cli: " << text.replace(QLatin1Char('\r'), QLatin1Char(' ')) << '\n';
    return true;
}

int usageError(Output& io) {
    io.err << kUsage;
    return kError;
}

int searchCommand(const QString& typed, Output& io) {
    // searchWords may leave nothing of what was typed; that counts as a usage error, exit 2.
    const QString name = searchWords(typed);
    if (name.isEmpty())
        return usageError(io);
    auto surface = consoleSurface(io);
    auto search = std::make_unique<SearchCoordinator>(name, surface, Task::Ownership::Held);
    runTask(*search);
    bool failed = printError(search->errorText(), io);
    for (const QString& error : search->siteErrors())
        failed = printError(error, io) || failed;
    if (failed)
        return kError;
    // Any error gives exit 2 even when other sites found novels. Otherwise the rows the surface
    // received decide between 0 and 1.
    return surface->resultCount() > 0 ? kFound : kNothing;
}

int downloadCommand(const SiteRule& rule, const QString& url, Output& io) {
    extractTemplates();
    // As a double-click on a result row: the stored record of a novel opened before, otherwise
    // the information page.
    NovelInfo info = parseInfoPage(url, rule);
    // A novel already in the recent reads is opened from its stored record, read while holding
    // appMutex(). The parsed page only supplies the name used to find it.
    if (hasRecentRead(rule.siteName, info.name)) {
        std::lock_guard lock(appMutex());
        info = recentReadInfo(rule.siteName, info.name);
    }
    auto surface = consoleSurface(io);
    auto worker = std::make_unique<OpenNovelWorker>(info, rule.siteName, surface, false,
                                                    Task::Ownership::Held);
    runTask(*worker);
    if (printError(worker->errorText(), io))
        return kError;
    // The last status is printed to stdout even when the novel did not open; exit 1 follows then.
    // Exit 3 means it opened but some chapters are still not stored.
    io.out << surface->lastStatus() << '\n';
    if (!worker->opened())
        return kNothing;
    return worker->chaptersNotStored() > 0 ? kIncomplete : kFound;
}

int updateCommand(const QString& site, const QString& name, Output& io) {
    extractTemplates();
    // Statuses off: each novel's status is already its row's last field.
    auto surface = consoleSurface(io, false);
    auto worker = std::make_unique<LibraryUpdateWorker>(surface, Task::Ownership::Held, site, name);
    runTask(*worker);
    if (printError(worker->errorText(), io))
        return kError;
    const QList<NovelUpdate> results = worker->results();
    bool error = false;
    bool failed = false;
    int stored = 0;
    for (const NovelUpdate& update : results) {
        if (update.novelName.isEmpty())
            continue; // not reached before an interrupt
        // An error's own text goes to stderr; the novel's line only says that it failed.
        if (update.error)
            io.err << "zvrd-cli: " << update.siteName << ' ' << update.novelName << ": "
                   << update.status << '\n';
        // Row fields: site, name, new chapters stored, and the status, or 任务出错 for a novel whose
        // task failed (its message went to stderr above).
        io.out << update.siteName << '\t' << update.novelName << '\t' << update.storedNew() << '\t'
               << (update.error ? QStringLiteral("任务出错") : update.status) << '\n';
        error = error || update.error;
        // error outranks failed, which outranks found. Example: one novel in error and another
        // storing 5 chapters gives exit 2; no error, 3 stored and 2 not stored gives exit 3.
        failed = failed || update.failed() || update.notStored > 0;
        stored += update.storedNew();
    }
    // The summary goes to stderr even when the list is empty.
    io.err << updateSummaryText(results) << '\n';
    // A site and name that give no result mean an unknown novel, exit 2. remove and export give 1
    // for that case.
    if (!site.isEmpty() && results.isEmpty()) {
        io.err << "zvrd-cli: no novel \"" << name << "\" of site \"" << site << "\"\n";
        return kError;
    }
    if (error)
        return kError;
    if (failed)
        return kIncomplete;
    return stored > 0 ? kFound : kNothing;
}

int removeCommand(const QString& site, const QString& name, Output& io) {
    // removeNovel's false is taken to mean the novel is unknown: exit 1.
    if (removeNovel(site, name))
        return kFound;
    io.err << "zvrd-cli: no novel \"" << name << "\" of site \"" << site << "\"\n";
    return kNothing;
}

int exportCommand(QStringList args, Output& io) {
    // Site and name come first. What remains is read as option and value pairs, except
    // --allow-missing, which stands alone.
    if (args.size() < 2)
        return usageError(io);
    const QString site = args.takeFirst();
    const QString name = args.takeFirst();
    ExportOptions options;
    int targets = 0;
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        if (option == QLatin1String("--allow-missing")) {
            options.allowMissing = true;
            continue;
        }
        // A value-taking option with nothing after it, an unknown option, or a value outside the
        // listed ones is a usage error. The encoding is compared without case, the script with
        // case.
        if (args.isEmpty())
            return usageError(io);
        const QString value = args.takeFirst();
        if (option == QLatin1String("--epub") || option == QLatin1String("--txt")) {
            options.format =
                option == QLatin1String("--epub") ? ExportFormat::Epub : ExportFormat::Text;
            options.fileName = value;
            // Exactly one target is allowed. Example: --epub a.epub --txt b.txt sets targets to 2
            // and is refused, even though the later one already replaced the format and file name.
            ++targets;
        } else if (option == QLatin1String("--encoding") &&
                   (value.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) == 0 ||
                    value.compare(QLatin1String("gbk"), Qt::CaseInsensitive) == 0)) {
            options.encoding = value.compare(QLatin1String("gbk"), Qt::CaseInsensitive) == 0
                                   ? TextEncoding::Gbk
                                   : TextEncoding::Utf8;
        } else if (option == QLatin1String("--script") &&
                   (value == QLatin1String("original") || value == QLatin1String("simplified") ||
                    value == QLatin1String("traditional"))) {
            options.script = value == QLatin1String("simplified")    ? ChineseScript::Simplified
                             : value == QLatin1String("traditional") ? ChineseScript::Traditional
                                                                     : ChineseScript::Original;
        } else {
            return usageError(io);
        }
    }
    if (targets != 1)
        return usageError(io);
    // As a task: an interrupt stops it at the next chapter, leaving no half-written book.
    ExportResult result;
    FunctionTask exporting([&] { result = exportNovel(site, name, options); });
    runTask(exporting);
    if (printError(exporting.errorText(), io))
        return kError;
    const QString text = exportStatusText(result, name, options.fileName);
    // Failed falls out of the switch to the generic error line with exit 2.
    switch (result.kind) {
    case ExportResult::Kind::Written:
        io.out << text << '\n';
        return kFound;
    case ExportResult::Kind::UnknownNovel:
        io.err << "zvrd-cli: no novel \"" << name << "\" of site \"" << site << "\"\n";
        return kNothing;
    case ExportResult::Kind::MissingChapters:
        io.err << "zvrd-cli: " << text << '\n';
        return kRefused;
    case ExportResult::Kind::Failed:
        break;
    }
    io.err << "zvrd-cli: " << text << '\n';
    return kError;
}

std::optional<SiteRule> ruleNamed(const QString& site, Output& io) {
    // Exact match on the site name only (check also accepts the id). The rules are loaded again on
    // each call, so a call after a change sees the stored values.
    for (const SiteRule& rule : loadSiteRules()) {
        if (rule.siteName == site)
            return rule;
    }
    io.err << "zvrd-cli: no site rule named \"" << site << "\"\n";
    return std::nullopt;
}

// The cookie is the reader's secret: only whether there is one is shown.
void printSiteSpeed(const SiteRule& rule, Output& io) {
    // One row of 15 tab-separated fields, in the order the usage text lists them for site.
    const SiteSpeed speed = siteSpeed(rule);
    // Example: a linked referer plus a fixed address prints "linked,ADDRESS"; neither prints an
    // empty field.
    QString referer = rule.refererFromLink ? QStringLiteral("linked") : QString();
    if (!rule.referer.isEmpty())
        referer += (referer.isEmpty() ? QString() : QStringLiteral(",")) + rule.referer;
    QStringList extra;
    // Blank header lines are dropped and the rest trimmed. They are joined by the two characters
    // backslash and n, so the row stays one line.
    for (const QString& line : rule.extraHeaders.split(QLatin1Char('\n'))) {
        if (!line.trimmed().isEmpty())
            extra.append(line.trimmed());
    }
    io.out << rule.siteName << '\t' << speed.server << '\t' << speed.inFlight << '\t'
           << speed.spacingMs << '\t' << (speed.adapt ? "on" : "off") << '\t'
           << (speed.own ? "own" : "default") << '\t' << rule.chapterNextPage << '\t'
           << rule.directoryNextPage << '\t' << (rule.distinctLinks ? "on" : "off") << '\t'
           << rule.userAgent << '\t' << referer << '\t' << extra.join(QStringLiteral("\\n")) << '\t'
           << (siteCookie(rule).isEmpty() ? "no-cookie" : "cookie") << '\t' << rule.checkKeyword
           << '\t' << rule.checkInfoPageUrl << '\n';
}

// site [NAME [options]]: shows or sets a site's speed limits.
int siteCommand(QStringList args, Output& io) {
    // No arguments: every site's row, exit 0 even when there are no rules.
    if (args.isEmpty()) {
        for (const SiteRule& rule : loadSiteRules())
            printSiteSpeed(rule, io);
        return kFound;
    }
    const std::optional<SiteRule> rule = ruleNamed(args.takeFirst(), io);
    if (!rule)
        return kError;
    if (args.isEmpty()) {
        printSiteSpeed(*rule, io);
        return kFound;
    }
    // --reset counts only alone. Followed by more options, it takes the next word as its value and
    // falls to the usage error.
    if (args == QStringList{QStringLiteral("--reset")}) {
        resetSiteSpeed(*rule);
        printSiteSpeed(*rule, io);
        return kFound;
    }
    // The working copies start from the current values, so a group written back keeps the fields
    // no option changed.
    SiteSpeed speed = siteSpeed(*rule);
    SitePagingRow paging{rule->id, rule->chapterNextPage, rule->directoryNextPage,
                         rule->distinctLinks};
    SiteRule headers = *rule;
    std::optional<QString> cookie;
    SiteCheckRow check{rule->id, rule->checkKeyword, rule->checkInfoPageUrl};
    bool checkSet = false;
    bool speedSet = false;
    bool pagingSet = false;
    bool headersSet = false;
    bool headerLinesGiven = false;
    while (!args.isEmpty()) {
        const QString option = args.takeFirst();
        // Every option here takes a value; an option left without one is a usage error.
        if (args.isEmpty())
            return usageError(io);
        const QString value = args.takeFirst();
        bool number = true;
        const bool onOff = value == QLatin1String("on") || value == QLatin1String("off");
        const bool pagingOption = option == QLatin1String("--chapter-next") ||
                                  option == QLatin1String("--list-next") ||
                                  option == QLatin1String("--distinct");
        const bool headerOption = option == QLatin1String("--user-agent") ||
                                  option == QLatin1String("--referer") ||
                                  option == QLatin1String("--header");
        const bool checkOption =
            option == QLatin1String("--check-word") || option == QLatin1String("--check-page");
        // Each option marks the group it belongs to for writing; --cookie is marked by the
        // optional being set instead. An unknown option also marks speed, but returns a usage
        // error before anything is written.
        if (option != QLatin1String("--cookie"))
            (checkOption    ? checkSet
             : pagingOption ? pagingSet
             : headerOption ? headersSet
                            : speedSet) = true;
        if (checkOption) {
            // "none" clears the check word or page, and any other value is trimmed. Header values
            // below are taken as given.
            const QString given = value == QLatin1String("none") ? QString() : value.trimmed();
            (option == QLatin1String("--check-word") ? check.keyword : check.infoPageUrl) = given;
        } else if (option == QLatin1String("--user-agent")) {
            headers.userAgent = value;
        } else if (option == QLatin1String("--referer")) {
            // "linked" turns on the referer from the linking page and clears the fixed one. "none"
            // clears both. Any other value becomes the fixed referer and turns linked off.
            headers.refererFromLink = value == QLatin1String("linked");
            headers.referer = value == QLatin1String("linked") || value == QLatin1String("none")
                                  ? QString()
                                  : value;
        } else if (option == QLatin1String("--header")) {
            // The first --header replaces the rule's lines, the next ones add to them; "none"
            // clears them.
            if (!headerLinesGiven)
                headers.extraHeaders.clear();
            headerLinesGiven = true;
            if (value != QLatin1String("none"))
                headers.extraHeaders +=
                    (headers.extraHeaders.isEmpty() ? QString() : QStringLiteral("\n")) + value;
        } else if (option == QLatin1String("--cookie")) {
            cookie = value == QLatin1String("none") ? QString() : value;
        } else if (option == QLatin1String("--in-flight"))
            speed.inFlight = value.toInt(&number);
        else if (option == QLatin1String("--spacing"))
            speed.spacingMs = value.toInt(&number);
        else if (option == QLatin1String("--adapt") && onOff)
            speed.adapt = value == QLatin1String("on");
        else if (option == QLatin1String("--chapter-next"))
            paging.chapterNextPage = value;
        else if (option == QLatin1String("--list-next"))
            paging.directoryNextPage = value;
        else if (option == QLatin1String("--distinct") && onOff)
            paging.distinctLinks = value == QLatin1String("on");
        else
            return usageError(io);
        // number turns false only from toInt on --in-flight or --spacing. Example: --spacing 1.5
        // stops with exit 2.
        if (!number) {
            io.err << "zvrd-cli: " << option << " 需要一个整数：" << value << '\n';
            return kError;
        }
    }
    // Every value is checked before any setter runs, so a refused value leaves all groups as they
    // were. With no --cookie, the headers are checked together with an empty cookie.
    for (const QString& problem : {speedLimitProblem(speed.inFlight, speed.spacingMs),
                                   nextPagePatternProblem(paging.chapterNextPage),
                                   nextPagePatternProblem(paging.directoryNextPage),
                                   requestHeadersProblem(headers, cookie.value_or(QString()))}) {
        if (!problem.isEmpty()) {
            io.err << "zvrd-cli: " << problem << '\n';
            return kError;
        }
    }
    // Only touched groups are written. The speed is written with all three values, including the
    // ones kept from the rule.
    if (speedSet)
        setSiteSpeed(*rule, speed.inFlight, speed.spacingMs, speed.adapt);
    if (pagingSet)
        setSitePaging(paging);
    if (headersSet)
        setSiteRequestHeaders(headers);
    if (cookie)
        setSiteCookie(*rule, *cookie);
    if (checkSet)
        setSiteCheckRow(check);
    // Read again so the row shows what was stored. If the rule cannot be found, the old one is
    // printed.
    const std::optional<SiteRule> changed = ruleNamed(rule->siteName, io);
    printSiteSpeed(changed ? *changed : *rule, io);
    return kFound;
}

int infoCommand(const SiteRule& rule, const QString& url, Output& io) {
    const NovelInfo info = parseInfoPage(url, rule);
    // The key=value names follow the rule fields the page fills. isMatch reports info.matched, but
    // the exit status depends only on whether any of the four values is non-empty.
    io.out << "isMatch=" << (info.matched ? 1 : 0) << '\n'
           << "strInfoPageUrl=" << info.infoPageUrl << '\n'
           << "strNovelName=" << info.name << '\n'
           << "strNovelAuthor=" << info.author << '\n'
           << "strLatestChapter=" << info.latestChapter << '\n'
           << "strDirectoryPageUrl=" << info.directoryPageUrl << '\n';
    const bool any = !info.name.isEmpty() || !info.author.isEmpty() ||
                     !info.latestChapter.isEmpty() || !info.directoryPageUrl.isEmpty();
    return any ? kFound : kNothing;
}

int directoryCommand(const SiteRule& rule, const QString& url, Output& io) {
    const ChapterList dir = parseDirectoryPage(url, rule);
    // The index starts at 0 and follows the list page's order.
    for (int i = 0; i < dir.count; ++i)
        io.out << i << '\t' << dir.names[i] << '\t' << dir.urls[i] << '\n';
    return dir.count > 0 ? kFound : kNothing;
}

int chapterCommand(const SiteRule& rule, const QString& url, bool pictures, Output& io) {
    const QString content = parseChapterContent(rule, url);
    if (!pictures) {
        if (!content.isEmpty())
            io.out << content << '\n';
        return content.isEmpty() ? kNothing : kFound;
    }
    // With --pictures, only the picture addresses found in the cleaned text are printed; exit 1
    // when there are none.
    const QStringList urls = imageUrls(content);
    for (const QString& address : urls)
        io.out << address << '\n';
    return urls.isEmpty() ? kNothing : kFound;
}

int searchPageCommand(const SiteRule& rule, const QString& url, Output& io) {
    const SearchResults data = parseSearchPage(url, rule);
    // count drives the loop over four parallel lists: name, author, latest chapter, information
    // page.
    for (int i = 0; i < data.count; ++i)
        io.out << data.names[i] << '\t' << data.authors[i] << '\t' << data.latestChapters[i] << '\t'
               << data.infoPageUrls[i] << '\n';
    return data.count > 0 ? kFound : kNothing;
}

int importRulesCommand(const QString& file, const QString& base, Output& io) {
    int imported = 0;
    // imported is filled by importRuleScript. A false result is reported as an unreadable file
    // with exit 2.
    if (importRuleScript(file, base, &imported)) {
        io.out << QStringLiteral("已导入 %1 条站点规则。").arg(imported) << '\n';
        return kFound;
    }
    io.err << "zvrd-cli: cannot read " << file << '\n';
    return kError;
}

// Opens the library for command: an exit status when it may not be written, upgraded when it
// must be, read-only for a command that only reads. Commands that only read never write the
// library: a library of another account is read as it is, and the owner's own one is written at
// start only when it has to be upgraded.
std::optional<int> openLibraryFor(const QString& command, const QStringList& args, Output& io) {
    static const QStringList readOnly = {QStringLiteral("info"),    QStringLiteral("directory"),
                                         QStringLiteral("chapter"), QStringLiteral("searchpage"),
                                         QStringLiteral("search"),  QStringLiteral("export")};
    // reading needs a read-only command and both database files already present. Example: info on
    // a fresh, empty folder is not reading, so the library is prepared first like any writing
    // command.
    const QString problem = libraryOwnershipProblem();
    // "site" with a name alone only shows.
    const bool shows = command == QLatin1String("site") && args.size() <= 1;
    const bool reading = (readOnly.contains(command) || shows) &&
                         QFileInfo::exists(ruleDatabasePath()) &&
                         QFileInfo::exists(novelDatabasePath());
    // A library of another account is refused for writing commands, and for reading ones whose
    // database files are missing.
    if (!problem.isEmpty() && !reading) {
        io.err << "zvrd-cli: " << problem << '\n';
        return kError;
    }
    // Example: search on the owner's library with both files present upgrades only when the
    // library is not current or shipped rules are pending. On another account's library, it never
    // upgrades.
    const bool upgrade =
        !reading ||
        (problem.isEmpty() && (!libraryIsCurrent() || shippedRulesPending(shippedRulesFile())));
    if (upgrade) {
        // A first start on an empty folder gets the tables and the shipped rules.
        prepareLibrary();
        // import-rules skips the shipped rules; every other command that prepared the library
        // installs them and reports on stderr the sites whose rules were kept.
        if (command != QLatin1String("import-rules")) {
            if (const QString notice =
                    keptRulesNotice(installShippedRules(shippedRulesFile()).keptSites);
                !notice.isEmpty())
                io.err << "zvrd-cli: " << notice << '\n';
        }
    }
    // Set after any upgrade, so the upgrade itself can still write.
    if (reading)
        setReadOnlyAccess(true);
    return std::nullopt;
}

// The commands that name a site and an address (download also an address alone).
int addressCommand(const QString& command, QStringList args, Output& io) {
    std::optional<SiteRule> rule;
    // download with one argument: the site is found from the address and put in front, so args
    // become SITE URL like the other commands.
    if (command == QLatin1String("download") && args.size() == 1) {
        // A novel's address alone: the site it belongs to is found by it.
        rule = findRuleByAddress(loadSiteRules(), args[0]);
        if (rule->siteName.isEmpty()) {
            io.err << "zvrd-cli: no site rule for the address " << args[0] << '\n';
            return kError;
        }
        args.prepend(rule->siteName);
    }
    // --pictures is taken out wherever it stands, and only for chapter. For any other command it
    // stays and makes the count wrong.
    const bool pictures =
        command == QLatin1String("chapter") && args.removeAll(QStringLiteral("--pictures")) > 0;
    if (args.size() != 2)
        return usageError(io);
    // download by address already has its rule; the rest look it up by name, exit 2 when none has
    // it.
    if (!rule)
        rule = ruleNamed(args[0], io);
    if (!rule)
        return kError;
    applySpeedLimits(); // the reader's own limits for this site hold here too
    const QString& url = args[1];
    if (command == QLatin1String("info"))
        return infoCommand(*rule, url, io);
    if (command == QLatin1String("directory"))
        return directoryCommand(*rule, url, io);
    if (command == QLatin1String("chapter"))
        return chapterCommand(*rule, url, pictures, io);
    if (command == QLatin1String("download"))
        return downloadCommand(*rule, url, io);
    // searchpage is the only command left in byAddress.
    return searchPageCommand(*rule, url, io);
}

// Every command on an opened library, each with the numbers of arguments it takes.
int runLibraryCommand(const QString& command, const QStringList& args, Output& io) {
    using Run = std::function<int(const QStringList&, Output&)>;
    struct Command {
        QList<qsizetype> argumentCounts; // empty: the command checks its own
        Run run;
    };
    // Built once, on the first call. A non-empty argumentCounts is checked before the command
    // runs. Example: update with one argument is not in {0, 2}, so it gets the usage text and exit
    // 2.
    static const QHash<QString, Command> commands = {
        {QStringLiteral("import-rules"),
         {{1, 3},
          [](const QStringList& a, Output& out) {
              // With three arguments, the middle one must be --base.
              if (a.size() == 3 && a[1] != QLatin1String("--base"))
                  return usageError(out);
              return importRulesCommand(a[0], a.size() == 3 ? a[2] : QString(), out);
          }}},
        {QStringLiteral("search"),
         {{1}, [](const QStringList& a, Output& out) { return searchCommand(a[0], out); }}},
        {QStringLiteral("update"),
         {{0, 2},
          [](const QStringList& a, Output& out) {
              // value() gives empty strings when there are no arguments, which selects every novel
              // of the library.
              return updateCommand(a.value(0), a.value(1), out);
          }}},
        {QStringLiteral("remove"),
         {{2}, [](const QStringList& a, Output& out) { return removeCommand(a[0], a[1], out); }}},
        {QStringLiteral("export"), {{}, exportCommand}},
        {QStringLiteral("site"), {{}, siteCommand}},
        {QStringLiteral("check"),
         {{}, [](const QStringList& a, Output& out) { return checkCommand(a, out.out, out.err); }}},
        {QStringLiteral("switch"),
         {{2, 3},
          [](const QStringList& a, Output& out) { return switchCommand(a, out.out, out.err); }}},
    };
    static const QStringList byAddress = {QStringLiteral("info"), QStringLiteral("directory"),
                                          QStringLiteral("chapter"), QStringLiteral("searchpage"),
                                          QStringLiteral("download")};
    // The address commands bypass the table: addressCommand checks their arguments.
    if (byAddress.contains(command))
        return addressCommand(command, args, io);
    const auto found = commands.constFind(command);
    if (found == commands.constEnd() ||
        (!found->argumentCounts.isEmpty() && !found->argumentCounts.contains(args.size())))
        return usageError(io);
    return found->run(args, io);
}

int runCommand(QStringList args, Output& io) {
    QString data;
    // --data is recognised only as the very first argument, before the command or --help.
    if (!args.isEmpty() && args[0] == QLatin1String("--data")) {
        // An empty value (an unset variable in a script) must not mean the default library.
        if (args.size() < 2 || args[1].isEmpty()) {
            io.err << "zvrd-cli: --data needs a folder\n";
            return usageError(io);
        }
        data = args[1];
        args = args.mid(2);
    }
    // The folder is chosen before --help so help can show it. It is prepared only after --help and
    // --version have returned, so those never create it.
    const DataFolderChoice folder = chooseDataFolder(data);
    if (!args.isEmpty() && (args[0] == QLatin1String("--help") || args[0] == QLatin1String("-h"))) {
        io.out << kUsage << kDataFolderHelp << "Data folder in use: " << folder.path << " ("
               << folder.source << ")\n";
        return kFound;
    }
    if (!args.isEmpty() && args[0] == QLatin1String("--version")) {
        io.out << "zvrd-cli " << ZVRD_VERSION << '\n';
        return kFound;
    }
    if (args.isEmpty()) {
        return usageError(io);
    }
    // A folder that cannot be used stops the program with exit 2 before the library is touched.
    if (const QString problem = prepareDataFolder(folder.path); !problem.isEmpty()) {
        io.err << "zvrd-cli: " << problem << '\n';
        return kError;
    }
    setDataFolder(folder.path);
    const QString command = args.takeFirst();
    // openLibraryFor must run before the command, as it prepares or locks the library the command
    // uses.
    if (const std::optional<int> refused = openLibraryFor(command, args, io))
        return *refused;
    return runLibraryCommand(command, args, io);
}

} // namespace

int main(int argc, char** argv) {
    // The library holds the reader's cookies and reading: nothing of it is for other accounts.
    keepNewFilesPrivate();
    // Set up before QCoreApplication and before any thread, and cleaned up only after the
    // application's scope has closed.
    http_global_init();
    int code = kError;
    {
        QCoreApplication app(argc, argv);
        Output io;
        // Declared after io, so it is destroyed first: default signal handling returns and the
        // watcher thread is joined while the streams still exist.
        const InterruptCancelsTasks interrupt;
        try {
            code = runCommand(app.arguments().mid(1), io);
            // An interrupt overrides whatever the command returned, even 0, and the line goes to
            // stderr.
            if (InterruptCancelsTasks::interrupted()) {
                io.err << "zvrd-cli: interrupted; everything stored so far is kept\n";
                code = kInterrupted;
            }
        } catch (const RegexException& e) {
            printError(e.message(), io);
        } catch (const SqliteException& e) {
            printError(e.message(), io);
        } catch (const std::exception& e) {
            printError(QString::fromUtf8(e.what()), io);
        }
    }
    http_global_cleanup();
    return code;
}
