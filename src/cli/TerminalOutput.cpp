/*
 * Filters every write bound for the terminal byte by byte, keeping tab and line feed but dropping
 * other C0 controls, DEL and the two-byte C1 controls. A 0xC2 lead at the end of one write is held
 * in m_afterC2 and decided on with the next write's first byte.
 */
#include "TerminalOutput.h"

#include <QByteArray>

namespace zvrd {

TerminalOutput::TerminalOutput(std::FILE* file) : m_file(file) {
    // Opened unbuffered, so each QTextStream flush reaches writeData at once.
    open(QIODevice::WriteOnly | QIODevice::Unbuffered);
}

qint64 TerminalOutput::writeData(const char* data, qint64 size) {
    QByteArray kept;
    kept.reserve(size + 1);
    for (qint64 i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(data[i]);
        // U+0080..U+009F are 0xC2 0x80..0x9F in UTF-8; the lead may have come in the last write.
        if (m_afterC2) {
            m_afterC2 = false;
            if (byte >= 0x80 && byte <= 0x9F)
                continue;
            kept.append('\xC2');
        }
        // 0xC2 is never written at once: it waits for the next byte. Example: C2 9B is dropped
        // whole, while C2 A9 is written unchanged.
        if (byte == 0xC2) {
            m_afterC2 = true;
            continue;
        }
        if ((byte < 0x20 && byte != '\t' && byte != '\n') || byte == 0x7F)
            continue;
        kept.append(static_cast<char>(byte));
    }
    if (!kept.isEmpty() && std::fwrite(kept.constData(), 1, static_cast<size_t>(kept.size()),
                                       m_file) != static_cast<size_t>(kept.size()))
        return -1;
    std::fflush(m_file);
    // The full size is reported even when bytes were dropped, because they were consumed on
    // purpose; a short count would make the writer try again.
    return size;
}

} // namespace zvrd
