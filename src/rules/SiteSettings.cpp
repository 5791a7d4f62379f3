/*
 * Keeps the reader's per-site settings in the library and pushes speed limits to SiteLimiter.
 * Speed limits and cookies are keyed by the server text of a rule's siteUrl, while request headers
 * are stored by rule id. Each speed change is followed by applySpeedLimits so running limiters
 * pick it up.
 */
#include "rules/SiteSettings.h"

#include "net/SiteLimiter.h"
#include "store/RequestCookies.h"
#include "store/SiteRules.h"
#include "store/SpeedLimits.h"

namespace zvrd {

void applySpeedLimits() {
    QHash<QString, SiteLimiter::Ceiling> ceilings;
    // The whole set of ceilings is built first and handed over in one setCeilings call; two limits
    // for one site leave the later one.
    for (const SpeedLimit& limit : speedLimits())
        ceilings.insert(limit.site,
                        {limit.inFlight, std::chrono::milliseconds(limit.spacingMs), limit.adapt});
    SiteLimiter::setCeilings(ceilings);
}

SiteSpeed siteSpeed(const SiteRule& rule) {
    SiteSpeed speed;
    speed.server = ServerKey::of(rule.siteUrl).text();
    speed.inFlight = SiteLimiter::kInFlight;
    speed.spacingMs = static_cast<int>(SiteLimiter::kSpacing.count());
    // Starts from SiteLimiter's constants with own false; a stored limit for the server replaces
    // all values and sets own. The last match wins.
    for (const SpeedLimit& limit : speedLimits()) {
        if (limit.site == speed.server)
            speed = {speed.server, limit.inFlight, limit.spacingMs, limit.adapt, true};
    }
    return speed;
}

QString speedLimitProblem(int inFlight, int spacingMs) {
    // Only the first problem is reported, request count before spacing; both ranges include their
    // ends.
    if (inFlight < 1 || inFlight > SiteLimiter::kMostInFlight)
        return QStringLiteral("同时请求数须在 1 到 %1 之间。").arg(SiteLimiter::kMostInFlight);
    if (spacingMs < SiteLimiter::kLeastSpacing.count() ||
        spacingMs > SiteLimiter::kMostSpacing.count())
        return QStringLiteral("请求间隔须在 %1 到 %2 毫秒之间。")
            .arg(SiteLimiter::kLeastSpacing.count())
            .arg(SiteLimiter::kMostSpacing.count());
    return QString();
}

void setSiteSpeed(const SiteRule& rule, int inFlight, int spacingMs, bool adapt) {
    // No validation happens here: the caller must have checked speedLimitProblem.
    setSpeedLimit({ServerKey::of(rule.siteUrl).text(), inFlight, spacingMs, adapt});
    applySpeedLimits();
}

void resetSiteSpeed(const SiteRule& rule) {
    clearSpeedLimit(ServerKey::of(rule.siteUrl).text());
    applySpeedLimits();
}

QString requestHeadersProblem(const SiteRule& rule, const QString& cookie) {
    if (!isHeaderValue(rule.userAgent))
        return QStringLiteral("User-Agent 不能含换行等控制字符。");
    if (!isHeaderValue(cookie))
        return QStringLiteral("Cookie 不能含换行等控制字符。");
    if (!rule.referer.isEmpty() && !isWebAddress(rule.referer))
        return QStringLiteral("Referer 须是 http 或 https 网址：%1").arg(rule.referer);
    return extraHeadersProblem(rule.extraHeaders);
}

void setSiteRequestHeaders(const SiteRule& rule) {
    setSiteHeaderRow(
        {rule.id, rule.userAgent, rule.referer, rule.refererFromLink, rule.extraHeaders});
}

QString siteCookie(const SiteRule& rule) {
    return requestCookies().value(ServerKey::of(rule.siteUrl).text());
}

void setSiteCookie(const SiteRule& rule, const QString& cookie) {
    setRequestCookie(ServerKey::of(rule.siteUrl).text(), cookie);
}

SiteHeaders requestHeaders(const SiteRule& rule) {
    // The cookie comes from rule.cookie as loaded, not from the store, so a cookie saved since
    // loading is not included.
    return {ServerKey::of(rule.siteUrl), rule.userAgent,    rule.referer,
            rule.refererFromLink,        rule.extraHeaders, rule.cookie};
}

} // namespace zvrd
