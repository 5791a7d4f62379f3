/*
 * Reads the reader's page settings from the settings store, keeps each value in range, saves them
 * back in one call, and turns them into the stylesheet the rendered pages link. readingSettings,
 * saveReadingSettings and readingStyleSheet all pass through boundedSettings, so a malformed
 * colour, font name or size never reaches the CSS. writeReadingStyleSheet stores the sheet as
 * reading.css in the templates folder. readingStyleSheetUrl names that file with a hash of its
 * current bytes, so it reflects whatever was last written.
 */
#include "pages/ReadingStyle.h"

#include "pages/PageAddress.h"

#include "core/DataFolder.h"
#include "core/Settings.h"

#include <QCryptographicHash>
#include <QFile>
#include <QRegularExpression>
#include <QSaveFile>
#include <QUrl>

#include <algorithm>

namespace zvrd {
namespace {

// These names are what the settings store holds for a theme; Day is also the fallback when nothing
// matches.
const char* themeName(ReadingTheme theme) {
    switch (theme) {
    case ReadingTheme::Sepia:
        return "sepia";
    case ReadingTheme::Night:
        return "night";
    case ReadingTheme::Custom:
        return "custom";
    case ReadingTheme::Day:
        break;
    }
    return "day";
}

// Colours a page is drawn in: text, background, the frame around it, links, marks.
struct Palette {
    QString text;
    QString background;
    QString frame;
    QString link;
    QString muted;
    QString lastRead;
};

// For the custom theme the two custom colours fill all six roles: text, link and muted take the
// text colour; background, frame and last-read take the background colour.
Palette paletteOf(const ReadingSettings& s) {
    switch (s.theme) {
    case ReadingTheme::Sepia:
        return {QStringLiteral("#5b4636"), QStringLiteral("#f4ecd8"), QStringLiteral("#c8b99a"),
                QStringLiteral("#7a4b1e"), QStringLiteral("#a89880"), QStringLiteral("#ead9b0")};
    case ReadingTheme::Night:
        return {QStringLiteral("#a8a8a8"), QStringLiteral("#1b1b1d"), QStringLiteral("#000000"),
                QStringLiteral("#7fa7d8"), QStringLiteral("#5a5a5a"), QStringLiteral("#33301f")};
    case ReadingTheme::Custom:
        return {s.customText, s.customBackground, s.customBackground,
                s.customText, s.customText,       s.customBackground};
    case ReadingTheme::Day:
        break;
    }
    return {QStringLiteral("#222222"), QStringLiteral("#ffffff"), QStringLiteral("#808080"),
            QStringLiteral("#1e5aa8"), QStringLiteral("#aaaaaa"), QStringLiteral("#fff3d0")};
}

// A missing or non-numeric stored value gives the fallback. Range checks happen later, in
// boundedSettings.
int number(SettingKey key, int fallback) {
    bool ok = false;
    const int value = settings().value(key).toInt(&ok);
    return ok ? value : fallback;
}

QString textOr(SettingKey key, const QString& fallback) {
    const QString value = settings().value(key);
    return value.isEmpty() ? fallback : value;
}

// Only #rrggbb is accepted, after trimming, and it comes back lower-cased. " #ABCDEF " gives
// "#abcdef", while "#abc" or "red" gives the fallback.
QString colour(const QString& value, const QString& fallback) {
    static const QRegularExpression rgb(QStringLiteral("^#[0-9a-fA-F]{6}$"));
    return rgb.match(value.trimmed()).hasMatch() ? value.trimmed().toLower() : fallback;
}

// A family name inside a CSS string: only what a font name holds.
QString cssString(const QString& text) {
    QString out;
    for (const QChar c : text) {
        if (c.isLetterOrNumber() || c == QLatin1Char(' ') || c == QLatin1Char('-') ||
            c == QLatin1Char('_'))
            out += c;
    }
    return out;
}

} // namespace

ReadingSettings boundedSettings(ReadingSettings s) {
    const ReadingSettings d;
    s.fontSize = std::clamp(s.fontSize, 10, 48);
    s.lineSpacing = std::clamp(s.lineSpacing, 100, 300);
    s.paragraphSpacing = std::clamp(s.paragraphSpacing, 0, 200);
    s.indent = std::clamp(s.indent, 0, 4);
    // Zero or below means the window's width and is stored as 0. Anything else is clamped to the
    // column limits, so 10 becomes 20 and 100 becomes 80.
    s.widthChars =
        s.widthChars <= 0 ? 0 : std::clamp(s.widthChars, kNarrowestColumn, kWidestColumn);
    // An invalid custom colour falls back to the default ReadingSettings colour, not to the value
    // held before.
    s.customText = colour(s.customText, d.customText);
    s.customBackground = colour(s.customBackground, d.customBackground);
    s.fontFamily = cssString(s.fontFamily).trimmed();
    return s;
}

ReadingSettings readingSettings() {
    ReadingSettings s;
    s.fontFamily = settings().value(SettingKey::ReadingFont);
    s.fontSize = number(SettingKey::ReadingSize, s.fontSize);
    s.lineSpacing = number(SettingKey::ReadingLineSpacing, s.lineSpacing);
    s.paragraphSpacing = number(SettingKey::ReadingParagraphSpacing, s.paragraphSpacing);
    s.indent = number(SettingKey::ReadingIndent, s.indent);
    s.widthChars = number(SettingKey::ReadingWidth, s.widthChars);
    const QString theme = settings().value(SettingKey::ReadingTheme);
    // A stored theme name matching none of the four leaves the default Day.
    for (const ReadingTheme t :
         {ReadingTheme::Day, ReadingTheme::Sepia, ReadingTheme::Night, ReadingTheme::Custom}) {
        if (theme == QLatin1String(themeName(t)))
            s.theme = t;
    }
    const QString script = settings().value(SettingKey::ReadingScript);
    // Any stored script text other than the two names, including none, means Original.
    s.script = script == QLatin1String("simplified")    ? ChineseScript::Simplified
               : script == QLatin1String("traditional") ? ChineseScript::Traditional
                                                        : ChineseScript::Original;
    s.customText = textOr(SettingKey::ReadingTextColor, s.customText);
    s.customBackground = textOr(SettingKey::ReadingBackgroundColor, s.customBackground);
    return boundedSettings(s);
}

bool saveReadingSettings(const ReadingSettings& settings) {
    const ReadingSettings s = boundedSettings(settings);
    // One save: a failure leaves every setting as it was, never half of them new.
    return Settings::instance().save({
        {SettingKey::ReadingFont, s.fontFamily},
        {SettingKey::ReadingSize, QString::number(s.fontSize)},
        {SettingKey::ReadingLineSpacing, QString::number(s.lineSpacing)},
        {SettingKey::ReadingParagraphSpacing, QString::number(s.paragraphSpacing)},
        {SettingKey::ReadingIndent, QString::number(s.indent)},
        {SettingKey::ReadingWidth, QString::number(s.widthChars)},
        {SettingKey::ReadingTheme, QLatin1String(themeName(s.theme))},
        {SettingKey::ReadingTextColor, s.customText},
        {SettingKey::ReadingBackgroundColor, s.customBackground},
        {SettingKey::ReadingScript,
         s.script == ChineseScript::Simplified    ? QStringLiteral("simplified")
         : s.script == ChineseScript::Traditional ? QStringLiteral("traditional")
                                                  : QStringLiteral("original")},
    });
}

QString readingStyleSheet(const ReadingSettings& settings) {
    const ReadingSettings s = boundedSettings(settings);
    // Palette roles map to placeholders as follows: frame %1, text %2, background %3, link %4,
    // muted %5, last-read %6, family %7. The body's background therefore takes the frame colour,
    // and tables with bgcolor "#000000" take the muted colour.
    const Palette p = paletteOf(s);
    const QString family = s.fontFamily.isEmpty()
                               ? QString()
                               : QStringLiteral("font-family: \"%1\", serif; ").arg(s.fontFamily);
    const QString width =
        s.widthChars > 0 ? QStringLiteral("max-width: %1em; ").arg(s.widthChars) : QString();
    // The seven-argument call fills %1 to %7 first; each later single arg fills the lowest
    // remaining number, in order %8 to %12. For example, paragraphSpacing 50 gives "margin: 0.5em
    // 0", and widthChars 36 gives "max-width: 36em; ".
    return QStringLiteral(
               "/* Written by the reader from its reading settings. */\n"
               "body { background-color: %1; color: %2; }\n"
               "td[bgcolor], table[bgcolor] { background-color: %3; }\n"
               "table[bgcolor=\"#000000\"] { background-color: %5; }\n"
               "body, td, th, font { color: %2; }\n"
               "a:link, a:visited, a.continue, a.export { color: %4; }\n"
               ".not-stored a, .not-stored a:visited { color: %5; }\n"
               ".last-read { background-color: %6; }\n"
               "#ChapterContent { %7font-size: %8px; line-height: %9%; %10margin: 0 auto; }\n"
               "#ChapterContent p { margin: %11em 0; text-indent: %12em; }\n")
        .arg(p.frame, p.text, p.background, p.link, p.muted, p.lastRead, family)
        .arg(s.fontSize)
        .arg(s.lineSpacing)
        .arg(width)
        .arg(s.paragraphSpacing / 100.0)
        .arg(s.indent);
}

bool writeReadingStyleSheet(const ReadingSettings& settings) {
    QSaveFile file(templateFolder() + QStringLiteral("reading.css"));
    const QByteArray css = readingStyleSheet(settings).toUtf8();
    // Short-circuiting commits only after a full write; a failed write leaves the previous
    // reading.css in place.
    return file.open(QIODevice::WriteOnly) && file.write(css) == css.size() && file.commit();
}

QString readingStyleSheetUrl() {
    // Named after what it says, so that a page made after a change never takes an older copy
    // the page engine kept.
    QFile file(templateFolder() + QStringLiteral("reading.css"));
    // A missing or unreadable file is hashed as empty bytes, so an address is still returned.
    const QByteArray css = file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    // The query string is the first 12 hex digits of the SHA-1 of the file's bytes.
    return pageUrl(templateFolder() + QStringLiteral("reading.css")) + QStringLiteral("?") +
           QString::fromLatin1(
               QCryptographicHash::hash(css, QCryptographicHash::Sha1).toHex().left(12));
}

} // namespace zvrd
