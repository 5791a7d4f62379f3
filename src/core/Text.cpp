/*
 * Small text helpers that work on QChar units: trimming, cleaning up search words, comparing
 * chapter titles by a folded key, and parsing Chinese numerals through per-character digit and
 * unit lookups.
 */
#include "core/Text.h"

#include <algorithm>

namespace zvrd {

QString trimControl(const QString& text) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (begin < end && text[begin].unicode() <= 0x20)
        ++begin;
    while (end > begin && text[end - 1].unicode() <= 0x20)
        --end;
    return text.mid(begin, end - begin);
}

QString searchWords(const QString& typed) {
    QString words = typed.trimmed();
    const QChar open(0x300A);
    const QChar close(0x300B);
    const bool opens = words.startsWith(open);
    const bool closes = words.endsWith(close);
    // Marks around the whole name only (one of them forgotten too): 《A》与《B》 keeps its own.
    if (words.count(open) == (opens ? 1 : 0) && words.count(close) == (closes ? 1 : 0)) {
        if (opens)
            words.remove(0, 1);
        if (closes)
            words.chop(1);
        words = words.trimmed();
    }
    return words;
}

namespace {

// NFKC folds full-width forms to ASCII, then only letters and digits are kept, lowercased:
// 第１章：山村少年 becomes 第1章山村少年.
QString titleKey(const QString& title) {
    QString key;
    for (const QChar c : title.normalized(QString::NormalizationForm_KC))
        if (c.isLetterOrNumber())
            key += c.toLower();
    return key;
}

} // namespace

bool sameChapterTitle(const QString& a, const QString& b) {
    return titleKey(a) == titleKey(b);
}

namespace {

// The value is the character's position in either string minus one, floored at zero, because 零 and
// 〇 take the first two slots: 零 and 〇 give 0, 一 gives 1, 九 gives 9. Traditional forms missing from
// the strings are caught by the switch; anything else gives -1.
int digitOf(QChar c) {
    static const QString digits = QStringLiteral("零〇一二三四五六七八九");
    static const QString formal = QStringLiteral("零〇壹贰叁肆伍陆柒捌玖");
    switch (c.unicode()) {
    case 0x4E24: // 两
    case 0x5169: // 兩
    case 0x8CB3: // 貳
        return 2;
    case 0x53C3: // 參
        return 3;
    case 0x9678: // 陸
        return 6;
    default:
        break;
    }
    qsizetype at = digits.indexOf(c);
    if (at < 0)
        at = formal.indexOf(c);
    return at < 0 ? -1 : static_cast<int>(std::max<qsizetype>(at - 1, 0));
}

int unitOf(QChar c) {
    switch (c.unicode()) {
    case 0x5341: // 十
    case 0x62FE: // 拾
        return 10;
    case 0x767E: // 百
    case 0x4F70: // 佰
        return 100;
    case 0x5343: // 千
    case 0x4EDF: // 仟
        return 1000;
    case 0x4E07: // 万
    case 0x842C: // 萬
        return 10000;
    default:
        return 0;
    }
}

bool isChineseNumeral(QChar c) {
    return digitOf(c) >= 0 || unitOf(c) > 0;
}

} // namespace

// Text longer than 12 characters, or holding any non-numeral, gives -1. Without units the digits
// are read in order (一二三 → 123). With units, 两千零五 runs like this: 两 sets digit 2, 千 adds 2000, 零
// and then 五 leave digit 5, so the result is 2005.
int chineseNumber(const QString& text) {
    if (text.isEmpty() || text.size() > 12)
        return -1;
    bool units = false;
    for (const QChar c : text) {
        if (!isChineseNumeral(c))
            return -1;
        units = units || unitOf(c) > 0;
    }
    if (!units) { // digit by digit: 一二三
        int value = 0;
        for (const QChar c : text)
            value = value * 10 + digitOf(c);
        return value;
    }
    int total = 0;   // the part above the last 万
    int section = 0; // below it
    int digit = -1;
    for (const QChar c : text) {
        // 万 closes the current group and scales everything gathered so far: 兩萬 gives (0 + 0 + 2) ×
        // 10000 = 20000.
        if (const int unit = unitOf(c); unit == 10000) {
            total = (total + section + std::max(digit, 0)) * 10000;
            section = 0;
            digit = -1;
        } else if (unit > 0) {
            section += (digit < 0 ? 1 : digit) * unit; // 十二: the one is left out
            digit = -1;
        } else {
            digit = digitOf(c);
        }
    }
    return total + section + std::max(digit, 0);
}

} // namespace zvrd
