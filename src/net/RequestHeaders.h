// net: what a rule's requests carry besides the request itself (User-Agent, Referer, further
// header lines, the reader's cookie). Each fetch is given the headers of the rule it runs for,
// and each hop asks here for its own lines: a rule's headers reach only that rule's server
// (also across redirects), never another rule's requests, and the cookie goes over https when
// it was given for https.
#pragma once

#include "net/Url.h"

#include <QByteArray>
#include <QList>
#include <QString>

namespace zvrd {

struct SiteHeaders {
    ServerKey server;             // the rule's server (of its home address)
    QString userAgent;            // empty: the program's own
    QString referer;              // a fixed address; empty: none
    bool refererFromLink = false; // send the page that linked here (the fixed one, else the
                                  // site's home, when no page is known)
    QString extraHeaders;         // "Name: value" lines
    QString cookie;               // the reader's own, pasted from a browser
};

// The header lines a request to url carries for a rule with these headers ("Name: value",
// without line ends); linkedFrom is the page whose link led there, empty when none is known.
// None for another server than the rule's (ports 80 and 443 of one host are one server, for
// an http site that moved to https); the cookie only to the very server it was given for, or
// to https when it was given for http of the same host.
QList<QByteArray> requestHeaderLines(const QString& url, const QString& linkedFrom,
                                     const SiteHeaders& headers);

// What is wrong with header lines a rule gives, naming the first bad line; empty when nothing.
// A line is "Name: value" with a token name; blank lines are skipped; a value never holds a
// control character; Host, Content-Length, Transfer-Encoding and Connection belong to the
// request itself; Cookie is the reader's own (set apart, never by a rule).
QString extraHeadersProblem(const QString& lines);
// The same for a single value (User-Agent, cookie): no line break or other control character.
bool isHeaderValue(const QString& value);
// An http or https address with a host and nothing a header line cannot hold: what a Referer
// may be.
bool isWebAddress(const QString& address);

} // namespace zvrd
