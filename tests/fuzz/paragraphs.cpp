// A stored chapter's HTML and name made a page of a book, as the book writer makes it: the page
// is well-formed XML whatever the site sent, its heading reads back as the cleaned name, and its
// paragraphs as the paragraphs found, each one trimmed line.
#include "FuzzSupport.h"
#include "export/ExportParts.h"
#include "export/NovelExport.h"

#include <QXmlStreamReader>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto [nameBytes, htmlBytes] = zvrd::fuzz::cut(zvrd::fuzz::bytes(data, size));
    const QString name = zvrd::cleanName(QString::fromUtf8(nameBytes), QStringLiteral("第 1 章"));
    const QStringList paragraphs = zvrd::chapterParagraphs(QString::fromUtf8(htmlBytes));
    for (const QString& paragraph : paragraphs)
        FUZZ_CHECK(!paragraph.isEmpty() && paragraph == paragraph.trimmed(), "trimmed, not empty");

    QXmlStreamReader page(zvrd::chapterPage(name, zvrd::paragraphsXhtml(paragraphs)));
    QStringList heading;
    QStringList read;
    while (!page.atEnd()) {
        if (page.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (page.name() == QLatin1String("h2"))
            heading << page.readElementText();
        else if (page.name() == QLatin1String("p"))
            read << page.readElementText();
    }
    FUZZ_CHECK(!page.hasError(), "the page is well-formed XML");
    FUZZ_CHECK(heading == QStringList{name}, "the heading reads back as the name");
    FUZZ_CHECK(read == paragraphs, "the paragraphs read back as themselves");
    // Written out and found again, a paragraph is the same paragraph.
    for (const QString& paragraph : paragraphs)
        FUZZ_CHECK(zvrd::chapterParagraphs(paragraph.toHtmlEscaped()) == QStringList{paragraph},
                   "an escaped paragraph reads back as itself");
    return 0;
}
