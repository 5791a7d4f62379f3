// A stored chapter's HTML and name made a page of a book, as the book writer makes it: the page
// is well-formed XML whatever the site sent, its heading reads back as the cleaned name, and its
// paragraphs as the paragraphs found, each one trimmed line. Made the reading page, as the
// reader shows it: nothing of the site's is markup there (its tags are the template's own and
// the paragraphs' <p>), and every paragraph's text is on it.
#include "FuzzSupport.h"
#include "export/ExportParts.h"
#include "export/NovelExport.h"
#include "pages/PageRenderer.h"

#include <QRegularExpression>
#include <QXmlStreamReader>

namespace {

// The reading page of chapter 1 of a novel named name, in a library of the run's own.
QString readingPage(const QString& name, const QString& html) {
    static const bool ready = [] {
        zvrd::fuzz::shippedRules();
        return zvrd::extractTemplates().isEmpty();
    }();
    FUZZ_CHECK(ready, "the templates are written");
    const QString book = zvrd::bookFolder(QStringLiteral("站"), QStringLiteral("书"));
    return zvrd::renderContentPage(zvrd::NovelId(1), 0, 3, book, name, name,
                                   zvrd::ChapterKind::Text, html);
}

// The tag names of a page in order, <p> and </p> left out.
QStringList tagsOf(const QString& page) {
    static const QRegularExpression tag(QStringLiteral("<(/?[A-Za-z!][A-Za-z0-9-]*)"));
    QStringList tags;
    for (const QRegularExpressionMatch& m : tag.globalMatch(page)) {
        const QString name = m.captured(1).toLower();
        if (name != QLatin1String("p") && name != QLatin1String("/p"))
            tags << name;
    }
    return tags;
}

} // namespace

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
    static const QStringList templateTags = tagsOf(readingPage(QString(), QString()));
    const QString shown = readingPage(QString::fromUtf8(nameBytes), QString::fromUtf8(htmlBytes));
    FUZZ_CHECK(tagsOf(shown) == templateTags, "the reading page holds no tag of the site's");
    for (const QString& paragraph : paragraphs)
        FUZZ_CHECK(shown.contains(QStringLiteral("<p>") + paragraph.toHtmlEscaped() +
                                  QStringLiteral("</p>")),
                   "each paragraph is on the reading page");
    // Written out and found again, a paragraph is the same paragraph.
    for (const QString& paragraph : paragraphs)
        FUZZ_CHECK(zvrd::chapterParagraphs(paragraph.toHtmlEscaped()) == QStringList{paragraph},
                   "an escaped paragraph reads back as itself");
    return 0;
}
