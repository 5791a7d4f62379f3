// core: what identifies a novel, a chapter and a site rule, as types of their own, so that a novel
// id is never taken for a chapter index, a count or a row number.
#pragma once

#include <QHashFunctions>
#include <QString>
#include <compare>
#include <cstdint>
#include <limits>

namespace zvrd {

// A novel of the library: the id of its latest_read row (ids only grow, a removed novel's id is
// never handed out again). The default is no novel.
class NovelId {
public:
    constexpr NovelId() = default;
    constexpr explicit NovelId(int64_t value) : m_value(static_cast<int32_t>(value)) {}
    constexpr int32_t value() const { return m_value; }
    constexpr bool isValid() const { return m_value >= 0; }
    friend constexpr auto operator<=>(NovelId, NovelId) = default;

private:
    int32_t m_value = -1;
};

inline size_t qHash(NovelId id, size_t seed = 0) {
    return ::qHash(id.value(), seed);
}

// One chapter of a library novel: its index in the novel's stored list.
struct ChapterRef {
    NovelId novel;
    int32_t index = -1;
    friend constexpr auto operator<=>(const ChapterRef&, const ChapterRef&) = default;
};

// A site rule: the id of its site_rule row, which its rows of the site_* tables name as site_id.
// The default is no rule.
class RuleId {
public:
    constexpr RuleId() = default;
    constexpr explicit RuleId(int64_t value) : m_value(value) {}
    // The rule a text names (a selection in config.ini, a cell of a list); none for anything
    // but a whole number.
    static RuleId fromText(const QString& text) {
        bool ok = false;
        const qlonglong value = text.toLongLong(&ok);
        return ok && value != kNone ? RuleId(value) : RuleId();
    }
    constexpr int64_t value() const { return m_value; }
    constexpr bool isValid() const { return m_value != kNone; }
    // As a selection and the lists write it; empty for none.
    QString text() const { return isValid() ? QString::number(m_value) : QString(); }
    friend constexpr auto operator<=>(RuleId, RuleId) = default;

private:
    static constexpr int64_t kNone = std::numeric_limits<int64_t>::min();
    int64_t m_value = kNone;
};

inline size_t qHash(RuleId id, size_t seed = 0) {
    return ::qHash(id.value(), seed);
}

} // namespace zvrd
