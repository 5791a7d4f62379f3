// workers: the one way background work runs. A task is built, its signals connected, then
// started; run() runs on a thread of its own, stops through one cancellation token that every
// wait below it asks (core/Cancellation.h), and its end is a signal. Depends on rules, pages,
// store, net and core.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>

namespace zvrd {

// A concrete task overrides run(). An error that escapes run() (a database, pattern or file
// error) ends the task, keeps its text in errorText() and is handed to reportError(), so it
// reaches the user instead of ending the task silently. A task started while another runs on
// the starting thread is cancelled with it. Detached tasks delete themselves when finished (their
// starter's thread needs an event loop); held tasks are waited for with join() and deleted by
// their holder.
class Task : public QObject {
    Q_OBJECT
public:
    enum class Ownership { Detached, Held };
    enum class Outcome { Succeeded, Failed, Aborted };
    Q_ENUM(Outcome)
    // A held task still running is cancelled and waited for.
    ~Task() override;

    // Runs run() on a thread of its own; once only.
    void start();
    // Asks run() to stop: every wait of the task's thread ends soon, and it starts no new work.
    void cancel();
    bool cancelled() const;

    // Waits until run() has ended. Everything the task did happens before join returns
    // (with a standard mutex, so ThreadSanitizer sees it too).
    void join();

    // The text of the error that ended run() early; empty when none did. Read it after join().
    QString errorText() const;
    Outcome outcome() const;

    // Tasks that have been started and have not finished, in the whole process.
    static int running();
    // Closing the program: every running task is cancelled, then waited for at most limit; true
    // when none runs any more.
    static void cancelAll();
    static bool waitForAll(std::chrono::milliseconds limit);
    // Both, with meanwhile called every few milliseconds while tasks run (the window answers
    // the hand-overs they made before it closed); false when some did not end within patience.
    static bool finishAll(std::chrono::milliseconds patience,
                          const std::function<void()>& meanwhile);

signals:
    // Emitted on the task's thread as its last step: connect with a queued connection (or
    // a receiver on another thread) to learn of it where the receiver lives.
    void finished(zvrd::Task::Outcome outcome);

protected:
    explicit Task(Ownership ownership);
    virtual void run() = 0;
    // Called on the task's thread with the text of an error that escaped run().
    virtual void reportError(const QString& text);

private:
    void runGuarded();

    Ownership m_ownership;
    std::unique_ptr<QThread> m_thread;
    std::stop_source m_stop;
    // The starter's token, when it was started inside another task: that one's cancel reaches it.
    std::optional<std::stop_callback<std::function<void()>>> m_parentStop;
    mutable std::mutex m_doneLock;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_started = false;
    QString m_errorText;
    Outcome m_outcome = Outcome::Succeeded;
};

// A function run as a task (a command's one job, a job of BoundedRunner, a dialog's try-out);
// done, when given, is called as its last step, also after an error.
class FunctionTask : public Task {
public:
    explicit FunctionTask(std::function<void()> work, std::function<void()> done = {},
                          Ownership ownership = Ownership::Held);

protected:
    void run() override;

private:
    std::function<void()> m_work;
    std::function<void()> m_done;
};

// The text of the exception being handled; call it only inside a catch block.
QString currentExceptionText();

// The status text of an error that ended a task.
QString errorStatusText(const QString& error);

// Sleeps the calling thread.
void sleepMs(int ms);

// Seconds for a status text: the elapsed milliseconds (an unsigned 32-bit tick difference)
// divided by 1000 and rounded to the nearest integer, an exact half to the even neighbour.
int roundedSeconds(uint32_t elapsedMs);

// Builds a task that deletes itself when finished and starts it; what it returns turns null once
// the task is gone (a window keeps it to cancel the task). For a task whose signals must be
// connected first, build it, connect, then start().
template <class T, class... Args> QPointer<T> startDetached(Args&&... args) {
    auto* task = new T(std::forward<Args>(args)..., Task::Ownership::Detached);
    task->start();
    return task;
}

} // namespace zvrd
