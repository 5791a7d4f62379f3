/*
 * Turns a stored novel into a book on disk. exportNovel asks planNovel for the plan and puts its
 * names in the chosen script, while the chapters' text is converted later by the writers through
 * plan.script. It stops early, touching no file, for an unknown novel or for missing chapters that
 * were not allowed. Otherwise it clears stale temporary files and hands the plan to the EPUB or
 * text writer. exportStatusText and missingChaptersQuestion only put a result or a count into the
 * messages shown to the user.
 */
#include "export/NovelExport.h"

#include "core/DataFolder.h"
#include "export/ExportParts.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <sys/stat.h>
#include <unistd.h>

namespace zvrd {
namespace {

// An export killed while it wrote (a crash, the power) leaves its temporary file beside the
// book: NAME.epub.XXXXXX (libzip's, QSaveFile's alike). The next export of the same book
// removes those of this user that have not changed for a minute: no export still writes them.
void removeLeftovers(const QString& fileName) {
    const QFileInfo target(fileName);
    const QDateTime before = QDateTime::currentDateTime().addSecs(-60);
    // The glob below takes any six characters after ".", so this also demands a dot and six
    // letters or digits. "Book.epub.a1B2c3" passes, and "Book.epub.old~12" does not.
    static const QRegularExpression suffix(QStringLiteral("^\\.[A-Za-z0-9]{6}$"));
    for (const QFileInfo& file : target.dir().entryInfoList(
             {target.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden)) {
        // mid() drops the book's own name, so only the suffix, such as ".a1B2c3", is tested
        // against the pattern.
        if (suffix.match(file.fileName().mid(target.fileName().size())).hasMatch() &&
            !file.isSymLink() && file.ownerId() == ::geteuid() && file.lastModified() < before)
            QFile::remove(file.filePath());
    }
}

} // namespace

ExportResult exportNovel(const QString& siteName, const QString& novelName,
                         const ExportOptions& options) {
    ExportResult result;
    NovelPlan plan = planNovel(siteName, novelName);
    // Only the title, author and chapter names change here. An unknown novel's plan has empty
    // names and no chapters, so converting them before the check is harmless.
    plan.script = options.script;
    plan.info.name = inScript(plan.info.name, plan.script);
    plan.info.author = inScript(plan.info.author, plan.script);
    for (ChapterPlan& chapter : plan.chapters)
        chapter.name = inScript(chapter.name, plan.script);
    // An unknown novel comes back with zero chapters, zero missing and no error text.
    if (!plan.novelId.isValid()) {
        result.kind = ExportResult::Kind::UnknownNovel;
        return result;
    }
    result.chapters = static_cast<int32_t>(plan.chapters.size());
    result.missing = plan.missing;
    // This is checked before removeLeftovers, so a refused export leaves the folder exactly as it
    // was.
    if (plan.missing > 0 && !options.allowMissing) {
        result.kind = ExportResult::Kind::MissingChapters;
        return result;
    }
    removeLeftovers(options.fileName);
    // Taken before writing, so the mode below is set only on a file this export created. A book
    // written over an existing file is left with that file's mode.
    const bool existed = QFileInfo::exists(options.fileName);
    result.error = options.format == ExportFormat::Epub
                       ? writeEpub(plan, options.fileName)
                       : writeText(plan, options.fileName, options.encoding);
    // The outcome rests only on the writer's error text. Any non-empty text, cancellation
    // included, counts as Failed.
    result.kind = result.error.isEmpty() ? ExportResult::Kind::Written : ExportResult::Kind::Failed;
    // The library's files are the owner's alone; a book the user asked for is an ordinary file.
    if (result.kind == ExportResult::Kind::Written && !existed)
        ::chmod(QFile::encodeName(options.fileName).constData(), userFileMode());
    return result;
}

QString exportStatusText(const ExportResult& result, const QString& novelName,
                         const QString& fileName) {
    // For Written, the missing count is mentioned only when it is above zero, for example "共 120
    // 个章节，其中 3 个…". Failed falls through to the error message after the switch.
    switch (result.kind) {
    case ExportResult::Kind::Written:
        return result.missing > 0 ? QStringLiteral("已导出《%1》到 %2，共 %3 个章节，其中 %4 "
                                                   "个尚未下载的章节以占位文字代替。")
                                        .arg(novelName, fileName)
                                        .arg(result.chapters)
                                        .arg(result.missing)
                                  : QStringLiteral("已导出《%1》到 %2，共 %3 个章节。")
                                        .arg(novelName, fileName)
                                        .arg(result.chapters);
    case ExportResult::Kind::UnknownNovel:
        return QStringLiteral("《%1》不在书架上。").arg(novelName);
    case ExportResult::Kind::MissingChapters:
        return QStringLiteral("《%1》还有 %2 个章节尚未下载，未导出。")
            .arg(novelName)
            .arg(result.missing);
    case ExportResult::Kind::Failed:
        break;
    }
    return QStringLiteral("导出失败：%1").arg(result.error);
}

QString missingChaptersQuestion(int32_t missing) {
    return QStringLiteral("还有 %1 个章节尚未下载。仍要导出，并以占位文字代替这些章节吗？")
        .arg(missing);
}

} // namespace zvrd
