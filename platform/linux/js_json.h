// JSON values to and from the pages' JavaScript. Replies carry data URLs of
// many megabytes, so values are built directly and plain strings copied whole.
#pragma once

#include <string>

#include "core/common/json.h"
#include "platform/linux/linux_desktop.h"

namespace ostrel {

// A JSON value as a JavaScript value of ctx.
JSCValue* json_to_jsc(JSCContext* ctx, const Json& j);
// JSON text of a value (what the page's bridge parses).
std::string json_text(const Json& j);
// A JavaScript value as JSON; null for undefined or a value JSON cannot hold.
Json jsc_to_json(JSCValue* value);

}  // namespace ostrel
