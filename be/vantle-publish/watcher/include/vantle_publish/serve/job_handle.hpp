#pragma once
// A started background job of a workspace: its name and its task, which ends once the job's
// cancellation token is cancelled, or fails with its error.

#include <string>

#include "base/async/task.hpp"
#include "base/err/error.hpp"

namespace vantle_publish::serve {

struct JobHandle {
    std::string name;
    base::async::TaskHandle<base::Result<void>> task;
};

}  // namespace vantle_publish::serve
