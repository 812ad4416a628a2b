/*
 * Counts the live marks per thread, so nested marks keep it marked until the outermost ends.
 */
#include "render_thread.hpp"

namespace vantle_publish_core::js_render {

namespace {
thread_local int marks = 0;
}

RenderThreadMark::RenderThreadMark() { ++marks; }

RenderThreadMark::~RenderThreadMark() { --marks; }

bool on_render_thread() { return marks > 0; }

}  // namespace vantle_publish_core::js_render
