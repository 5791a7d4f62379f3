#include "core/ChapterMatch.h"

#include "core/ChineseScript.h"
#include "core/Text.h"

#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cstdlib>

namespace zvrd {
namespace {

// A bracketed note: its content, unless it is a part marker (（上）, (2)) that tells two chapters
// of one title apart.
QString withoutNotes(QString text) {
    static const QRegularExpression note(
        QStringLiteral("[(\\[{【〔〖「]([^()\\[\\]{}【】〔〕〖〗「」]*)[)\\]}】〕〗」]"));
    static const QRegularExpression part(
        QStringLiteral("^[上中下一二三四五六七八九十0-9续完]{1,3}$"));
    for (int round = 0; round < 3; ++round) {
        QString out;
        qsizetype from = 0;
        bool changed = false;
        for (auto it = note.globalMatch(text); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += text.mid(from, m.capturedStart() - from);
            if (part.match(m.captured(1).trimmed()).hasMatch())
                out += m.captured(1);
            from = m.capturedEnd();
            changed = true;
        }
        if (!changed)
            break;
        text = out + text.mid(from);
    }
    return text;
}

QString letters(const QString& text) {
    QString key;
    for (const QChar c : text) {
        if (c.isLetterOrNumber())
            key += c.toLower();
    }
    return key;
}

// A number in Arabic or Chinese numerals; -1 when text is none.
int numberOf(const QString& text) {
    bool arabic = false;
    const int value = text.toInt(&arabic);
    return arabic ? value : chineseNumber(text);
}

const QString kNumeral =
    QStringLiteral("[0-9零〇一二两兩三四五六七八九十百千万萬壹贰貳叁參肆伍陆陸柒捌玖拾佰仟]+");

} // namespace

ChapterKey chapterKey(const QString& title) {
    // One script for both sides: a site in traditional characters names the same chapters.
    const QString text =
        withoutNotes(
            inScript(title, ChineseScript::Simplified).normalized(QString::NormalizationForm_KC))
            .trimmed();
    // 第N章, 第N-M章, 第N、M章; what stands before it is a volume's name.
    static const QRegularExpression prefix(
        QStringLiteral("第\\s*(%1)(?:\\s*[-~—、至到和]\\s*(%1))?\\s*[章节回话集]").arg(kNumeral));
    static const QRegularExpression leading(
        QStringLiteral("^(\\d{1,6})(?:\\s*[-~](\\d{1,6}))?(?![\\d\\p{L}])"));
    ChapterKey key;
    QString rest;
    if (const QRegularExpressionMatch m = prefix.match(text); m.hasMatch()) {
        key.before = letters(text.left(m.capturedStart()));
        key.number = std::max(numberOf(m.captured(1)), 0);
        key.lastNumber =
            m.hasCaptured(2) ? std::max(numberOf(m.captured(2)), key.number) : key.number;
        rest = text.mid(m.capturedEnd());
    } else if (const QRegularExpressionMatch d = leading.match(text); d.hasMatch()) {
        key.number = d.captured(1).toInt();
        key.lastNumber =
            d.hasCaptured(2) ? std::max(d.captured(2).toInt(), key.number) : key.number;
        rest = text.mid(d.capturedEnd());
    } else {
        rest = text;
        if (rest.startsWith(QStringLiteral("正文")))
            rest = rest.mid(2);
    }
    // Two chapters merged into one title: "第5章 出山 第6章 下山", "66、太极 67、纲举".
    static const QRegularExpression second(QStringLiteral("\\s(\\d{1,6})、"));
    if (key.number > 0) {
        QRegularExpressionMatch next = prefix.match(rest);
        if (!next.hasMatch())
            next = second.match(rest);
        if (next.hasMatch()) {
            key.lastNumber = std::max(key.lastNumber, std::max(numberOf(next.captured(1)), 0));
            rest = rest.left(next.capturedStart());
        }
    }
    key.rest = letters(rest);
    return key;
}

bool sameChapter(const ChapterKey& a, const ChapterKey& b) {
    if (!a.rest.isEmpty() && a.rest == b.rest)
        return a.number == b.number || a.number == 0 || b.number == 0;
    return a.rest.isEmpty() && b.rest.isEmpty() && a.number > 0 && a.number == b.number;
}

bool sameChapter(const QString& a, const QString& b) {
    return sameChapter(chapterKey(a), chapterKey(b));
}

int chapterNumber(const QString& title) {
    return chapterKey(title).number;
}

namespace {

bool sameTitle(const ChapterKey& a, const ChapterKey& b) {
    return a.number == b.number && a.rest == b.rest && (a.number > 0 || !a.rest.isEmpty());
}

// The same words after the number, whatever the numbers say: a site that numbers each volume
// anew ("第二卷 第1章 嘉世王牌" for "第九十一章 嘉世王牌"). Two characters at least.
bool sameText(const ChapterKey& a, const ChapterKey& b) {
    return a.rest.size() >= 2 && a.rest == b.rest;
}

// Words one character apart (a typo on either site), three characters at least.
bool nearlySameText(const ChapterKey& a, const ChapterKey& b) {
    const QString& x = a.rest;
    const QString& y = b.rest;
    if (x.size() < 3 || y.size() < 3 || std::abs(x.size() - y.size()) > 1 || x == y)
        return false;
    qsizetype i = 0;
    while (i < x.size() && i < y.size() && x[i] == y[i])
        ++i;
    qsizetype ex = x.size();
    qsizetype ey = y.size();
    while (ex > i && ey > i && x[ex - 1] == y[ey - 1]) {
        --ex;
        --ey;
    }
    return ex - i <= 1 && ey - i <= 1;
}

// Two parts of one chapter as a site splits it: one number, the words the same but for a part
// marker at their end (上, 下, 一, 二 ...).
bool partsOfOneChapter(const ChapterKey& a, const ChapterKey& b) {
    static const QString parts = QStringLiteral("上中下一二三四五六七八九十0123456789");
    const auto base = [](const QString& rest) {
        return !rest.isEmpty() && parts.contains(rest.back()) ? rest.chopped(1) : rest;
    };
    return a.number > 0 && a.number == b.number && base(a.rest) == base(b.rest) && a.rest != b.rest;
}

// b's numbers hold a's (b may be two chapters merged).
bool sameNumber(const ChapterKey& a, const ChapterKey& b) {
    return a.number > 0 && b.number <= a.number && a.number <= b.lastNumber;
}

// Whether a list runs newest first: its chapter numbers mostly go down.
bool newestFirst(const QList<ChapterKey>& keys) {
    int up = 0;
    int down = 0;
    int previous = 0;
    for (const ChapterKey& key : keys) {
        if (key.number <= 0)
            continue;
        if (previous > 0)
            (key.number > previous ? up : down) += key.number == previous ? 0 : 1;
        previous = key.number;
    }
    return down >= 3 && down > 2 * up;
}

// Whether a list (in reading order) numbers its chapters anew in each volume: its numbers fall
// back more than once.
bool numberedByVolume(const QList<ChapterKey>& keys) {
    int falls = 0;
    int previous = 0;
    for (const ChapterKey& key : keys) {
        if (key.number <= 0)
            continue;
        falls += key.number + 10 < previous ? 1 : 0;
        previous = key.number;
    }
    return falls >= 2;
}

} // namespace

PlaceCarrier::PlaceCarrier(const QStringList& from, const QStringList& to) {
    for (const QString& title : from)
        m_from.append(chapterKey(title));
    for (const QString& title : to)
        m_to.append(chapterKey(title));
    // Both compared in reading order, whichever way round a site lists them.
    m_fromReversed = newestFirst(m_from);
    m_toReversed = newestFirst(m_to);
    if (m_fromReversed)
        std::reverse(m_from.begin(), m_from.end());
    if (m_toReversed)
        std::reverse(m_to.begin(), m_to.end());
    // Numbered by volume on either side, a number and words that agree may still be two
    // chapters (long novels repeat their chapter names): no title is sure on its own then.
    m_titlesSure = !numberedByVolume(m_from) && !numberedByVolume(m_to);
    for (int j = 0; j < m_to.size(); ++j) {
        m_byTitle.insert(qMakePair(m_to[j].number, m_to[j].rest), j);
        if (m_to[j].rest.size() >= 2)
            m_byText.insert(m_to[j].rest, j);
    }
}

int PlaceCarrier::scaled(int fromIndex) const {
    if (m_from.size() <= 1 || m_to.isEmpty())
        return 0;
    return static_cast<int>(static_cast<qint64>(fromIndex) * (m_to.size() - 1) /
                            (m_from.size() - 1));
}

// The one chapter of `to` of the same title (number and words) as a chapter of `from`, or with
// byText of the same words alone; -1 when there is none or more than one.
int PlaceCarrier::uniqueMatch(int fromIndex, bool byText) const {
    const ChapterKey& key = m_from[fromIndex];
    if (!byText) {
        // A title without a number (上架感言, 请假条) is no sure mark: another site may have put
        // in notes of the same name.
        if (key.number <= 0)
            return -1;
        const QList<int> titles = m_byTitle.values(qMakePair(key.number, key.rest));
        return titles.size() == 1 ? titles.first() : -1;
    }
    if (key.rest.size() < 2)
        return -1;
    const QList<int> texts = m_byText.values(key.rest);
    return texts.size() == 1 ? texts.first() : -1;
}

// Where from[fromIndex] is expected in `to`: just after where an earlier chapter surely landed
// (inserted notes shift a list), else at the scaled place. *anchored tells which. A chapter of
// the same title is sure; one of the same words alone (a site numbering volumes anew) only when
// the chapter before it agrees: long novels repeat their chapter names.
int PlaceCarrier::expected(int fromIndex, bool* anchored) const {
    *anchored = true;
    for (int back = 1; m_titlesSure && back <= 20 && fromIndex - back >= 0; ++back) {
        if (const int at = uniqueMatch(fromIndex - back, false); at >= 0) {
            return at + back;
        }
    }
    for (int back = 1; back <= 20 && fromIndex - back >= 0; ++back) {
        const int at = uniqueMatch(fromIndex - back, true);
        if (at < 0)
            continue;
        for (int further = back + 1; further <= back + 5 && fromIndex - further >= 0; ++further) {
            const int earlier = uniqueMatch(fromIndex - further, true);
            const int gap = at - earlier;
            if (earlier >= 0 && gap > 0 && std::abs(gap - (further - back)) <= 3)
                return at + back;
        }
    }
    *anchored = false;
    return scaled(fromIndex);
}

// The chapter of `to` that `same` calls the same as from[fromIndex], nearest where it is
// expected; -1 when none. A match that is only likely (no number on one side, the words alone,
// the number alone) must lie near where the chapter is expected.
int PlaceCarrier::nearest(int fromIndex, bool (*same)(const ChapterKey&, const ChapterKey&),
                          bool onlyNear) const {
    const ChapterKey& key = m_from[fromIndex];
    QList<int> found;
    for (int j = 0; j < m_to.size(); ++j) {
        if (same(key, m_to[j]))
            found.append(j);
    }
    if (found.isEmpty())
        return -1;
    bool anchored = false;
    const int expectedAt = expected(fromIndex, &anchored);
    int best = *std::min_element(found.begin(), found.end(), [expectedAt](int a, int b) {
        return std::abs(a - expectedAt) < std::abs(b - expectedAt);
    });
    // A chapter the new list splits (（上）, （下）), or lists twice, is reached at its first
    // entry.
    while (best > 0 && found.contains(best - 1))
        --best;
    // Near: a few chapters from where the last sure match says — further back (chapters the
    // new list lacks) than on (notes it put in): a likely match beyond that could skip
    // chapters; without a sure match, within a share of the list.
    const bool unsure = onlyNear || key.number == 0 || m_to[best].number == 0;
    if (!unsure)
        return best;
    if (anchored)
        return best - expectedAt <= 2 && expectedAt - best <= 12 ? best : -1;
    return std::abs(best - expectedAt) <= std::max(30, static_cast<int>(m_to.size()) / 20) ? best
                                                                                           : -1;
}

CarriedPlace PlaceCarrier::carry(int fromIndex) const {
    if (fromIndex < 0 || fromIndex >= m_from.size() || m_to.isEmpty())
        return {};
    const int from = m_fromReversed ? static_cast<int>(m_from.size()) - 1 - fromIndex : fromIndex;
    CarriedPlace place = carryInOrder(from);
    if (m_toReversed && place.index >= 0)
        place.index = static_cast<int>(m_to.size()) - 1 - place.index;
    return place;
}

// A place found at j, moved back onto a note of the new list that the old title holds before its
// chapter ("下一章请容我白天再更！ 第675章 来吧" for the note and the chapter the new list gives
// apart): the reader had come to the note.
CarriedPlace PlaceCarrier::withNoteBefore(int fromIndex, CarriedPlace place) const {
    const int j = place.index;
    const QString& before = m_from[fromIndex].before;
    if (j > 0 && m_to[j - 1].number == 0 && m_to[j - 1].rest.size() >= 2 &&
        before.contains(m_to[j - 1].rest))
        place.index = j - 1;
    return place;
}

CarriedPlace PlaceCarrier::carryInOrder(int fromIndex) const {
    CarriedPlace place = carryFound(fromIndex);
    return place.index >= 0 ? withNoteBefore(fromIndex, place) : place;
}

CarriedPlace PlaceCarrier::carryFound(int fromIndex) const {
    // Numbered by volume, even a title of the same number and words is only likely.
    const bool unsureTitles = !m_titlesSure;
    if (const int j = nearest(fromIndex, sameTitle, unsureTitles); j >= 0)
        return {j, CarriedPlace::How::Title};
    if (const int j = nearest(
            fromIndex, [](const ChapterKey& a, const ChapterKey& b) { return sameChapter(a, b); },
            unsureTitles);
        j >= 0)
        return {j, CarriedPlace::How::Title};
    // The same words under another number (volumes numbered anew), or the same number under
    // other words (a title with a typo): the earlier of the two, else the one nearer where the
    // chapter is expected; a number never takes the place past the chapter of the same words.
    // Where both lists number the same way, the same words under another number are another
    // chapter of the same name, and do not count.
    const int byText = unsureTitles ? nearest(fromIndex, sameText, true) : -1;
    const int byNumber = nearest(fromIndex, sameNumber, true);
    if (byText >= 0 || byNumber >= 0) {
        bool anchored = false;
        const int at = expected(fromIndex, &anchored);
        const bool text = byText >= 0 && (byNumber < 0 || byText <= byNumber ||
                                          std::abs(byText - at) <= std::abs(byNumber - at));
        return text ? CarriedPlace{byText, CarriedPlace::How::Title}
                    : CarriedPlace{byNumber, CarriedPlace::How::Number};
    }
    // A title with a typo on one side, and a number that cannot tell (volumes numbered anew):
    // the words one character apart, where the chapter is expected.
    if (const int j = nearest(fromIndex, nearlySameText, true);
        j >= 0 && (unsureTitles || m_from[fromIndex].number == m_to[j].number))
        return {j, CarriedPlace::How::Title};
    // Not there: after the last chapter before it that is.
    for (int back = 1; back <= 100 && fromIndex - back >= 0; ++back) {
        int j = nearest(fromIndex - back, sameTitle, unsureTitles);
        if (j < 0 && unsureTitles)
            j = nearest(fromIndex - back, sameText, true);
        if (j < 0)
            j = nearest(fromIndex - back, sameNumber, true);
        if (j < 0 && unsureTitles)
            j = nearest(fromIndex - back, nearlySameText, true);
        if (j < 0)
            continue;
        // That chapter of the new list may hold this one too (two merged under one title, or
        // the first part of a chapter whose second part this is).
        const ChapterKey& key = m_from[fromIndex];
        if ((key.rest.size() >= 2 && m_to[j].rest.contains(key.rest)) || sameNumber(key, m_to[j]) ||
            (back == 1 && partsOfOneChapter(key, m_from[fromIndex - 1])))
            return {j, CarriedPlace::How::Following};
        // Past all of that chapter (its second part too), then past notes the new list put in
        // when a numbered chapter is missing: on the next chapter.
        const ChapterKey& found = m_to[j];
        while (j + 1 < m_to.size() && found.number > 0 && m_to[j + 1].number == found.number)
            ++j;
        // A note of the new list's own is passed over; one the old list has too is a place.
        const auto putIn = [&](int at) {
            if (m_to[at].number != 0)
                return false;
            for (int i = fromIndex + 1; i <= fromIndex + 3 && i < m_from.size(); ++i) {
                if (sameText(m_from[i], m_to[at]))
                    return false;
            }
            return true;
        };
        int next = j + 1;
        while (key.number > 0 && next < m_to.size() && next < j + 4 && putIn(next))
            ++next;
        if (next >= m_to.size() || (key.number > 0 && m_to[next].number == 0))
            next = j + 1;
        if (next < m_to.size())
            return {next, CarriedPlace::How::Following};
        return {static_cast<int>(m_to.size()) - 1, CarriedPlace::How::Clamped};
    }
    return {};
}

namespace {

QString namePart(QString text) {
    text = withoutNotes(text.normalized(QString::NormalizationForm_KC));
    text.remove(QRegularExpression(QStringLiteral("[《》<>\"'“”‘’]")));
    return text;
}

} // namespace

QString novelNameKey(const QString& name) {
    return letters(namePart(name));
}

QString authorKey(const QString& author) {
    QString text = namePart(author).trimmed();
    static const QRegularExpression label(
        QStringLiteral("^(作\\s*者|著\\s*者|作家)\\s*[:：]?\\s*"));
    text.remove(label);
    if (text.endsWith(QChar(0x8457))) // 著
        text.chop(1);
    return letters(text);
}

} // namespace zvrd
