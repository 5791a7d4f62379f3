// sites: choosing the sites that take part in a search, and the connection speed test; depends
// on workers (thread base), net, rules and store, never on the main window.
#pragma once

#include "core/Identity.h"
#include "workers/Task.h"

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <utility>

namespace zvrd {

// One site a speed test measures.
struct SpeedTestSite {
    RuleId id;
    QString name;
    QString url;
};

// What a speed test needs of its dialog. Every operation may be called from any thread; once
// the dialog has closed, the reads give nothing and the writes are dropped. A result goes to its
// site by rule id, wherever the list has sorted it meanwhile.
class SpeedTestTarget {
public:
    virtual ~SpeedTestTarget() = default;
    // Every site of the list, in display order.
    virtual QList<SpeedTestSite> sites() = 0;
    virtual void setSpeedText(RuleId site, const QString& text) = 0;
    virtual void setStatusText(const QString& text) = 0;
};

// Seconds until the first byte of a site's answer; connectTime by default.
using ConnectTimer = std::function<double(const QString& url)>;

// "快" up to 2000 ms, "中" up to 3000 ms, "慢" beyond, "连接失败" below 0.
QString speedClass(int64_t milliseconds);
// The class with the time it stands for ("快（120 毫秒）"), so that the dialog's hint about 3
// seconds can be checked; "连接失败" alone.
QString speedText(int64_t milliseconds);

// The coordinator: one test thread per row, started 50 ms apart; runs detached.
class SpeedTest : public Task {
    Q_OBJECT
public:
    SpeedTest(std::shared_ptr<SpeedTestTarget> target, ConnectTimer timer = {},
              Ownership ownership = Ownership::Detached);

protected:
    void run() override;

private:
    std::shared_ptr<SpeedTestTarget> m_target;
    QString m_statusText;
    ConnectTimer m_timer;
};

class SiteSpeedProbe : public Task {
    Q_OBJECT
public:
    SiteSpeedProbe(const SpeedTestSite& site, std::shared_ptr<SpeedTestTarget> target,
                   ConnectTimer timer);

protected:
    void run() override;

private:
    SpeedTestSite m_site;
    QString m_connectTime;
    QString m_statusText;
    std::shared_ptr<SpeedTestTarget> m_target;
    ConnectTimer m_timer;
};

} // namespace zvrd
