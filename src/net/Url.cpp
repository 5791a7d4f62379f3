#include "net/Url.h"

#include "net/RequestHeaders.h"

#include <QRegularExpression>
#include <QUrl>

namespace zvrd {
namespace {

constexpr qsizetype kMaxUrlLength = 2047;

// ---- address combination -------------------------------------------------------------------

bool hasScheme(const QString& url) {
    if (url.isEmpty() || !url[0].isLetter() || url[0].unicode() > 0x7F)
        return false;
    for (qsizetype i = 1; i < url.size(); ++i) {
        const QChar c = url[i];
        if (c == QLatin1Char(':'))
            return true;
        const bool ok = (c.unicode() < 0x80 && c.isLetterOrNumber()) || c == QLatin1Char('+') ||
                        c == QLatin1Char('-') || c == QLatin1Char('.');
        if (!ok)
            return false;
    }
    return false;
}

// Where the path ends: at the first "?" or "#".
qsizetype pathEndOf(const QString& url, qsizetype from) {
    const qsizetype n = url.size();
    for (qsizetype i = from; i < n; ++i) {
        const char16_t u = url[i].unicode();
        if (u == '?' || u == '#')
            return i;
    }
    return n;
}

// RFC 3986 dot-segment removal on a path beginning with "/".
QString removeDotSegments(const QString& path) {
    if (!path.contains(QLatin1String("/.")))
        return path; // no "." or ".." segment
    const QStringList segments = path.split(QLatin1Char('/'));
    QStringList out;
    for (qsizetype i = 1; i < segments.size(); ++i) {
        const QString& s = segments[i];
        const bool last = i == segments.size() - 1;
        if (s == QLatin1String(".")) {
            if (last)
                out.append(QString());
        } else if (s == QLatin1String("..")) {
            if (!out.isEmpty())
                out.removeLast();
            if (last)
                out.append(QString());
        } else {
            out.append(s);
        }
    }
    return QLatin1Char('/') + out.join(QLatin1Char('/'));
}

void appendPercent(QString& out, unsigned char byte) {
    static const char* hex = "0123456789ABCDEF";
    out += QLatin1Char('%');
    out += QLatin1Char(hex[byte >> 4]);
    out += QLatin1Char(hex[byte & 0x0F]);
}

// Percent-escapes the unsafe characters of a path (blanks, controls, quotes, angle brackets and
// the like, and everything beyond ASCII as UTF-8 bytes); "%" is left alone.
bool isSafe(QChar c) {
    const char16_t u = c.unicode();
    if (u <= 0x20 || u >= 0x7F)
        return false;
    switch (u) {
    case '"':
    case '<':
    case '>':
    case '`':
    case '{':
    case '}':
    case '|':
    case '\\':
    case '^':
        return false;
    default:
        return true;
    }
}

QString escapePath(const QString& path) {
    if (std::all_of(path.begin(), path.end(), isSafe))
        return path;
    QString out;
    out.reserve(path.size());
    for (qsizetype i = 0; i < path.size(); ++i) {
        if (isSafe(path[i])) {
            out += path[i];
            continue;
        }
        const qsizetype len =
            (path[i].isHighSurrogate() && i + 1 < path.size() && path[i + 1].isLowSurrogate()) ? 2
                                                                                               : 1;
        for (const char byte : path.mid(i, len).toUtf8())
            appendPercent(out, static_cast<unsigned char>(byte));
        i += len - 1;
    }
    return out;
}

// True when text is a plain path piece that canonicalisation leaves as it is: no scheme, no
// "?" or "#", no character to escape and no "." segment. One pass over the text.
bool isPlainPath(const QString& text) {
    QChar previous = QLatin1Char('/');
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == ':' || u == '?' || u == '#' || !isSafe(c) ||
            (u == '.' && previous == QLatin1Char('/')))
            return false;
        previous = c;
    }
    return true;
}

// Blanks and controls of a query or fragment escaped; everything else of it stays as the page
// wrote it (a GBK site's own escapes included).
QString escapeBlanks(const QString& tail) {
    QString out;
    for (const QChar c : tail) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
            appendPercent(out, static_cast<unsigned char>(c.unicode()));
        else
            out += c;
    }
    return out;
}

// An address the reader can fetch: http or https, a host and a port that Qt takes for ones
// (a leading dot, a port of six digits, a replaced character are not), no blank or control
// character anywhere. A link to anything else (mailto:, javascript:) is no chapter and no page.
bool fetchable(const QString& url) {
    const qsizetype schemeEnd = url.indexOf(QLatin1Char(':'));
    const QString scheme = url.left(schemeEnd).toLower();
    if ((scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        url.mid(schemeEnd + 1, 2) != QLatin1String("//"))
        return false;
    for (const QChar c : url) {
        if (c.unicode() <= 0x20 || c.unicode() == 0x7F)
            return false;
    }
    const QUrl parsed(url);
    return parsed.isValid() && !parsed.host().isEmpty();
}

// scheme://authority/path?query#fragment made canonical: dot segments gone, unsafe characters
// of the path escaped, blanks of query and fragment escaped.
QString canonical(const QString& url) {
    const qsizetype schemeEnd = url.indexOf(QLatin1Char(':'));
    if (schemeEnd <= 0)
        return QString();
    const QString scheme = url.left(schemeEnd);
    if (url.mid(schemeEnd + 1, 2) != QLatin1String("//"))
        return url; // mailto:, javascript: and the like come back as they are
    const qsizetype authorityStart = schemeEnd + 3;
    const qsizetype pathEnd = pathEndOf(url, authorityStart);
    qsizetype pathStart = url.indexOf(QLatin1Char('/'), authorityStart);
    if (pathStart < 0 || pathStart > pathEnd)
        pathStart = pathEnd;
    const QString authority = url.mid(authorityStart, pathStart - authorityStart);
    if (authority.isEmpty())
        return QString();
    QString path = url.mid(pathStart, pathEnd - pathStart);
    if (path.isEmpty())
        path = QStringLiteral("/");
    return scheme + QStringLiteral("://") + authority + escapePath(removeDotSegments(path)) +
           escapeBlanks(url.mid(pathEnd));
}

} // namespace

ServerKey ServerKey::of(const QString& url) {
    const QUrl address(url);
    if (address.host().isEmpty())
        return ServerKey();
    const QString scheme = address.scheme().toLower();
    ServerKey key;
    key.m_text = address.host().toLower() + QLatin1Char(':') +
                 QString::number(address.port(scheme == QLatin1String("https") ? 443 : 80));
    return key;
}

ServerKey ServerKey::fromText(const QString& text) {
    ServerKey key;
    key.m_text = text.toLower();
    return key;
}

QString ServerKey::host() const {
    return m_text.section(QLatin1Char(':'), 0, -2);
}

int ServerKey::port() const {
    return m_text.section(QLatin1Char(':'), -1).toInt();
}

bool ServerKey::isWebPort() const {
    return port() == 80 || port() == 443;
}

bool ServerKey::sameSite(const ServerKey& other) const {
    if (isEmpty() || other.isEmpty())
        return false;
    return *this == other || (host() == other.host() && isWebPort() && other.isWebPort());
}

bool ServerKey::cookieMayGoTo(const ServerKey& other) const {
    if (isEmpty())
        return false;
    return *this == other || (host() == other.host() && port() == 80 && other.port() == 443);
}

QString ServerKey::domain() const {
    const QString name = host();
    static const QRegularExpression address(QStringLiteral("^[0-9.]+$|:"));
    if (address.match(name).hasMatch())
        return name;
    const QStringList labels = name.split(QLatin1Char('.'), Qt::SkipEmptyParts);
    return labels.size() <= 2 ? name : labels.mid(labels.size() - 2).join(QLatin1Char('.'));
}

bool isWebAddressText(const QString& text) {
    const QUrl url(text.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() &&
           (scheme == QLatin1String("http") || scheme == QLatin1String("https"));
}

UrlCombiner::UrlCombiner(const QString& base) : m_base(base) {
    m_valid = hasScheme(base) && base.indexOf(QStringLiteral("://")) >= 0;
    if (!m_valid)
        return;
    const qsizetype schemeEnd = base.indexOf(QLatin1Char(':'));
    const qsizetype authorityStart = schemeEnd + 3;
    const qsizetype pathEnd = pathEndOf(base, authorityStart);
    qsizetype pathStart = base.indexOf(QLatin1Char('/'), authorityStart);
    if (pathStart < 0 || pathStart > pathEnd)
        pathStart = pathEnd;
    m_scheme = base.left(schemeEnd + 1);
    m_origin = base.left(pathStart);
    m_beforeQuery = base.left(pathEnd);
    const qsizetype hash = base.indexOf(QLatin1Char('#'));
    m_beforeFragment = hash < 0 ? base : base.left(hash);
    const QString path = base.mid(pathStart, pathEnd - pathStart);
    m_folder = path.left(path.lastIndexOf(QLatin1Char('/')) + 1);
    if (m_folder.isEmpty())
        m_folder = QStringLiteral("/");
    m_canonicalBase = canonical(base);
    m_folderIsPlain = isPlainPath(m_folder);
    // Nothing fetchable is found relative to a page that is not.
    m_valid = fetchable(m_canonicalBase);
}

// Dot segments removed from and unsafe characters escaped in the part before "?" or "#".
QString UrlCombiner::canonicalTail(const QString& pathAndRest) {
    const qsizetype end = pathEndOf(pathAndRest, 0);
    if (end == pathAndRest.size())
        return escapePath(removeDotSegments(pathAndRest));
    return escapePath(removeDotSegments(pathAndRest.left(end))) +
           escapeBlanks(pathAndRest.mid(end));
}

QString UrlCombiner::combine(const QString& relative) const {
    QString result;
    // The common case on a chapter list: a plain relative or root-relative address.
    if (m_valid && m_folderIsPlain && !relative.isEmpty() && isPlainPath(relative) &&
        !relative.startsWith(QStringLiteral("//"))) {
        const bool rooted = relative.startsWith(QLatin1Char('/'));
        const qsizetype size = m_origin.size() + (rooted ? 0 : m_folder.size()) + relative.size();
        if (size > kMaxUrlLength)
            return QString();
        result.reserve(size); // one allocation per address: a list has thousands
        result.append(m_origin);
        if (!rooted)
            result.append(m_folder);
        result.append(relative);
        return result;
    }
    if (hasScheme(relative))
        result = canonical(relative);
    else if (!m_valid)
        return QString();
    else if (relative.isEmpty())
        result = m_canonicalBase;
    else if (relative.startsWith(QStringLiteral("//")))
        result = canonical(m_scheme + relative);
    else if (relative.startsWith(QLatin1Char('/')))
        result = m_origin + canonicalTail(relative);
    else if (relative.startsWith(QLatin1Char('?')))
        result = canonical(m_beforeQuery + relative);
    else if (relative.startsWith(QLatin1Char('#')))
        result = canonical(m_beforeFragment + relative);
    else
        result = m_origin + canonicalTail(m_folder + relative);
    return result.size() > kMaxUrlLength || !fetchable(result) ? QString() : result;
}

QString combineUrl(const QString& base, const QString& relative) {
    return UrlCombiner(base).combine(relative);
}

} // namespace zvrd
