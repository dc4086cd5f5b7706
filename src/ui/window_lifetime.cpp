#include "ui/window_lifetime.h"

#include "ui/widgets.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

namespace tk {

namespace {
int g_liveWindows = 0;
int g_stayingWindows = 0;
bool g_quitWhenAllGone = false;
} // namespace

HandlerScope::HandlerScope(BorderlessWindow* window) : m_window(window) {
    if (m_window) ++m_window->m_handlers;
}

HandlerScope::~HandlerScope() {
    if (m_window) m_window->handlerEnded();
}

HandlerScope::operator bool() const { return m_window && !m_window->m_destroying; }

BorderlessWindow::BorderlessWindow(QWidget* parent) : QWidget(parent, Qt::Window | Qt::FramelessWindowHint) {
    ++g_liveWindows;
    ++g_stayingWindows;
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, look::kPanel);
    setPalette(pal);
}

BorderlessWindow::~BorderlessWindow() {
    if (!m_destroying) --g_stayingWindows;
    if (--g_liveWindows == 0 && g_quitWhenAllGone) QCoreApplication::quit();
}

void BorderlessWindow::giveDropShadow() {
    // Frameless windows get their shadow from the window system (Windows, macOS, composited desktops);
    // clearing the opt-out is all there is to do, and it leaves the window's figures alone.
    if (windowFlags() & Qt::NoDropShadowWindowHint) setWindowFlag(Qt::NoDropShadowWindowHint, false);
}

bool BorderlessWindow::destroyWindow() {
    if (m_destroying) return false;
    m_destroying = true;
    --g_stayingWindows;
    // Nothing of this window runs any more; a timer event already queued finds its handler refusing.
    for (QTimer* timer : findChildren<QTimer*>()) timer->stop();
    {
        // The request itself counts as a handler: the window is freed when this one or an outer one ends.
        const HandlerScope scope(this);
        willBeDestroyed();
        hide();
    }
    return true;
}

void BorderlessWindow::handlerEnded() {
    // Freed from the event loop that runs next, never from under a handler of this window.
    if (--m_handlers == 0 && m_destroying) deleteLater();
}

void BorderlessWindow::setQuitWhenAllGone(bool on) { g_quitWhenAllGone = on; }
int BorderlessWindow::liveCount() { return g_liveWindows; }
int BorderlessWindow::stayingCount() { return g_stayingWindows; }

void BorderlessWindow::closeEvent(QCloseEvent* event) {
    // A close from the window system destroys the window the same way as any other request.
    event->ignore();
    destroyWindow();
}

} // namespace tk
