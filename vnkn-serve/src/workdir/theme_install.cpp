// Stand-in until the publishing engine is linked into the service: its theme module installs
// themes (`vantle_publish::theme::install`). Replace the body with a call to it.

#include "base/log/log.hpp"
#include "workdir/init.hpp"

namespace vnkn_serve::workdir::init {

base::Result<void> install_theme(const std::filesystem::path& /*work_dir*/, std::string_view theme, bool /*force*/) {
    base::log::event(
        base::log::Level::Warn, "workspace_serve",
        "theme install needs the publishing engine, which this build does not include; __vantle/theme left as it is",
        {{"theme", theme}});
    return {};
}

}  // namespace vnkn_serve::workdir::init
