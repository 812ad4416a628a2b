#pragma once
// The script render worker pool as the publishing engine holds it.

namespace vantle_publish_core::js_render {

class JsRender {
public:
    virtual ~JsRender() = default;
    // Cancels the pool and waits up to 5 seconds for its workers to leave.
    virtual void shutdown() = 0;
};

}  // namespace vantle_publish_core::js_render
