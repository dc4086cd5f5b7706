// The log-in window tests drive real windows, so they need a QApplication around gtest.
#include "support/paths.h"
#include "ui/widgets.h"

#include <QApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    tk::test::UseOwnFolders();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // The client's name: its data folder (the cookie store, the last run) is taoke/ under the test's own.
    QCoreApplication::setApplicationName(QStringLiteral("taoke"));
    tk::ApplyApplicationLook(app);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
