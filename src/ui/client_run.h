#pragma once
#include "app/app_state.h"

namespace tk {

// What the client does once the toolkit and the shared objects exist: the log-in window, its creation handler
// (the bootstrap), then the event loop until the last window has gone. Returns the exit code, 0. Closing the
// only window before the loop runs (during the bootstrap or one of its messages) ends it at once.
int RunClient(AppState& app);

} // namespace tk
