// app: the page view that shows the generated pages, locked down against what the pages carry
// from the sites. It loads nothing but our own pages, their stylesheet and their pictures,
// served at zvrd://library/… (PageAddress.h) from a profile of its own that keeps nothing; no
// page may reach a local file. Every navigation is reported to the navigation handler first;
// cancelling it keeps the current page.
#pragma once

#include <QWebEnginePage>
#include <QWebEngineView>

#include <functional>

class QWebEngineProfile;

namespace zvrd {

// Registers the zvrd scheme with the page engine; call once before the QApplication exists.
void registerPageScheme();
// The profile every page view uses: in memory only, serving zvrd://library/… and nothing else.
QWebEngineProfile* readingProfile();

class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    using BeforeNavigate = std::function<void(const QString& url, bool& cancel)>;

    explicit WebPage(QObject* parent);
    // Called for each of our pages about to be shown and for each of the window's own links
    // (directory_info#…, directory_export#…, directory_switch#…, reading_settings#) that the
    // reader followed in the main frame. A link a page refreshes or frames to is never passed
    // on; neither is any address of another kind.
    void setNavigationHandler(BeforeNavigate handler) { m_navigationHandler = std::move(handler); }
    void setSilent(bool silent) { m_silent = silent; }
    // What a chapter page tells its reader's window: where the reader is
    // ("reading_place#NOVEL#INDEX#POSITION") and Ctrl with the wheel ("reading_size#STEP"). The
    // page writes them to its console: telling them by a navigation could cut off the next
    // page's load. Only messages of the chapter page shown, from its own script, are passed on.
    void setReaderMessageHandler(std::function<void(const QString&)> handler) {
        m_readerMessageHandler = std::move(handler);
    }
    // Where a followed http(s) link goes instead of the page view: the user's web browser
    // (Qt's desktop services) unless a test puts something else here.
    void setExternalOpener(std::function<void(const QUrl&)> opener) {
        m_openExternally = std::move(opener);
    }
    bool isSilent() const { return m_silent; }

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    // isSilent mode: no script dialogs, no console output.
    void javaScriptAlert(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptConfirm(const QUrl& securityOrigin, const QString& msg) override;
    bool javaScriptPrompt(const QUrl& securityOrigin, const QString& msg,
                          const QString& defaultValue, QString* result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString& message,
                                  int lineNumber, const QString& sourceID) override;

private:
    BeforeNavigate m_navigationHandler;
    std::function<void(const QString&)> m_readerMessageHandler;
    std::function<void(const QUrl&)> m_openExternally;
    bool m_silent = false;
};

class PageView : public QWebEngineView {
    Q_OBJECT
public:
    explicit PageView(QWidget* parent = nullptr);
    WebPage* webPage() const { return m_page; }

    // Shows one of our pages, given as its local path (under the book or templates' folder).
    void navigate(const QString& path);
    // Whether the page shown is the one at this local path.
    bool shows(const QString& path) const;

private:
    WebPage* m_page;
};

} // namespace zvrd
