/*
 * Keeps each thread's task stop token in a thread-local, which StopTokenScope swaps in and later
 * restores, so the free functions read it without the token being passed along.
 */
#include "core/Cancellation.h"

#include <condition_variable>
#include <mutex>

namespace zvrd {
namespace {

thread_local std::stop_token tCurrent;

} // namespace

std::stop_token currentStopToken() {
    return tCurrent;
}

bool stopRequested() {
    return tCurrent.stop_requested();
}

StopTokenScope::StopTokenScope(std::stop_token token) : m_previous(std::move(tCurrent)) {
    tCurrent = std::move(token);
}

StopTokenScope::~StopTokenScope() {
    tCurrent = std::move(m_previous);
}

bool pauseUnlessStopped(std::chrono::milliseconds duration) {
    std::mutex lock;
    std::condition_variable_any woken;
    std::unique_lock guard(lock);
    // The predicate never holds, so only the timeout or a stop request on the token ends this
    // wait.
    woken.wait_for(guard, tCurrent, duration, [] { return false; });
    return !tCurrent.stop_requested();
}

} // namespace zvrd
