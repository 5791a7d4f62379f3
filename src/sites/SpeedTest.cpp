/*
 * Measures how quickly each site in a speed-test list answers. SpeedTest reads the sites from its
 * target and starts one SiteSpeedProbe per site, 50 ms apart, then joins them all. Each probe
 * times its own site and writes the result back to the shared target by rule id, together with a
 * status line.
 */
#include "sites/SpeedTest.h"

#include "net/WebFetch.h"

#include <cmath>
#include <vector>

namespace zvrd {

namespace {

constexpr int kStartPauseMs = 50;

} // namespace

// Both bounds are inclusive: 2000 ms is the fastest class, 2001 ms and 3000 ms are the middle one,
// 3001 ms is the slowest, and any negative value is a failure.
QString speedClass(int64_t milliseconds) {
    if (milliseconds < 0)
        return QStringLiteral("连接失败");
    if (milliseconds <= 2000)
        return QStringLiteral("快");
    if (milliseconds <= 3000)
        return QStringLiteral("中");
    return QStringLiteral("慢");
}

QString speedText(int64_t milliseconds) {
    if (milliseconds < 0)
        return speedClass(milliseconds);
    return QStringLiteral("%1（%2 毫秒）").arg(speedClass(milliseconds)).arg(milliseconds);
}

SpeedTest::SpeedTest(std::shared_ptr<SpeedTestTarget> target, ConnectTimer timer,
                     Ownership ownership)
    : Task(ownership), m_target(std::move(target)),
      m_timer(timer ? std::move(timer) : ConnectTimer(connectTime)) {}

void SpeedTest::run() {
    m_statusText = QStringLiteral("开始测试……");
    m_target->setStatusText(m_statusText);
    std::vector<std::unique_ptr<SiteSpeedProbe>> tests;
    for (const SpeedTestSite& site : m_target->sites()) {
        tests.push_back(std::make_unique<SiteSpeedProbe>(site, m_target, m_timer));
        tests.back()->start();
        sleepMs(kStartPauseMs);
    }
    // Joining every probe before the final status makes sure the finishing line is written only
    // after each site has reported.
    for (auto& test : tests)
        test->join();
    tests.clear();
    m_statusText = QStringLiteral("完成测试！");
    m_target->setStatusText(m_statusText);
}

SiteSpeedProbe::SiteSpeedProbe(const SpeedTestSite& site, std::shared_ptr<SpeedTestTarget> target,
                               ConnectTimer timer)
    : Task(Ownership::Held), m_site(site), m_target(std::move(target)), m_timer(std::move(timer)) {}

void SiteSpeedProbe::run() {
    // Whole milliseconds, truncated toward zero.
    const auto t = static_cast<int64_t>(std::trunc(m_timer(m_site.url) * 1000.0));
    m_connectTime = QString::number(t);
    m_statusText =
        QStringLiteral("连接到目标站「%1」用时 %2 毫秒。").arg(m_site.name, m_connectTime);
    m_target->setStatusText(m_statusText);
    m_target->setSpeedText(m_site.id, speedText(t));
}

} // namespace zvrd
