// The client's start routine: toolkit, shared objects, the log-in window, the event loop, exit code 0.
#include "app/app_state.h"
#include "app/log_file.h"
#include "collect/picture_decode.h"
#include "net/cookie_file.h"
#include "ui/client_run.h"
#include "ui/update_window.h"
#include "ui/widgets.h"

#include <QApplication>

#include <cstdlib>

namespace {
tk::AppState* g_app = nullptr;

void ReleaseSharedObjects() {
    delete g_app;
    g_app = nullptr;
}
} // namespace

int main(int argc, char** argv) {
    // The log-in browser's web engine shares its drawing contexts; this must precede the application object.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    QApplication toolkit(argc, argv);
    // taoke-cli uses the same name: both find the search service's log-in in the same data folder.
    QCoreApplication::setApplicationName(QStringLiteral("taoke"));
    tk::OpenPersistentCookieStore();
    tk::ApplyApplicationLook(toolkit);
    tk::InstallLogFile(); // for support; the client runs on without one
    tk::PreparePictureDecoding(); // the image reader's allocation limit, process-wide

    g_app = new tk::AppState();
    tk::UpdateSession updates; // the downloader, from start-up to exit
    std::atexit(ReleaseSharedObjects);

    return tk::RunClient(*g_app);
}
