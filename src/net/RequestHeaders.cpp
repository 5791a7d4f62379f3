/*
 * Builds the header lines that one request carries for a rule, and checks the header text a rule
 * gives. requestHeaderLines first requires the address to be the rule's own site by ServerKey. It
 * then adds at most one User-Agent and one Referer, each extra line that extraHeadersProblem
 * passes on its own, and the cookie only where cookieMayGoTo allows. Each value taken from the
 * rule passes isHeaderValue, directly or through isWebAddress or extraHeadersProblem, so none of
 * them carries a line break.
 */
#include "net/RequestHeaders.h"

#include "net/SiteLimiter.h"

#include <QStringList>
#include <QUrl>

namespace zvrd {
namespace {

// Only printable ASCII above the space can qualify; of those characters, letters, digits and the
// listed punctuation do.
bool isTokenChar(QChar c) {
    if (c.unicode() > 0x7E || c.unicode() <= 0x20)
        return false;
    return c.isLetterOrNumber() || QStringLiteral("!#$%&'*+-.^_`|~").contains(c);
}

QByteArray line(const char* name, const QString& value) {
    return QByteArray(name) + ": " + value.toUtf8();
}

QString siteHome(const QString& url) {
    QUrl home(url);
    home.setPath(QStringLiteral("/"));
    home.setQuery(QString());
    home.setFragment(QString());
    home.setUserInfo(QString());
    return home.toString(QUrl::FullyEncoded);
}

} // namespace

QList<QByteArray> requestHeaderLines(const QString& url, const QString& linkedFrom,
                                     const SiteHeaders& site) {
    const ServerKey server = ServerKey::of(url);
    if (!site.server.sameSite(server))
        return {};
    QList<QByteArray> lines;
    // Nothing with a line break or another control character ever reaches the wire, whatever
    // a rule says.
    if (!site.userAgent.isEmpty() && isHeaderValue(site.userAgent))
        lines.append(line("User-Agent", site.userAgent));
    // At most one Referer goes out: the linking page, else the fixed address, else the site's
    // home. A linking page that fails isWebAddress falls through to the fixed address.
    if (site.refererFromLink && !linkedFrom.isEmpty() && isWebAddress(linkedFrom))
        lines.append(line("Referer", linkedFrom));
    else if (!site.referer.isEmpty() && isWebAddress(site.referer))
        lines.append(line("Referer", site.referer));
    else if (site.refererFromLink)
        lines.append(line("Referer", siteHome(url)));
    // Each line is checked alone, so a bad line is dropped while the other lines still go.
    for (const QString& extra : site.extraHeaders.split(QLatin1Char('\n'))) {
        if (!extra.trimmed().isEmpty() && extraHeadersProblem(extra).isEmpty())
            lines.append(extra.trimmed().toUtf8());
    }
    // A cookie given for "a.com:80" also goes to "a.com:443", but one given for port 443 never
    // goes to port 80.
    if (!site.cookie.isEmpty() && isHeaderValue(site.cookie) && site.server.cookieMayGoTo(server))
        lines.append(line("Cookie", site.cookie));
    return lines;
}

bool isWebAddress(const QString& address) {
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           isHeaderValue(address);
}

bool isHeaderValue(const QString& value) {
    for (const QChar c : value) {
        // Tab passes; the other C0 controls and DEL fail, and anything above 0x7E passes.
        if (c.unicode() < 0x20 && c != QLatin1Char('\t'))
            return false;
        if (c.unicode() == 0x7F)
            return false;
    }
    return true;
}

QString extraHeadersProblem(const QString& lines) {
    static const QStringList reserved{QStringLiteral("host"), QStringLiteral("content-length"),
                                      QStringLiteral("transfer-encoding"),
                                      QStringLiteral("connection"), QStringLiteral("cookie")};
    const QStringList all = lines.split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < all.size(); ++i) {
        QString text = all[i];
        // A CR left over from pasted CR LF text is dropped before the line is checked.
        if (text.endsWith(QLatin1Char('\r')))
            text.chop(1);
        if (text.trimmed().isEmpty())
            continue;
        const qsizetype colon = text.indexOf(QLatin1Char(':'));
        // The name is everything before the first colon, untrimmed: "Name : v" fails on its space,
        // and a line without a colon fails on its empty name.
        const QString name = colon < 0 ? QString() : text.left(colon);
        bool token = !name.isEmpty();
        for (const QChar c : name)
            token = token && isTokenChar(c);
        if (!token || !isHeaderValue(text.mid(colon + 1)))
            return QStringLiteral("请求头第 %1 行应为「名称: 值」：%2").arg(i + 1).arg(text);
        if (reserved.contains(name.toLower()))
            return QStringLiteral("请求头第 %1 行的 %2 由程序自己发送，不能设置")
                .arg(i + 1)
                .arg(name);
    }
    return QString();
}

} // namespace zvrd
