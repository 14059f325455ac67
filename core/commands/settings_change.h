// A page's whole new settings record. Changed hotkeys are registered first;
// one the desktop refuses keeps its old value and fails the change. Then the
// record is saved and applied: save folder, retention, autostart, theme.
#pragma once

#include "core/settings/settings.h"

namespace ostrel {

Status set_settings(const App& app, Settings next);

}  // namespace ostrel
