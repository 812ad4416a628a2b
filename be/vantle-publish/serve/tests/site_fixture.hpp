#pragma once
// A small site in a temporary folder, the async runtime its jobs run on, and the log lines of
// the process, for the tests of the preparation, the reload jobs and the workspace host.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "base/async/runtime.hpp"
#include "support/io_gate.hpp"
#include "support/temp_dir.hpp"
#include "vantle_publish/serve/prepare.hpp"
#include "vantle_publish/watcher/file_notify.hpp"
#include "vantle_publish_core/testing/log_lines.hpp"

namespace host_test {

namespace fs = std::filesystem;
using test_support::IoGate;
using vantle_publish::publish_runtime::PublishRuntime;
using vantle_publish::serve::PrepareMode;
using vantle_publish::serve::ServeArgs;
using vantle_publish::watcher::FileNotify;
using vantle_publish::watcher::SharedNotify;

inline constexpr const char* kThemeYaml = "name: t\nversion: 1.0.0\nrepository: r\n";

inline SharedNotify notice(FileNotify::Kind kind, const fs::path& path) {
    return std::make_shared<const FileNotify>(FileNotify::of(kind, path));
}

inline std::string note(const std::string& id) { return "---\nid: " + id + "\ntitle: " + id + "\n---\nbody\n"; }

class HostSite : public ::testing::Test {
protected:
    HostSite() {
        log().clear();
        dir.write("__vantle/vantle.yaml", "config: {}\n");
        args.work_dir = dir.str();
    }

    static vpc_test::LogLines& log() { return vpc_test::log_lines(); }

    // A theme `t` with one page template and, unless told otherwise, its theme file.
    void write_theme(bool theme_file = true) {
        dir.write("__vantle/theme/t/templates/page.html", "page {{ base_url() }}");
        if (theme_file) dir.write("__vantle/theme/t/vantle-theme.yaml", kThemeYaml);
    }
    fs::path theme() const { return dir / "__vantle/theme/t"; }

    template <class T>
    T run(base::async::Task<T> task) {
        auto done = io.spawn(std::move(task)).join();
        EXPECT_TRUE(done) << done.error().display_chain();
        if constexpr (!std::is_void_v<T>) return std::move(*done);
    }
    base::Result<std::shared_ptr<PublishRuntime>> prepare(PrepareMode mode) {
        return run(vantle_publish::serve::prepare_publish_runtime_with(io, args, mode));
    }
    std::shared_ptr<PublishRuntime> prepared(PrepareMode mode) {
        auto runtime = prepare(mode);
        EXPECT_TRUE(runtime) << runtime.error().display_chain();
        return runtime ? *runtime : nullptr;
    }

    test_support::TempDir dir{"quillo-host"};
    ServeArgs args;
    base::async::Runtime io{{.io_threads = 2, .blocking_threads = 4, .name = "host-test"}};
};

}  // namespace host_test
