// One capture worker at a time: the worker owns a slot from its start until
// it ends or releases it. A capture started while the slot is taken (the last
// cycle still writes its frame files) waits for it, then goes on only if no
// newer capture or cancel has come meanwhile.
#pragma once

#include <functional>

#include "core/app/app.h"

namespace ostrel {

// Runs body on a new thread once it holds the worker slot, while cycle is
// still the current one. body gets a release function it may call early
// (before handing a fallback capture to the main thread). Fails only when the
// thread cannot start.
Status start_capture_worker(const App& app, uint64_t cycle,
                            std::function<void(const std::function<void()>& release)> body);

}  // namespace ostrel
