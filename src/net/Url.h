// net: web addresses: which server one belongs to (ServerKey, the one answer to "which site is
// this address" for limits, cookies, headers and rules), whether text is one, and the links a
// page holds made absolute.
#pragma once

#include <QString>

namespace zvrd {

// A server: its host in lower case and its port (the scheme's default when the address names
// none), written "host:port" as the library keeps it for speed limits and cookies.
class ServerKey {
public:
    ServerKey() = default;
    // Empty for an address without a host.
    static ServerKey of(const QString& url);
    // As the library keeps it.
    static ServerKey fromText(const QString& text);

    const QString& text() const { return m_text; }
    bool isEmpty() const { return m_text.isEmpty(); }
    QString host() const;
    int port() const;
    bool operator==(const ServerKey&) const = default;

    // One site: the same server, or ports 80 and 443 of one host (a site that moved to https).
    bool sameSite(const ServerKey& other) const;
    // Whether a cookie given for this server may go to other: to itself, or from http to the same
    // host's https (one given for https never goes out in clear text).
    bool cookieMayGoTo(const ServerKey& other) const;
    // The name a site keeps across its hosts (www., m.): the last two labels of a host name, a
    // whole IP address.
    QString domain() const;

private:
    bool isWebPort() const;
    QString m_text;
};

// Whether text is an http(s) address rather than words to search for.
bool isWebAddressText(const QString& text);

// The absolute address that relative, found on the page at base, points to; empty when it cannot
// be combined or the result exceeds 2047 characters.
QString combineUrl(const QString& base, const QString& relative);

// combineUrl for many addresses found on one page: the base is taken apart once.
class UrlCombiner {
public:
    explicit UrlCombiner(const QString& base);
    QString combine(const QString& relative) const;

private:
    static QString canonicalTail(const QString& pathAndRest);

    QString m_base;
    bool m_valid = false;
    QString m_scheme;         // "http:"
    QString m_origin;         // "http://host:port"
    QString m_beforeQuery;    // the base without "?..." and "#..."
    QString m_beforeFragment; // the base without "#..."
    QString m_folder;         // the base path up to its last "/"
    QString m_canonicalBase;
    bool m_folderIsPlain = false;
};

} // namespace zvrd
