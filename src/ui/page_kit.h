#pragma once
// What the main window and its page classes share to build their controls and run their waits.
#include "net/pump.h"
#include "ui/png_image.h"
#include "ui/widgets.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QPointer>

#include <atomic>
#include <memory>

namespace tk::page {

// The "  ● ..." headings of the personal centre's sections.
inline QFont HeadingFont() {
    QFont heading = UiFont(13);
    heading.setBold(true);
    return heading;
}

inline QLabel* MakeLabel(QLabel*& member, const char* name, QWidget* parent, int x, int y, int w, int h,
                         const char* text) {
    member = new QLabel(parent);
    member->setObjectName(U(name));
    member->setGeometry(x, y, w, h);
    member->setText(U(text));
    return member;
}

inline bool NeverStop() {
    return false;
}

// Work off the GUI thread and back. Results reach widgets only on the GUI thread, and only while their window
// exists: whatever a worker hands back runs there by queued invocation, after what was handed over before it.

// Runs `change` on the GUI thread (nothing once the application has gone).
template <class Change>
void PostToGuiThread(Change change) {
    if (auto* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, std::move(change), Qt::QueuedConnection);
}

// Runs change(*context) on the GUI thread, unless the context has gone by then.
template <class Context, class Change>
void OnGuiThreadIfAlive(QPointer<Context> context, Change change) {
    PostToGuiThread([context, change = std::move(change)]() mutable {
        if (context) change(*context);
    });
}

// Runs `work` on a worker of the pool (RunOnWorker), then then(*context, result) on the GUI thread unless the
// context has gone meanwhile. Nothing waits for the work: a worker blocked on a slow server holds up nothing.
template <class Context, class Work, class Then>
void RunThenOnGuiThread(Context* context, Work work, Then then) {
    RunOnWorker([guard = QPointer<Context>(context), work = std::move(work), then = std::move(then)]() mutable {
        OnGuiThreadIfAlive(guard, [then = std::move(then), result = work()](Context& c) mutable {
            then(c, std::move(result));
        });
    });
}

// Runs a blocking call on a worker (RunOnWorker) and waits for it while events keep flowing. The worker owns
// what it shares with the waiter, so a waiter that gives up early (the application quitting, or `stop`
// answering true after a wake) leaves it safe. While the wait runs, *running names its loop, so that the
// caller can wake it to give up at once.
template <class Result, class Work, class Stop = bool (*)()>
Result OnWorkerPumping(Work work, Stop stop = NeverStop, QPointer<QEventLoop>* running = nullptr) {
    struct Job {
        Result result{};
        std::atomic<bool> done{false};
        QPointer<QEventLoop> loop;
    };
    auto job = std::make_shared<Job>();
    QEventLoop loop;
    job->loop = &loop;
    if (running) *running = &loop;
    RunOnWorker([job, work = std::move(work)]() mutable {
        job->result = work();
        job->done = true;
        PostToGuiThread([job] {
            if (job->loop) job->loop->quit();
        });
    });
    while (!job->done.load() && !stop()) {
        loop.exec();
        if (QCoreApplication::closingDown()) break;
    }
    if (running) *running = nullptr;
    return job->done.load() ? job->result : Result{};
}

} // namespace tk::page

#define TK_LABEL(member, parent, x, y, w, h, text) ::tk::page::MakeLabel(member, #member, parent, x, y, w, h, text)

// A button sitting 1 pixel inside its frame picture.
#define TK_FRAMED_BUTTON(frame, button, parent, x, y, w, h, picture, caption)                                          \
    do {                                                                                                               \
        TK_PLACE(frame, PictureBox, parent, x, y, w, h);                                                               \
        frame->setPicture(Picture(QStringLiteral(picture)));                                                           \
        TK_PLACE(button, OwnerDrawnButton, frame, 1, 1, (w)-2, (h)-2);                                                 \
        button->setText(::tk::U(caption));                                                                       \
    } while (0)
