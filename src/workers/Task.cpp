/*
 * Runs each Task's run() on a QThread of its own and keeps a process-wide set of running tasks for
 * cancelAll, waitForAll and finishAll at quit. start registers the task and spawns the thread.
 * runGuarded makes the task's stop token current, runs, reports any escaping error and stores the
 * outcome. It then emits finished, leaves the set and finally sets m_finished under m_doneLock.
 * join and the destructor wait on that flag. Each task has one stop_source, which is also
 * cancelled by the starter's token when the task is started inside another task.
 */
#include "workers/Task.h"

#include "core/Cancellation.h"
#include "core/Logging.h"
#include "rules/PatternNotation.h"
#include "store/SqliteTable.h"

#include <atomic>
#include <chrono>
#include <cmath>
#include <set>
#include <thread>

namespace zvrd {
namespace {

// Every task that runs, for a quit that cancels them all.
std::mutex gRunningLock;
// Notified after every removal from gRunning; waitForAll waits on it.
std::condition_variable gRunningChanged;
std::set<Task*> gRunning;

} // namespace

Task::Task(Ownership ownership) : m_ownership(ownership) {}

Task::~Task() {
    // A held task is deleted by its holder, usually after join(); never destroy a running thread.
    if (m_ownership == Ownership::Held)
        cancel();
    {
        std::unique_lock lock(m_doneLock);
        // A task that was never started returns at once. The QThread is waited for afterwards,
        // since m_finished is set just before the thread function returns.
        m_done.wait(lock, [this] { return m_finished || !m_started; });
    }
    if (m_thread)
        m_thread->wait();
}

void Task::join() {
    std::unique_lock lock(m_doneLock);
    // A task joined before it was started did nothing: a slip that must not pass unseen.
    if (!m_started)
        qCWarning(lcWorkers) << "joined" << metaObject()->className() << "which never started";
    m_done.wait(lock, [this] { return m_finished || !m_started; });
}

void Task::cancel() {
    m_stop.request_stop();
}

bool Task::cancelled() const {
    return m_stop.stop_requested();
}

int Task::running() {
    std::lock_guard guard(gRunningLock);
    return static_cast<int>(gRunning.size());
}

void Task::cancelAll() {
    std::lock_guard guard(gRunningLock);
    for (Task* task : gRunning)
        task->cancel();
}

bool Task::waitForAll(std::chrono::milliseconds limit) {
    std::unique_lock guard(gRunningLock);
    return gRunningChanged.wait_for(guard, limit, [] { return gRunning.empty(); });
}

bool Task::finishAll(std::chrono::milliseconds patience, const std::function<void()>& meanwhile) {
    cancelAll();
    const auto until = std::chrono::steady_clock::now() + patience;
    // Polls in 20 ms slices so meanwhile runs between waits. A patience of 1000 ms gives it about
    // 50 turns.
    while (!waitForAll(std::chrono::milliseconds(20))) {
        if (std::chrono::steady_clock::now() > until) {
            qCWarning(lcWorkers) << running() << "tasks did not stop within" << patience.count()
                                 << "ms";
            return false;
        }
        if (meanwhile)
            meanwhile();
    }
    return true;
}

void Task::start() {
    {
        std::lock_guard lock(m_doneLock);
        // A second start does nothing. m_started is set under m_doneLock because join reads it
        // there.
        if (m_started)
            return;
        m_started = true;
    }
    // Links this task to the starter's token. std::stop_callback runs cancel at once if the
    // starter is already stopped.
    if (const std::stop_token parent = currentStopToken(); parent.stop_possible())
        m_parentStop.emplace(parent, std::function<void()>([this] { cancel(); }));
    {
        std::lock_guard guard(gRunningLock);
        gRunning.insert(this);
    }
    qCDebug(lcWorkers) << "start" << metaObject()->className();
    m_thread.reset(QThread::create([this] { runGuarded(); }));
    // Detached tasks are deleted through deleteLater, which needs an event loop in the thread this
    // object lives in.
    if (m_ownership == Ownership::Detached)
        connect(m_thread.get(), &QThread::finished, this, &QObject::deleteLater);
    m_thread->start();
}

FunctionTask::FunctionTask(std::function<void()> work, std::function<void()> done,
                           Ownership ownership)
    : Task(ownership), m_work(std::move(work)), m_done(std::move(done)) {}

void FunctionTask::run() {
    // Done's destructor calls done even when m_work throws, before runGuarded catches the
    // exception.
    struct Done {
        const std::function<void()>& done;
        ~Done() {
            if (done)
                done();
        }
    } done{m_done};
    m_work();
}

QString currentExceptionText() {
    try {
        // Rethrows the exception being handled so it can be classified. Outside a catch block
        // there is none, and the bare throw calls std::terminate.
        throw;
    } catch (const SqliteException& e) {
        return e.message();
    } catch (const RegexException& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

void Task::runGuarded() {
    QString error;
    {
        // Makes this task's token current for run(), so tasks started inside it see it at their
        // own start.
        const StopTokenScope scope(m_stop.get_token());
        try {
            run();
        } catch (...) {
            error = currentExceptionText();
        }
        if (!error.isEmpty()) {
            try {
                reportError(error);
            } catch (...) {
                // Reporting is best effort; the text stays in errorText().
            }
        }
    }
    // An error outranks cancellation: a cancelled task that threw is Failed.
    const Outcome outcome = !error.isEmpty() ? Outcome::Failed
                            : cancelled()    ? Outcome::Aborted
                                             : Outcome::Succeeded;
    {
        std::lock_guard lock(m_doneLock);
        m_errorText = error;
        m_outcome = outcome;
    }
    qCDebug(lcWorkers) << "end" << metaObject()->className() << outcome << error;
    // Emitted before the task leaves gRunning, so waitForAll returns only after every finished
    // signal has been sent.
    emit finished(outcome);
    {
        std::lock_guard guard(gRunningLock);
        gRunning.erase(this);
    }
    gRunningChanged.notify_all();
    // Notified under the lock: the joiner may delete this object as soon as it gets the lock.
    std::lock_guard lock(m_doneLock);
    m_finished = true;
    m_done.notify_all();
}

void Task::reportError(const QString&) {}

QString Task::errorText() const {
    std::lock_guard lock(m_doneLock);
    return m_errorText;
}

Task::Outcome Task::outcome() const {
    std::lock_guard lock(m_doneLock);
    return m_outcome;
}

QString errorStatusText(const QString& error) {
    QString text = error;
    // Carriage returns and line feeds become spaces so the status stays on one line.
    text.replace(QLatin1Char('\r'), QLatin1Char(' ')).replace(QLatin1Char('\n'), QLatin1Char(' '));
    return QStringLiteral("任务出错：") + text;
}

void sleepMs(int ms) {
    pauseUnlessStopped(std::chrono::milliseconds(ms));
}

int roundedSeconds(uint32_t elapsedMs) {
    // Exact halves go to the even neighbour: 2500 ms is 2 s, 3500 ms is 4 s.
    const uint32_t whole = elapsedMs / 1000;
    const uint32_t rest = elapsedMs % 1000;
    if (rest > 500 || (rest == 500 && whole % 2 == 1))
        return static_cast<int>(whole + 1);
    return static_cast<int>(whole);
}

} // namespace zvrd
