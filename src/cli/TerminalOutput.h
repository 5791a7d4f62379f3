// zvrd-cli: what reaches the terminal. Names, chapters and addresses come from web pages and
// rule files; a control character in them could retitle the window, write the clipboard
// (ESC ] 52) or clear the screen. Everything written through a TerminalOutput loses its C0
// controls but tab and line feed, DEL and the C1 controls; the program's own progress line
// writes to the terminal directly.
#pragma once

#include <QIODevice>

#include <cstdio>

namespace zvrd {

class TerminalOutput : public QIODevice {
public:
    explicit TerminalOutput(std::FILE* file);

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char* data, qint64 size) override;

private:
    std::FILE* m_file;
    bool m_afterC2 = false; // the last byte written was 0xC2, the lead of a C1 control maybe
};

} // namespace zvrd
