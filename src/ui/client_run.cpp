#include "ui/client_run.h"

#include "app/app_state.h"
#include "ui/login_window.h"

#include <QApplication>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcUi, "taoke.ui", QtInfoMsg)

namespace tk {

int RunClient(AppState& app) {
    // Windows leave through their collapse; the process ends when the last one has gone.
    QApplication::setQuitOnLastWindowClosed(false);
    BorderlessWindow::setQuitWhenAllGone(true);

    auto* login = new LoginWindow(app);
    login->onCreated();

    // quit() before exec() is lost: a window closed during the bootstrap would leave a process without one.
    if (BorderlessWindow::stayingCount() == 0) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return 0;
    }
    qCInfo(lcUi) << "client running, version" << kRunningVersion;
    QApplication::exec();
    qCInfo(lcUi) << "the last window has gone; the client ends";
    return 0;
}

} // namespace tk
