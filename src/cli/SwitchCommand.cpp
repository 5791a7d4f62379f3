/*
 * Carries out switch. With SITE and NAME only, it lists every candidate that findOtherSources
 * gives for a novel in the recent reads, one tab-separated row each. With NEWSITE, it moves the
 * novel to the candidate from that site through switchSource and prints the outcome's status text.
 */
#include "Commands.h"

#include "store/NovelLibrary.h"
#include "workers/SourceSwitch.h"

namespace zvrd {

// args has two or three entries, guaranteed by the command table in main. args[2] is read only
// when the size is not 2.
int switchCommand(const QStringList& args, QTextStream& out, QTextStream& err) {
    const QString& site = args[0];
    const QString& name = args[1];
    const NovelId id = recentReadId(site, name);
    // An unknown novel gives exit 1 here, before any other site is asked.
    if (!id.isValid()) {
        err << "zvrd-cli: no novel \"" << name << "\" of site \"" << site << "\"\n";
        return 1;
    }
    const NovelInfo novel = recentReadInfo(site, name);
    const QList<SourceCandidate> found = findOtherSources(id, site, name, novel.author);
    if (args.size() == 2) {
        for (const SourceCandidate& c : found)
            out << c.siteName << '\t' << c.info.name << '\t' << c.info.author << '\t'
                << c.info.latestChapter << '\t' << c.list.count << '\t' << c.answerMs << '\t'
                << (c.sameAuthor ? "same-author" : "other-author") << '\n';
        if (found.isEmpty())
            err << QStringLiteral("其他目标站都没有找到《%1》。").arg(name) << '\n';
        return found.isEmpty() ? 1 : 0;
    }
    // NEWSITE must be one of the candidates just found, compared by exact site name. Exit 0 only
    // when the switch gives back a valid novel id.
    for (const SourceCandidate& c : found) {
        if (c.siteName != args[2])
            continue;
        const SwitchOutcome outcome = switchSource(id, c);
        out << outcome.statusText << '\n';
        return outcome.novelId.isValid() ? 0 : 1;
    }
    err << QStringLiteral("目标站「%1」没有找到《%2》。").arg(args[2], name) << '\n';
    return 1;
}

} // namespace zvrd
