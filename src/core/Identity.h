// core: what identifies a novel, a chapter and a site rule, as types of their own, so that a novel
// id is never taken for a chapter index, a count or a row number.
#pragma once

#include <QHashFunctions>
#include <compare>
#include <cstdint>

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

} // namespace zvrd
