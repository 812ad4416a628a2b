#pragma once
// The theme of a running site loaded again: templates, asset and image manifests, and the
// renderer of its render script.

#include <memory>

#include "base/async/runtime.hpp"
#include "base/err/error.hpp"
#include "vantle_publish/publish_runtime.hpp"

namespace vantle_publish::serve {

// Loads the theme into the engine and installs its templates (INFO "templates / assets-manifest
// reloaded"), then its render script's renderer when it has one (INFO "js render reloaded"; a
// renderer that cannot be built leaves the previous one, silently). Error "reload template
// failed" over the load's cause, the previous templates then staying. The loads run on the
// blocking pool.
base::async::Task<base::Result<void>> hot_load_templates(
    base::async::Runtime& io, std::shared_ptr<const publish_runtime::PublishRuntime> runtime);

}  // namespace vantle_publish::serve
