// The log-in browser drives a real web engine, offscreen. Chromium's sandbox cannot start as root (the test
// machines run as root), so the tests turn it off; the client itself never does.
#include "support/paths.h"
#include "ui/widgets.h"

#include <QApplication>
#include <gtest/gtest.h>

// Under the sanitizers: the web engine's own libraries free with sizes of their own and keep memory until exit.
// Nothing of ours is named here. (Only an instrumented build asks for these.)
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0:detect_leaks=1"; }
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libQt6WebEngineCore\n"
           "leak:libQt6WebEngineWidgets\n"
           "leak:libnss3\n"
           "leak:libfontconfig\n";
}

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS"))
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--no-sandbox --disable-gpu");
    // Folders of its own: the cookie store and the browser profile live there.
    tk::test::UseOwnFolders();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("taoke"));
    tk::ApplyApplicationLook(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
