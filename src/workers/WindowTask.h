// workers: work the window starts that may take a while (removal, export, 换源), run as a task
// whose outcome the window shows.
#pragma once

#include "export/NovelExport.h"
#include "workers/Task.h"
#include "workers/WindowSurface.h"

#include <QString>

#include <functional>
#include <memory>

namespace zvrd {

// A task of the window's on a thread of its own (it may wait for a download to stop, or take a
// while): work runs there and gives the status text to show and what runs afterwards on the
// window's thread.
class WindowTask : public Task {
    Q_OBJECT
public:
    struct Outcome {
        QString status;
        std::function<void()> then;
    };
    WindowTask(std::shared_ptr<WindowSurface> surface, std::function<Outcome()> work,
               Ownership ownership = Ownership::Detached);

protected:
    void run() override;
    void reportError(const QString& text) override;

private:
    std::shared_ptr<WindowSurface> m_surface;
    std::function<Outcome()> m_work;
};

// removeNovel as a window task; done gets the outcome on the window's thread.
void removeNovelInBackground(const QString& siteName, const QString& novelName,
                             std::shared_ptr<WindowSurface> surface,
                             std::function<void(bool)> done);
// exportNovel as a window task; done gets the result on the window's thread (a refusal for
// missing chapters included, so that the window can ask and try again).
void exportNovelInBackground(const QString& siteName, const QString& novelName,
                             const ExportOptions& options, std::shared_ptr<WindowSurface> surface,
                             std::function<void(const ExportResult&)> done);

} // namespace zvrd
