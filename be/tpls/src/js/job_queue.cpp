/*
 * Keeps the promise jobs the engine hands over as rooted functions in a deque and calls them first
 * in, first out, along with those added meanwhile, until none is left or a call fails.
 */
#include "job_queue.hpp"

#include <js/CallAndConstruct.h>

namespace tpls::js {

JSObject* JobQueue::getIncumbentGlobal(JSContext* cx) { return JS::CurrentGlobalOrNull(cx); }

bool JobQueue::enqueuePromiseJob(JSContext* cx, JS::HandleObject, JS::HandleObject job, JS::HandleObject,
                                 JS::HandleObject) {
    jobs_.push_back(std::make_unique<JS::PersistentRootedObject>(cx, job));
    return true;
}

void JobQueue::runJobs(JSContext* cx) { run(cx); }

bool JobQueue::run(JSContext* cx) {
    while (!jobs_.empty()) {
        std::unique_ptr<JS::PersistentRootedObject> next = std::move(jobs_.front());
        jobs_.pop_front();
        JS::RootedObject job(cx, *next);
        // From here `job` alone roots the function; the queue's own root is gone before the call,
        // which may append further jobs.
        next.reset();
        JSAutoRealm realm(cx, job);
        JS::RootedValue ignored(cx);
        // The failing job is already off the queue, while those behind it stay for a later run()
        // or clear().
        if (!JS::Call(cx, JS::UndefinedHandleValue, job, JS::HandleValueArray::empty(), &ignored)) return false;
    }
    return true;
}

::js::UniquePtr<JS::JobQueue::SavedJobQueue> JobQueue::saveJobQueue(JSContext*) {
    return ::js::MakeUnique<SavedJobs>();
}

}  // namespace tpls::js
