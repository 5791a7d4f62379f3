/*
 * Turns a stored chapter's HTML into paragraphs of plain text, and those paragraphs back into
 * minimal markup. chapterParagraphs drops whole script, style and comment blocks, turns block tags
 * into line breaks and strips the remaining tags. It then decodes character references, filters
 * characters through keepable, and splits the result into trimmed, non-empty lines.
 * paragraphsMarkup escapes those lines again, so text that decoded to '<' or '&' comes out as
 * entities, never as tags. nameWithoutControls applies the same character filter to a single name.
 */
#include "core/ChapterText.h"

#include <QHash>
#include <QRegularExpression>

namespace zvrd {
namespace {

// Built once on first use; only these names are decoded, and any other named reference stays as
// written.
const QHash<QString, QChar>& namedEntities() {
    static const QHash<QString, QChar> entities = {
        {QStringLiteral("nbsp"), QChar(0x00A0)},   {QStringLiteral("amp"), QChar('&')},
        {QStringLiteral("lt"), QChar('<')},        {QStringLiteral("gt"), QChar('>')},
        {QStringLiteral("quot"), QChar('"')},      {QStringLiteral("apos"), QChar('\'')},
        {QStringLiteral("hellip"), QChar(0x2026)}, {QStringLiteral("mdash"), QChar(0x2014)},
        {QStringLiteral("ndash"), QChar(0x2013)},  {QStringLiteral("ldquo"), QChar(0x201C)},
        {QStringLiteral("rdquo"), QChar(0x201D)},  {QStringLiteral("lsquo"), QChar(0x2018)},
        {QStringLiteral("rsquo"), QChar(0x2019)},  {QStringLiteral("middot"), QChar(0x00B7)},
        {QStringLiteral("emsp"), QChar(0x2003)},   {QStringLiteral("ensp"), QChar(0x2002)},
        {QStringLiteral("thinsp"), QChar(0x2009)}, {QStringLiteral("copy"), QChar(0x00A9)},
    };
    return entities;
}

// A character XML 1.0 can hold and a reader should show (C0 and C1 controls other than tab and
// line feed, noncharacters and lone surrogates are not).
bool keepable(char32_t c) {
    if (c == '\t' || c == '\n')
        return true;
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F))
        return false;
    if (c >= 0xD800 && c <= 0xDFFF)
        return false;
    // (c & 0xFFFE) == 0xFFFE catches the last two code points of every plane: 0xFFFE, 0xFFFF,
    // 0x1FFFE, 0x1FFFF and so on.
    if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE)
        return false;
    return c <= 0x10FFFF;
}

void appendCodePoint(QString& out, char32_t c) {
    if (!keepable(c))
        return;
    // Code points past the BMP take two UTF-16 units: 0x1F600 becomes 0xD83D followed by 0xDE00.
    if (c >= 0x10000)
        out.append(QChar::highSurrogate(c)).append(QChar::lowSurrogate(c));
    else
        out.append(QChar(static_cast<char16_t>(c)));
}

// Character references decoded; an unknown one stays as written (and is escaped later).
QString decodeReferences(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c != QLatin1Char('&')) {
            out.append(c);
            continue;
        }
        const qsizetype end = text.indexOf(QLatin1Char(';'), i + 1);
        // At most eleven characters may stand between '&' and ';' ("&#x1F600;" spans 8); otherwise
        // the '&' is kept as text and scanning goes on with the next character.
        if (end < 0 || end - i > 12) {
            out.append(c);
            continue;
        }
        const QString name = text.mid(i + 1, end - i - 1);
        bool ok = false;
        char32_t code = 0;
        // A numeric reference that parses but names an unkeepable code point (&#0;, &#xD800;) is
        // consumed and yields nothing; one that does not parse falls through to the name lookup
        // and, not found, stays as written.
        if (name.startsWith(QLatin1String("#x")) || name.startsWith(QLatin1String("#X")))
            code = name.mid(2).toUInt(&ok, 16);
        else if (name.startsWith(QLatin1Char('#')))
            code = name.mid(1).toUInt(&ok, 10);
        if (ok) {
            appendCodePoint(out, code);
            i = end;
            continue;
        }
        const auto it = namedEntities().constFind(name);
        if (it == namedEntities().constEnd()) {
            out.append(c);
            continue;
        }
        out.append(*it);
        i = end;
    }
    return out;
}

QString withoutUnkeepable(const QString& text) {
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        // A valid pair goes on as one code point; a surrogate without its partner reaches
        // appendCodePoint alone and is dropped.
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            appendCodePoint(out, QChar::surrogateToUcs4(c, text[i + 1]));
            ++i;
            continue;
        }
        appendCodePoint(out, c.unicode());
    }
    return out;
}

} // namespace

QStringList chapterParagraphs(const QString& html) {
    static const QRegularExpression dropped(
        QStringLiteral("<(script|style)\\b[^>]*>.*?</\\1\\s*>|<(script|style)\\b[^>]*/?>|"
                       "<!--.*?(-->|$)"),
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression breaks(
        QStringLiteral("<\\s*(br|/?p|/?div|/?h[1-6]|/?li|/?tr|/?blockquote)\\b[^<>]*>"),
        QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression tags(QStringLiteral("<[/!?]?[A-Za-z][^<>]*>"));
    QString text = html;
    // Script and style blocks go first so their content never becomes text; an unclosed comment
    // runs to the end of the input and is dropped with it.
    text.remove(dropped);
    // Block tags become line breaks before the other tags are stripped, otherwise "a</p><p>b"
    // would join into "ab".
    text.replace(breaks, QStringLiteral("\n"));
    text.remove(tags);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"))
        .replace(QLatin1Char('\r'), QLatin1Char('\n'));
    // Decoding comes after all tags are gone, so "&lt;p&gt;" survives as the text "<p>" instead of
    // being stripped as a tag.
    text = withoutUnkeepable(decodeReferences(text));
    QStringList paragraphs;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        const QString paragraph = line.trimmed();
        if (!paragraph.isEmpty())
            paragraphs.append(paragraph);
    }
    return paragraphs;
}

QString paragraphsMarkup(const QStringList& paragraphs) {
    QString content;
    for (const QString& paragraph : paragraphs)
        content += QStringLiteral("<p>") + paragraph.toHtmlEscaped() + QStringLiteral("</p>\n");
    return content;
}

QString nameWithoutControls(const QString& name) {
    // simplified() turns the tab and line feed that keepable lets through, and any run of blanks,
    // into single spaces.
    return withoutUnkeepable(name).simplified();
}

} // namespace zvrd
