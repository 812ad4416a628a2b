#pragma once
// The text of a value in a console line: strings bare, containers expanded to a depth of 3.

#include <jsapi.h>

#include <string>

namespace vantle_publish_core::js_render {

// Appends the value's text; false with the exception pending when a getter or listing throws.
bool format_console_value(JSContext* cx, JS::HandleValue value, int depth, std::string& out);

}  // namespace vantle_publish_core::js_render
