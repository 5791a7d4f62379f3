// zvrd-cli: Ctrl+C (SIGINT) or SIGTERM cancels every running task, so a command ends as its
// tasks stop at their next wait: what was stored stays, nothing is left half written. A second
// signal ends the program at once.
#pragma once

namespace zvrd {

class Task;

// Starts a held task and turns this thread's event loop until the task's end reaches it, as the
// window does: what the task posts to this thread is delivered meanwhile.
void runTask(Task& task);

class InterruptCancelsTasks {
public:
    InterruptCancelsTasks();
    ~InterruptCancelsTasks();
    InterruptCancelsTasks(const InterruptCancelsTasks&) = delete;
    InterruptCancelsTasks& operator=(const InterruptCancelsTasks&) = delete;

    // Whether a signal came.
    static bool interrupted();
};

} // namespace zvrd
