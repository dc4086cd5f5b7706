#pragma once
// How the client's top-level windows live and go: a window's handlers wait while events keep flowing, so its
// destruction waits for the last of them (HandlerScope), and every way of asking a window to go ends in
// destroyWindow().
#include <QWidget>

namespace tk {

class BorderlessWindow;

// Marks a handler of a window as running. Handlers wait while events keep flowing, and anything may happen
// meanwhile, the window's own destruction included: while any scope of a window is open, its destruction is
// carried out only as far as willBeDestroyed() and hiding; the window is freed when the outermost scope
// closes. A scope tests false once the window has been asked to go, so that a handler resuming after a wait
// stops at its next step (and a handler entered after that does nothing).
class HandlerScope {
public:
    explicit HandlerScope(BorderlessWindow* window);
    ~HandlerScope();
    HandlerScope(const HandlerScope&) = delete;
    HandlerScope& operator=(const HandlerScope&) = delete;
    explicit operator bool() const;

private:
    BorderlessWindow* m_window;
};

// Top-level window without a system frame. Its geometry figures are the window's outer figures.
// Destruction goes through destroyWindow(), which runs willBeDestroyed() exactly once, whatever asked for it.
class BorderlessWindow : public QWidget {
    Q_OBJECT
public:
    explicit BorderlessWindow(QWidget* parent = nullptr);
    ~BorderlessWindow() override;

    // A shadow only where the window system draws one outside the window; never one that changes geometry.
    void giveDropShadow();

    // Runs willBeDestroyed(), hides the window and frees it once none of its handlers is running any more.
    // False when destruction is already under way.
    bool destroyWindow();
    bool beingDestroyed() const { return m_destroying; }
    int runningHandlers() const { return m_handlers; }

    // Connects a signal to a handler of this window that runs inside a HandlerScope, and not at all once the
    // window has been asked to go.
    template <class Sender, class Signal, class Handler>
    QMetaObject::Connection onSignal(Sender* sender, Signal signal, Handler handler) {
        return connect(sender, signal, this, [this, handler = std::move(handler)] {
            const HandlerScope scope(this);
            if (scope) handler();
        });
    }

    // When set (the client does, tests do not), the application quits once no such window is left.
    static void setQuitWhenAllGone(bool on);
    static int liveCount();
    // Windows that exist and have not been asked to go.
    static int stayingCount();

protected:
    virtual void willBeDestroyed() {}
    void closeEvent(QCloseEvent* event) override;

private:
    friend class HandlerScope;
    void handlerEnded();

    bool m_destroying = false;
    int m_handlers = 0;
};

} // namespace tk
