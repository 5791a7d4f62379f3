// Storing and loading a 5,000-chapter list: one transaction against one statement per row.
#include "core/DataFolder.h"
#include "store/NovelLibrary.h"
#include "store/Schema.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace zvrd;

namespace {

// The list size shared by all three benchmarks; BM_LoadDirectory checks that a reload returns
// exactly this many chapters.
constexpr int kChapters = 5000;

// Builds the list in memory once per benchmark, so list building is never timed. Chapter i gets
// the name number i + 1 and the page number 7000000 + i, so every name and URL is distinct. For
// example, index 0 becomes 第1章 with …/7000000.html.
ChapterList makeDirectory() {
    ChapterList dir;
    for (int i = 0; i < kChapters; ++i) {
        dir.names.append(QStringLiteral("第%1章 风起云涌").arg(i + 1));
        dir.urls.append(
            QStringLiteral("https://www.example.com/book/12345/%1.html").arg(7000000 + i));
    }
    // The count is set after both lists are filled, so it matches their length.
    dir.count = kChapters;
    return dir;
}

// Each iteration stores the list under a fresh novel id in a fresh data folder.
struct Folder {
    QTemporaryDir dir;
    // Points the data folder at the temporary directory and prepares the library before any store
    // call. The destructor empties the path again before the directory member is removed.
    Folder() {
        setDataFolder(dir.path());
        prepareLibrary();
    }
    ~Folder() { setDataFolder(QString()); }
};

// Each iteration stores all 5,000 rows under a new id, so no run collides with an earlier one. The
// rate counter divides kChapters × iterations by elapsed time: 40 iterations in 2 s give 100,000
// chapters/s.
void BM_StoreOneTransaction(benchmark::State& state) {
    const ChapterList dir = makeDirectory();
    Folder folder;
    int32_t novelId = 0;
    for (auto _ : state) {
        if (!addChapterList(NovelId(++novelId), dir))
            state.SkipWithError("AddDirectory failed");
    }
    state.counters["chapters/s"] =
        benchmark::Counter(static_cast<double>(kChapters) * static_cast<double>(state.iterations()),
                           benchmark::Counter::kIsRate);
}
BENCHMARK(BM_StoreOneTransaction)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Makes one call per chapter, 5,000 calls in all. It is run only once because it is far slower
// than the single transaction.
void BM_StoreRowByRow(benchmark::State& state) {
    const ChapterList dir = makeDirectory();
    Folder folder;
    int32_t novelId = 0;
    for (auto _ : state) {
        ++novelId;
        for (int i = 0; i < dir.count; ++i)
            addChapterListItem(NovelId(novelId), i, dir.names[i], dir.urls[i]);
    }
}
BENCHMARK(BM_StoreRowByRow)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);

// The list is stored once before the loop, so only loading is timed.
void BM_LoadDirectory(benchmark::State& state) {
    Folder folder;
    addChapterList(NovelId(1), makeDirectory());
    for (auto _ : state) {
        const ChapterList back = loadChapterList(NovelId(1));
        if (back.count != kChapters)
            state.SkipWithError("LoadDirectory lost chapters");
        benchmark::DoNotOptimize(back.count);
    }
}
BENCHMARK(BM_LoadDirectory)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
