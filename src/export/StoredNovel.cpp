/*
 * Builds a NovelPlan from the library without reading any chapter's text. It takes the novel's id
 * and information, then one entry per listed chapter named from the chapter list. Each downloaded
 * row in range marks its chapter stored and, for a picture chapter, lists its files with their
 * media types and names inside the book. It also holds the shared name and placeholder helpers.
 */
#include "export/ExportParts.h"
#include "export/NovelExport.h"

#include "core/ChapterText.h"
#include "core/DataFolder.h"
#include "core/PictureType.h"
#include "store/NovelLibrary.h"

#include <QFile>

namespace zvrd {
namespace {

QString epubMediaType(PictureType type) {
    // WebP is no core media type of the EPUB readers in use: left out like any other.
    return type == PictureType::Webp ? QString() : pictureMimeType(type);
}

} // namespace

// A name that nameWithoutControls leaves empty, such as one made only of control characters, takes
// the fallback.
QString cleanName(const QString& name, const QString& fallback) {
    QString clean = nameWithoutControls(name);
    return clean.isEmpty() ? fallback : clean;
}

// The index counts from zero: index 0 gives "第 1 章".
QString chapterFallbackName(int32_t index) {
    return QStringLiteral("第 %1 章").arg(index + 1);
}

QString cancelledText() {
    return QStringLiteral("导出已取消");
}

const QString& missingText() {
    static const QString text = QStringLiteral("（本章尚未下载）");
    return text;
}

NovelPlan planNovel(const QString& siteName, const QString& novelName) {
    NovelPlan plan;
    plan.siteName = siteName;
    plan.novelId = recentReadId(siteName, novelName);
    // An unknown novel yields an empty plan: no chapters and missing 0.
    if (!plan.novelId.isValid())
        return plan;
    plan.info = recentReadInfo(siteName, novelName);
    const ChapterList list = loadChapterList(plan.novelId);
    plan.chapters.resize(static_cast<size_t>(list.count));
    for (int32_t i = 0; i < list.count; ++i)
        plan.chapters[static_cast<size_t>(i)].name = list.names.value(i);
    for (const DownloadedChapter& row : downloadedChapters(plan.novelId)) {
        // Rows outside the chapter list are ignored, so they never count as stored.
        if (row.index < 0 || row.index >= list.count)
            continue;
        ChapterPlan& chapter = plan.chapters[static_cast<size_t>(row.index)];
        chapter.stored = true;
        chapter.picture = row.kind == ChapterKind::Picture;
        if (!chapter.picture)
            continue;
        // Empty pieces are skipped, so "a.jpg||b.png" gives two pictures.
        const QStringList files = row.pictures.split(QLatin1Char('|'), Qt::SkipEmptyParts);
        for (qsizetype n = 0; n < files.size(); ++n) {
            Picture picture;
            picture.path = picturePath(files[n], bookFolder(siteName, novelName));
            const PictureType type = pictureTypeOfFile(picture.path);
            picture.mediaType = epubMediaType(type);
            // Only a picture with a media type gets an entry. n is its place in the split list, so
            // a left-out picture leaves a gap in the numbering. Row 4's second file gives
            // "images/p00005_1." followed by its extension.
            if (!picture.mediaType.isEmpty())
                picture.entry = QStringLiteral("images/p%1_%2.%3")
                                    .arg(row.index + 1, 5, 10, QLatin1Char('0'))
                                    .arg(n)
                                    .arg(pictureExtension(type));
            chapter.pictures.push_back(picture);
        }
    }
    // Every chapter with no in-range downloaded row counts as missing.
    for (const ChapterPlan& chapter : plan.chapters)
        plan.missing += chapter.stored ? 0 : 1;
    return plan;
}

QString pictureMediaType(const QByteArray& firstBytes) {
    return epubMediaType(pictureType(firstBytes));
}

} // namespace zvrd
