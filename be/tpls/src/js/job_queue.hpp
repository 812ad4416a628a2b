#pragma once
// The promise job queue of one context: jobs wait until the context's owner runs or drops them.
// Compiled without RTTI, like the engine it plugs into.

#include <js/Promise.h>
#include <jsapi.h>

#include <deque>
#include <memory>

namespace tpls::js {

class JobQueue final : public JS::JobQueue {
public:
    JSObject* getIncumbentGlobal(JSContext* cx) override;
    bool enqueuePromiseJob(JSContext* cx, JS::HandleObject promise, JS::HandleObject job,
                           JS::HandleObject allocation_site, JS::HandleObject incumbent_global) override;
    void runJobs(JSContext* cx) override;
    bool empty() const override { return jobs_.empty(); }

    // Runs jobs in order until none is left or one fails; false on a failure.
    bool run(JSContext* cx);
    void clear() { jobs_.clear(); }

private:
    class SavedJobs final : public SavedJobQueue {};
    ::js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext* cx) override;

    std::deque<std::unique_ptr<JS::PersistentRootedObject>> jobs_;
};

}  // namespace tpls::js
