/*
 * Writes the plan as plain text through QSaveFile, so the target changes only at commit. A title
 * and optional author line come first, then each chapter in order. A chapter is its name followed
 * by a placeholder, a picture file list or its stored paragraphs put in the book's script. Each
 * piece is encoded to GBK or UTF-8 as it is written. The first failed write stops the loop and
 * discards the temporary file.
 */
#include "export/ExportParts.h"
#include "export/NovelExport.h"

#include "core/Cancellation.h"
#include "core/ChineseScript.h"
#include "net/WebFetch.h"

#include <QFileInfo>
#include <QSaveFile>

namespace zvrd {

QString writeText(const NovelPlan& plan, const QString& fileName, TextEncoding encoding) {
    QSaveFile file(fileName);
    if (!file.open(QIODevice::WriteOnly))
        return file.errorString();
    // This returns false on a short write, which ends the chapter loop.
    auto put = [&](const QString& text) {
        const QByteArray bytes = encoding == TextEncoding::Gbk ? encodeGbk(text) : text.toUtf8();
        return file.write(bytes) == bytes.size();
    };
    // An unusable title becomes "无题". The author line is left out when the author is empty.
    QString head = cleanName(plan.info.name, QStringLiteral("无题")) + QLatin1Char('\n');
    if (const QString author = cleanName(plan.info.author, QString()); !author.isEmpty())
        head += QStringLiteral("作者：") + author + QLatin1Char('\n');
    bool ok = put(head);
    StoredTextReader reader(plan.novelId);
    for (size_t i = 0; ok && i < plan.chapters.size(); ++i) {
        if (stopRequested()) { // the program closes: no half-written book is left
            file.cancelWriting();
            return cancelledText();
        }
        const ChapterPlan& chapter = plan.chapters[i];
        // Each chapter opens with a blank line before its name. Every paragraph below is also
        // preceded by a newline, which leaves a blank line between paragraphs.
        QString text = QStringLiteral("\n\n") +
                       cleanName(chapter.name, chapterFallbackName(static_cast<int32_t>(i))) +
                       QLatin1Char('\n');
        if (!chapter.stored) {
            text += QLatin1Char('\n') + missingText() + QLatin1Char('\n');
        } else if (chapter.picture) {
            // Only the pictures' file names go into the text, not the pictures themselves.
            QStringList names;
            for (const Picture& picture : chapter.pictures)
                names.append(QFileInfo(picture.path).fileName());
            text += QStringLiteral("\n[图片] ") + names.join(QLatin1Char(' ')) + QLatin1Char('\n');
        } else {
            for (const QString& paragraph :
                 chapterParagraphs(inScript(reader.html(static_cast<int32_t>(i)), plan.script)))
                text += QLatin1Char('\n') + paragraph + QLatin1Char('\n');
        }
        ok = put(text);
    }
    if (!ok) {
        // The error text is read before cancelWriting so that it describes the failed write.
        const QString error = file.errorString();
        file.cancelWriting();
        return error;
    }
    if (!file.commit())
        return file.errorString();
    return QString();
}

} // namespace zvrd
