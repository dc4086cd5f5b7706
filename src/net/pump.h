#pragma once
#include <functional>

// The one place where the client waits while window messages keep flowing. On the GUI thread (the thread of
// the QCoreApplication, while it exists) these run a local event loop; on any other thread they simply block.
namespace tk {

bool OnGuiThread();

// Dispatches the events that are pending now, without waiting.
void PumpPendingInput();

// Waits ms milliseconds.
void WaitPumping(int ms);

// Runs job on a worker thread and returns at once. Workers wait a while for the next job before they end, so
// a run that hands one page after another to a worker does not start a thread for each. Nothing waits for
// a job at exit: a job blocked on a slow server does not hold the program up.
void RunOnWorker(std::function<void()> job);

} // namespace tk
