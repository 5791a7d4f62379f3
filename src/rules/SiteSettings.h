// rules: what the reader sets for a site beside its rule: its speed limits (given to net/ in one
// explicit step, applySpeedLimits), its request headers and its cookie.
#pragma once

#include "net/RequestHeaders.h"
#include "rules/SiteRule.h"

#include <QString>

namespace zvrd {

// A site's speed limits: the reader's own for the server of its address, else the program's
// (SiteLimiter's design values, adapting).
struct SiteSpeed {
    QString server; // "host:port" of the site's address
    int inFlight = 0;
    int spacingMs = 0;
    bool adapt = true;
    bool own = false; // set by the reader
};
SiteSpeed siteSpeed(const SiteRule& rule);
// What is wrong with limits the reader gives (at most 1-50 requests in flight, 10-60000 ms
// apart); empty when nothing.
QString speedLimitProblem(int inFlight, int spacingMs);
// Keeps the limits as the site's own (they must pass speedLimitProblem), or with reset the
// program's again; every limiter of this process follows at once.
void setSiteSpeed(const SiteRule& rule, int inFlight, int spacingMs, bool adapt);
void resetSiteSpeed(const SiteRule& rule);
// Gives every site's limiter the ceiling the library keeps for it. Reading the rules changes
// nothing in net/: each job that starts asking sites calls this once, so a change made by
// another program on the library is honoured from the next job on.
void applySpeedLimits();

// What is wrong with a rule's request headers (a User-Agent or cookie with a line break, a
// Referer that is no http(s) address, a header line that is not "Name: value"); empty when
// nothing.
QString requestHeadersProblem(const SiteRule& rule, const QString& cookie = QString());
// Keeps the rule's request headers (they must pass requestHeadersProblem); rules read from then
// on carry them.
void setSiteRequestHeaders(const SiteRule& rule);
// The cookie the reader gave for the site's server, and a new one (empty: none).
QString siteCookie(const SiteRule& rule);
void setSiteCookie(const SiteRule& rule, const QString& cookie);
// What the rule's own requests carry: its headers and the reader's cookie, for its server only.
SiteHeaders requestHeaders(const SiteRule& rule);

} // namespace zvrd
