// One capture worker at a time. The worker owns a slot from its start until
// it ends; a start while the slot is taken is refused.
#pragma once

#include <functional>

#include "core/app/app.h"

namespace ostrel {

// Runs body on a new thread holding the worker slot. body gets a release
// function it may call early (before handing a fallback capture to the main
// thread). Fails when the slot is taken or the thread cannot start.
Status start_capture_worker(const App& app, std::function<void(const std::function<void()>& release)> body);

}  // namespace ostrel
