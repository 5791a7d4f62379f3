/*
 * Caps how many Task workers run at once and spaces their starts. start blocks until fewer than
 * m_atOnce are in flight, reserves an id and a start time under m_lock, then sleeps and launches
 * outside it; the worker's done callback lowers m_inFlight and queues its id in m_finished. reap
 * joins those workers, and wait repeats it until none remain.
 */
#include "workers/BoundedRunner.h"

#include <algorithm>
#include <thread>

namespace zvrd {

BoundedRunner::BoundedRunner(int atOnce, std::chrono::milliseconds spacing)
    : m_atOnce(std::max(1, atOnce)), m_spacing(spacing) {}

BoundedRunner::~BoundedRunner() {
    wait();
}

// An id can reach m_finished before start() files its worker in m_running; it is kept for a later
// reap. Joins run unlocked so that workers' done callbacks can take m_lock.
void BoundedRunner::reap(std::unique_lock<std::mutex>& guard) {
    std::vector<std::unique_ptr<Task>> ended;
    std::vector<int> notYetKept;
    for (const int id : m_finished) {
        auto it = m_running.find(id);
        if (it == m_running.end()) {
            notYetKept.push_back(id); // ended before start() could keep it
            continue;
        }
        ended.push_back(std::move(it->second));
        m_running.erase(it);
    }
    m_finished.swap(notYetKept);
    if (ended.empty())
        return;
    guard.unlock();
    for (const auto& worker : ended)
        worker->join(); // each is past its done(): this returns at once
    ended.clear();
    guard.lock();
}

int BoundedRunner::start(const Launch& launch) {
    int id = 0;
    int inFlight = 0;
    std::chrono::steady_clock::time_point startAt;
    {
        std::unique_lock guard(m_lock);
        for (;;) {
            reap(guard);
            if (m_inFlight < m_atOnce)
                break;
            m_changed.wait(guard, [this] { return !m_finished.empty(); });
        }
        id = m_nextId++;
        inFlight = ++m_inFlight;
        startAt = m_nextStart;
        // With a spacing of 100 ms and two calls together, the first gets the old m_nextStart and
        // starts at once, and the second starts at now plus 100 ms.
        m_nextStart = std::max(m_nextStart, std::chrono::steady_clock::now()) + m_spacing;
    }
    std::this_thread::sleep_until(startAt);
    std::unique_ptr<Task> worker = launch([this, id] {
        std::lock_guard guard(m_lock);
        --m_inFlight;
        m_finished.push_back(id);
        m_changed.notify_all();
    });
    worker->start();
    std::lock_guard guard(m_lock);
    m_running[id] = std::move(worker);
    m_changed.notify_all();
    return inFlight;
}

int BoundedRunner::run(std::function<void()> work) {
    return start([&work](std::function<void()> done) {
        return std::make_unique<FunctionTask>(std::move(work), std::move(done));
    });
}

void BoundedRunner::wait() {
    std::unique_lock guard(m_lock);
    for (;;) {
        reap(guard);
        if (m_inFlight == 0 && m_finished.empty())
            break;
        m_changed.wait(guard, [this] { return !m_finished.empty(); });
    }
}

} // namespace zvrd
