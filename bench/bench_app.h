#pragma once
// The application object of a benchmark that shows windows: offscreen unless told otherwise, the client's look,
// and folders of its own so that what the windows remember stays out of the user's.
#include "support/paths.h"
#include "ui/widgets.h"

#include <QApplication>

namespace tk::bench {

inline void EnsureApplication() {
    if (QApplication::instance()) return;
    tk::test::UseOwnFolders();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "bench";
    static char* argv[] = {name, nullptr};
    auto* app = new QApplication(argc, argv);
    tk::ApplyApplicationLook(*app);
}

} // namespace tk::bench
