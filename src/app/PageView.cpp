#include "app/PageView.h"

#include "pages/PageAddress.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>

namespace zvrd {
namespace {

// Serves what PageAddress.h lists, read whole from the local file; nothing else, and nothing
// to a page of another origin.
class PageSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl initiator = job->initiator();
        if (job->requestMethod() != "GET" ||
            (!initiator.isEmpty() && (initiator.scheme() != QLatin1String(kPageScheme) ||
                                      initiator.host() != QLatin1String(kPageHost)))) {
            job->fail(QWebEngineUrlRequestJob::RequestDenied);
            return;
        }
        const ServedFile served = servedFile(job->requestUrl());
        QFile file(served.path);
        if (served.isEmpty() || !file.open(QIODevice::ReadOnly)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        auto* body = new QBuffer(job);
        body->setData(file.readAll());
        body->open(QIODevice::ReadOnly);
        job->reply(served.mimeType, body);
    }
};

// Nothing of the reading pages ever reaches the network or asks for more than a page's own
// parts: a page, its stylesheet and its pictures, at our own addresses. A script (none runs, but
// should one) can fetch nothing, not even another page of the library.
class PageRequestGuard : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        using Info = QWebEngineUrlRequestInfo;
        const Info::ResourceType type = info.resourceType();
        const bool part = type == Info::ResourceTypeMainFrame ||
                          type == Info::ResourceTypeStylesheet || type == Info::ResourceTypeImage ||
                          type == Info::ResourceTypeFavicon;
        if (!part || info.requestUrl().scheme() != QLatin1String(kPageScheme))
            info.block(true);
    }
};

// Whether url is one of the window's own links ("…/directory_info#5#4" and its kin).
bool isWindowLink(const QUrl& url) {
    if (url.scheme() != QLatin1String(kPageScheme))
        return false;
    static const QStringList links = {
        QStringLiteral("directory_info"), QStringLiteral("directory_export"),
        QStringLiteral("directory_switch"), QStringLiteral("reading_settings")};
    return links.contains(url.fileName());
}

} // namespace

void registerPageScheme() {
    QWebEngineUrlScheme scheme(kPageScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    // Secure, so pages of ours are no mixed content; not local, so no file: page could use it.
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme);
    QWebEngineUrlScheme::registerScheme(scheme);
}

QWebEngineProfile* readingProfile() {
    static QWebEngineProfile* profile = [] {
        // No storage name: off the record, nothing kept on disk.
        auto* p = new QWebEngineProfile(QCoreApplication::instance());
        // The pages change under one address (a chapter, the stylesheet): nothing kept.
        p->setHttpCacheType(QWebEngineProfile::NoCache);
        p->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
        p->installUrlSchemeHandler(kPageScheme, new PageSchemeHandler(p));
        p->setUrlRequestInterceptor(new PageRequestGuard(p));
        return p;
    }();
    return profile;
}

WebPage::WebPage(QObject* parent)
    : QWebEnginePage(readingProfile(), parent),
      m_openExternally([](const QUrl& url) { QDesktopServices::openUrl(url); }) {
    QWebEngineSettings* s = settings();
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanPaste, false);
    s->setAttribute(QWebEngineSettings::AllowWindowActivationFromJavaScript, false);
    s->setAttribute(QWebEngineSettings::PdfViewerEnabled, false);
}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    // Nothing of ours is ever framed, and a refresh is no reader's choice.
    if (!isMainFrame || type == NavigationTypeRedirect)
        return false;
    // The page view shows the library's own pages only: a link that leaves it (the site links
    // at the foot of a table of contents) opens in the web browser, and the view stays put.
    const QString scheme = url.scheme().toLower();
    if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
        if (type == NavigationTypeLinkClicked && m_openExternally)
            m_openExternally(url);
        return false;
    }
    const bool windowLink = isWindowLink(url);
    if (windowLink ? type != NavigationTypeLinkClicked : !isGeneratedPage(url))
        return false;
    bool cancel = false;
    // toDisplayString keeps "directory_info#5#4" as written.
    if (m_navigationHandler)
        m_navigationHandler(url.toDisplayString(), cancel);
    return !windowLink && !cancel;
}

void WebPage::javaScriptAlert(const QUrl& securityOrigin, const QString& msg) {
    if (!m_silent)
        QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

bool WebPage::javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) {
    return m_silent ? false : QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

bool WebPage::javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                               const QString& defaultValue, QString* result) {
    return m_silent ? false
                    : QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

void WebPage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                       int lineNumber, const QString& sourceID) {
    if (message.startsWith(QLatin1String("reading_place#")) ||
        message.startsWith(QLatin1String("reading_size#"))) {
        // Only the key script of the chapter page shown speaks for its reader.
        if (sourceID == url().toString(QUrl::FullyEncoded) &&
            url().fileName() == QLatin1String("content_page.htm") && m_readerMessageHandler)
            m_readerMessageHandler(message);
        return;
    }
    if (!m_silent)
        QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
}

PageView::PageView(QWidget* parent) : QWebEngineView(parent), m_page(new WebPage(this)) {
    setPage(m_page);
    // Readers page with the keys and the links; the browser's own menu only gets in the way.
    setContextMenuPolicy(Qt::NoContextMenu);
}

void PageView::navigate(const QString& path) {
    load(QUrl(pageUrl(path)));
}

bool PageView::shows(const QString& path) const {
    return url() == QUrl(pageUrl(path));
}

} // namespace zvrd
