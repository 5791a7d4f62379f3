// Test support: GoogleTest main for the window tests: an offscreen QApplication that can host
// Qt WebEngine, and the HTTP library initialised first.
#include "net/HttpLibrary.h"
#ifdef ZVRD_PAGE_VIEW
#include "app/PageView.h"
#endif

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox");
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") +
                                              " --disable-gpu --disable-background-networking");
    zvrd::http_global_init();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
#ifdef ZVRD_PAGE_VIEW
    zvrd::registerPageScheme();
#endif
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    zvrd::http_global_cleanup();
    return result;
}
