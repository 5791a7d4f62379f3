// Without libFuzzer: hands every file named (or found in a folder named) to the target once, so
// the normal test run replays the regression corpus under whatever sanitizers it has. An input
// that takes longer than the fuzzer's own time-out fails the replay as a hang would the fuzzer.
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>

#include <cstdint>
#include <cstdio>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {
constexpr qint64 kTimeoutMs = 10000; // scripts/fuzz: -timeout=10
}

int main(int argc, char** argv) {
    int replayed = 0;
    bool slow = false;
    for (int i = 1; i < argc; ++i) {
        QStringList files;
        const QString path = QString::fromLocal8Bit(argv[i]);
        if (QFileInfo(path).isDir()) {
            QDirIterator it(path, QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext())
                files << it.next();
        } else {
            files << path;
        }
        files.sort();
        for (const QString& name : files) {
            QFile file(name);
            if (!file.open(QIODevice::ReadOnly)) {
                std::fprintf(stderr, "cannot read %s\n", qPrintable(name));
                return 2;
            }
            const QByteArray input = file.readAll();
            QElapsedTimer timer;
            timer.start();
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(input.constData()),
                                   static_cast<size_t>(input.size()));
            if (timer.elapsed() > kTimeoutMs) {
                std::fprintf(stderr, "%s took %lld ms, more than %lld\n", qPrintable(name),
                             static_cast<long long>(timer.elapsed()),
                             static_cast<long long>(kTimeoutMs));
                slow = true;
            }
            ++replayed;
        }
    }
    std::printf("replayed %d inputs\n", replayed);
    return replayed > 0 && !slow ? 0 : 1;
}
