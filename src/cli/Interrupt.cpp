#include "Interrupt.h"

#include "workers/Task.h"

#include <QEventLoop>

#include <semaphore.h>
#include <signal.h>

#include <atomic>
#include <thread>

namespace zvrd {
namespace {

// A signal handler may only post: the watcher thread does the cancelling.
sem_t gPosted;
std::atomic<bool> gInterrupted{false};
std::atomic<bool> gWatching{false};
std::thread gWatcher;

void onSignal(int number) {
    if (gInterrupted.exchange(true)) {
        signal(number, SIG_DFL);
        raise(number);
        return;
    }
    sem_post(&gPosted);
}

} // namespace

InterruptCancelsTasks::InterruptCancelsTasks() {
    sem_init(&gPosted, 0, 0);
    gWatching = true;
    gWatcher = std::thread([] {
        while (sem_wait(&gPosted) != 0) {
        }
        if (gInterrupted)
            Task::cancelAll();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
}

InterruptCancelsTasks::~InterruptCancelsTasks() {
    signal(SIGINT, SIG_DFL);
    signal(SIGTERM, SIG_DFL);
    if (!gInterrupted)
        sem_post(&gPosted); // lets the watcher go
    gWatcher.join();
    sem_destroy(&gPosted);
}

bool InterruptCancelsTasks::interrupted() {
    return gInterrupted;
}

void runTask(Task& task) {
    QEventLoop loop;
    // Queued: the end is told on the task's thread, the loop quits on this one.
    QObject::connect(&task, &Task::finished, &loop, &QEventLoop::quit, Qt::QueuedConnection);
    task.start();
    loop.exec();
    task.join();
}

} // namespace zvrd
