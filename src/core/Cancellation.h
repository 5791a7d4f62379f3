// core: cancelling background work. A task's stop token is its thread's for as long as it runs,
// so every wait below it (a site's limiter, the pause between tries, a transfer under way) ends
// soon after the task is cancelled, without each call in between passing the token along.
#pragma once

#include <chrono>
#include <stop_token>

namespace zvrd {

// The token of the task running on this thread; one that never stops outside a task.
std::stop_token currentStopToken();
bool stopRequested();

// Makes token the thread's for the scope's life (the one before comes back after it).
class StopTokenScope {
public:
    explicit StopTokenScope(std::stop_token token);
    ~StopTokenScope();
    StopTokenScope(const StopTokenScope&) = delete;
    StopTokenScope& operator=(const StopTokenScope&) = delete;

private:
    std::stop_token m_previous;
};

// Sleeps for duration, or less when the thread's task is cancelled; false then.
bool pauseUnlessStopped(std::chrono::milliseconds duration);

} // namespace zvrd
