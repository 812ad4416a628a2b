#pragma once
// Marks the threads on which render pools run scripts and their host work, so that a pool let go
// on one of them does not wait for workers that wait for that very thread.

namespace vantle_publish_core::js_render {

class RenderThreadMark {
public:
    RenderThreadMark();
    ~RenderThreadMark();
    RenderThreadMark(const RenderThreadMark&) = delete;
    RenderThreadMark& operator=(const RenderThreadMark&) = delete;
};

// True while a mark lives on the calling thread.
bool on_render_thread();

}  // namespace vantle_publish_core::js_render
