/*
 * Keeps one throttle per host and port in a process-wide registry and lets that server's requests
 * start in arrival order. A Ticket's constructor runs enter, which waits for its turn, for any
 * Retry-After pause, for a free in-flight place and for the spacing. answered records the outcome
 * and the destructor passes it to leave, where adapt cuts or restores the limits. Each limiter's
 * state sits under m_lock and every change notifies m_changed; the registry lock is always taken
 * before a limiter's own lock.
 */
#include "net/SiteLimiter.h"

#include "core/Cancellation.h"
#include "core/Logging.h"
#include "net/Url.h"

#include <QDateTime>
#include <QUrl>

#include <algorithm>

namespace zvrd {
namespace {

using std::chrono::milliseconds;

std::mutex gRegistryLock;
struct Registry {
    QHash<QString, std::shared_ptr<SiteLimiter>> limiters;
    QHash<QString, SiteLimiter::Ceiling> ceilings;
};
Registry& registry() {
    static Registry sites;
    return sites;
}

// Answers remembered for telling the rate a site keeps.
constexpr size_t kRecentAnswers = 8;
// Fast recovery (after an outage) halves the spacing every this many answers while it is more
// than twice the rate the site kept; otherwise it narrows by 3 % every kSlowStep answers, so
// that a site counting requests is probed again only now and then.
constexpr int kFastStep = 5;
// For example, a spacing of 1000 ms narrows to 970 ms after 40 answers in a row, and keeps
// narrowing down to the ceiling's spacing.
constexpr int kSlowStep = 40;

} // namespace

std::shared_ptr<SiteLimiter> SiteLimiter::of(const QString& url) {
    const QString key = ServerKey::of(url).text();
    std::lock_guard guard(gRegistryLock);
    // A new key gets an empty pointer here, which is filled below; later calls for the same host
    // and port share that limiter.
    std::shared_ptr<SiteLimiter>& limiter = registry().limiters[key];
    if (!limiter) {
        limiter = std::make_shared<SiteLimiter>();
        limiter->applyCeiling(registry().ceilings.value(key));
    }
    return limiter;
}

void SiteLimiter::setCeilings(const QHash<QString, Ceiling>& ceilings) {
    std::lock_guard guard(gRegistryLock);
    if (registry().ceilings == ceilings)
        return;
    registry().ceilings = ceilings;
    // Sites left out of the map fall back to the default Ceiling, and applyCeiling resets only the
    // ones whose ceiling actually changes.
    for (auto it = registry().limiters.cbegin(); it != registry().limiters.cend(); ++it)
        it.value()->applyCeiling(ceilings.value(it.key()));
}

void SiteLimiter::resetAll() {
    std::lock_guard guard(gRegistryLock);
    // Tickets that still hold a dropped limiter finish on it; the next of() for that site makes a
    // new one.
    registry().limiters.clear();
    registry().ceilings.clear();
}

void SiteLimiter::applyCeiling(const Ceiling& ceiling) {
    {
        std::lock_guard guard(m_lock);
        if (m_ceiling == ceiling)
            return;
        // A new ceiling starts over from itself: what was learnt under the old one is moot.
        m_ceiling = ceiling;
        m_limit = ceiling.inFlight;
        m_spacing = ceiling.spacing;
        m_sustained = ceiling.spacing;
        m_answersInARow = 0;
        m_answersSinceRaise = 0;
        m_cutSinceAnswer = false;
        m_recentAnswers.clear();
    }
    m_changed.notify_all();
}

SiteLimiter::Ticket::Ticket(std::shared_ptr<SiteLimiter> limiter) : m_limiter(std::move(limiter)) {
    // enter may block, and the entry time is taken after it returns, so adapt can tell requests
    // that set out after a cut from those that set out before it.
    m_admitted = m_limiter->enter();
    m_entered = Clock::now();
}

SiteLimiter::Ticket::~Ticket() {
    if (m_admitted)
        m_limiter->leave(m_status, m_pause, m_entered);
}

void SiteLimiter::Ticket::answered(int status, const QString& retryAfter) {
    if (stopRequested())
        return; // an aborted transfer says nothing of the site
    m_status = status;
    m_pause = retryAfterDelay(retryAfter);
}

bool SiteLimiter::isPushback(int status) {
    return status == -1 || status == 429 || status == 503;
}

// For example, "120" gives 120 s, "-5" gives 0 and "99999" gives 600 s; a date already past, or
// text in neither form, gives 0.
milliseconds SiteLimiter::retryAfterDelay(const QString& value) {
    const QString text = value.trimmed();
    if (text.isEmpty())
        return milliseconds(0);
    milliseconds delay(0);
    bool number = false;
    const qlonglong seconds = text.toLongLong(&number);
    if (number) {
        delay = std::chrono::seconds(std::clamp<qlonglong>(seconds, 0, kMaxPause.count()));
    } else {
        const QDateTime when = QDateTime::fromString(text, Qt::RFC2822Date);
        if (when.isValid())
            delay =
                milliseconds(std::max<qint64>(QDateTime::currentDateTimeUtc().msecsTo(when), 0));
    }
    return std::min<milliseconds>(delay, kMaxPause);
}

void SiteLimiter::advanceTurn() {
    ++m_serving;
    // erase returns 1 while the next turn was given up: with m_serving at 3 and turns {4, 5} given
    // up, serving moves to 6.
    while (m_givenUp.erase(m_serving) > 0)
        ++m_serving;
}

bool SiteLimiter::enter() {
    const std::stop_token stop = currentStopToken();
    std::unique_lock guard(m_lock);
    // First come, first served: a novel's chapters go out in the order they were asked for.
    const uint64_t turn = m_nextTurn++;
    const auto never = [] { return false; };
    for (;;) {
        const Clock::time_point now = Clock::now();
        if (stop.stop_requested()) {
            // Cancelled: the turn goes to the next ticket, now or when it comes.
            if (m_serving == turn)
                advanceTurn();
            else
                m_givenUp.insert(turn);
            guard.unlock();
            m_changed.notify_all();
            return false;
        }
        // Only the ticket whose turn it is waits on the pause, the in-flight limit and the
        // spacing, so no later ticket overtakes it. Every wait returns on a notify, a deadline or
        // a stop, and the loop then checks everything again.
        if (m_serving != turn)
            m_changed.wait(guard, stop, [&] { return m_serving == turn; });
        else if (m_pausedUntil > now)
            m_changed.wait_until(guard, stop, m_pausedUntil, never);
        else if (m_inFlight >= m_limit)
            m_changed.wait(guard, stop, [&] { return m_inFlight < m_limit; });
        else if (m_nextStart > now)
            m_changed.wait_until(guard, stop, m_nextStart, never);
        else
            break;
    }
    advanceTurn();
    ++m_inFlight;
    // The spacing counts from this start: at 50 ms, the next ticket may not start within 50 ms of
    // now.
    m_nextStart = Clock::now() + m_spacing;
    guard.unlock();
    m_changed.notify_all(); // the next in turn
    return true;
}

void SiteLimiter::leave(int status, milliseconds pause, Clock::time_point entered) {
    {
        std::lock_guard guard(m_lock);
        --m_inFlight;
        if (pause.count() > 0) {
            qCInfo(lcNet) << "a site asked to wait" << pause.count() << "ms";
            // A later pause may lengthen the wait but never shortens one already set.
            m_pausedUntil = std::max(m_pausedUntil, Clock::now() + pause);
        }
        // kNoOutcome means answered was never called or the task was stopped, so the limits are
        // left as they are.
        if (status != kNoOutcome)
            adapt(isPushback(status), entered);
    }
    m_changed.notify_all();
}

void SiteLimiter::pushedBack() {
    {
        std::lock_guard guard(m_lock);
        // Because its entry time is now, this cut is never skipped as an old request's.
        adapt(true, Clock::now());
    }
    m_changed.notify_all();
}

void SiteLimiter::adapt(bool pushback, Clock::time_point entered) {
    if (!m_ceiling.adapt)
        return;
    const Clock::time_point now = Clock::now();
    if (!pushback) {
        m_cutSinceAnswer = false;
        m_recentAnswers.push_back(now);
        if (m_recentAnswers.size() > kRecentAnswers)
            m_recentAnswers.pop_front();
        ++m_answersInARow;
        // The limit rises by one per run of answers as long as the limit itself: at 4 it takes 4
        // answers to reach 5, then 5 more to reach 6, up to the ceiling.
        if (++m_answersSinceRaise >= m_limit) {
            m_answersSinceRaise = 0;
            m_limit = std::min(m_limit + 1, m_ceiling.inFlight);
        }
        // With m_sustained at 200 ms, a spacing of 1000 ms halves to 500 ms at the 5th answer and
        // to 250 ms at the 10th; from there only the 3 % steps apply.
        if (m_spacing > 2 * m_sustained) {
            if (m_answersInARow % kFastStep == 0)
                m_spacing = std::max(m_sustained, m_spacing / 2);
        } else if (m_answersInARow % kSlowStep == 0) {
            m_spacing = std::max<milliseconds>(m_spacing * 97 / 100, m_ceiling.spacing);
        }
        return;
    }
    // Requests that were under way when the limits were cut met the same crowd: one cut for them.
    if (entered < m_lastCut)
        return;
    m_lastCut = now;
    // This is at least the ceiling's spacing, so the low bound of the clamps below never exceeds
    // the high bound, even for a ceiling wider than 5 s.
    const milliseconds widest = std::max(kMaxSpacing, m_ceiling.spacing);
    m_answersInARow = 0;
    m_answersSinceRaise = 0;
    m_limit = std::max(1, m_limit / 2);
    // The rate is measured only when eight answers are remembered and at least one answer came
    // since the last cut.
    if (!m_cutSinceAnswer && m_recentAnswers.size() == kRecentAnswers) {
        // The site let these answers through at its own pace: a little slower than that.
        const auto seen = std::chrono::duration_cast<milliseconds>(m_recentAnswers.back() -
                                                                   m_recentAnswers.front()) /
                          static_cast<int>(kRecentAnswers - 1);
        // For example, eight answers over 7000 ms give 1000 ms each, so a 50 ms spacing becomes
        // max(55, 1050) = 1050 ms, which is also kept in m_sustained.
        m_spacing = std::max(m_spacing * 11 / 10, seen * 105 / 100);
        m_spacing = std::clamp<milliseconds>(m_spacing, m_ceiling.spacing, widest);
        m_sustained = m_spacing;
    } else {
        // When too little was seen, the spacing doubles, 50 to 100 to 200 ms, up to the widest.
        m_spacing = std::clamp<milliseconds>(m_spacing * 2, m_ceiling.spacing, widest);
    }
    // A further cut before any answer then doubles the spacing instead of measuring the same
    // answers again.
    m_cutSinceAnswer = true;
    qCInfo(lcNet) << "pushback: at most" << m_limit << "in flight," << m_spacing.count()
                  << "ms apart";
}

SiteLimiter::Ceiling SiteLimiter::ceiling() const {
    std::lock_guard guard(m_lock);
    return m_ceiling;
}

int SiteLimiter::inFlightLimit() const {
    std::lock_guard guard(m_lock);
    return m_limit;
}

milliseconds SiteLimiter::spacing() const {
    std::lock_guard guard(m_lock);
    return m_spacing;
}

milliseconds SiteLimiter::pausedFor() const {
    std::lock_guard guard(m_lock);
    const Clock::time_point now = Clock::now();
    return m_pausedUntil > now ? std::chrono::duration_cast<milliseconds>(m_pausedUntil - now)
                               : milliseconds(0);
}

} // namespace zvrd
