// The gateway client runs its clock on a timer and keeps events flowing while it waits: give it an
// application object, as the client has.
#include "support/paths.h"
#include <QCoreApplication>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    tk::test::UseOwnFolders();
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
