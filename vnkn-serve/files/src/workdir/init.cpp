/*
 * Lays out the `__vantle` folder of a site and installs a theme into it. run_init opens a log
 * session, records the start, hands the work to init_site and records completion only on success.
 * init_site goes step by step: the work-dir check, configuration file, gitignore, cache, theme and
 * extend folders, and last the theme install. The first step that fails ends the run with its
 * error, and nothing here undoes the earlier steps. A repeated run keeps an existing configuration
 * file and theme folder.
 */
#include "workdir/init.hpp"

#include <sys/stat.h>

#include <fmt/format.h>

#include "base/err/os_error.hpp"
#include "base/log/log.hpp"
#include "fs/file_io.hpp"
#include "quillo_utils/atomic_file.hpp"
#include "vantle_publish/theme/install.hpp"
#include "vnkn_serve/log_channels.hpp"

namespace vnkn_serve::workdir::init {
namespace {

namespace sfs = std::filesystem;

using fs::detail::display;

// Creates a folder and its missing parents; the failure names the step, the operation and the path.
base::Result<void> create_dir(const sfs::path& dir, std::string_view step) {
    fs::MadeDirs made;
    if (auto ec = made.create(dir)) {
        return std::unexpected(base::err::os_error(ec)
                                   .context(fmt::format("failed to create directory `{}`", display(dir)))
                                   .context(std::string(step)));
    }
    // Reached only after create succeeded; on failure the guard goes out of scope without keep().
    made.keep();
    return {};
}

enum class Kind { Missing, File, Dir, Other };

// With `follow` a link is judged by its target, without it by the entry itself. A failed stat of
// whatever cause counts as Missing, so a dangling link is Missing when followed but Other when
// not.
Kind kind_of(const sfs::path& p, bool follow) {
    struct stat st{};
    if (!(follow ? fs::detail::stat_follow(p, st) : fs::detail::stat_entry(p, st))) return Kind::Missing;
    if (S_ISREG(st.st_mode)) return Kind::File;
    if (S_ISDIR(st.st_mode)) return Kind::Dir;
    return Kind::Other;
}

}  // namespace

base::Result<void> init_site(const sfs::path& work_dir, std::string_view theme,
                             const vantle_publish_core::AssetCdnSettings& cdn) {
    // The work-dir itself is never created here; a link to a directory passes, because links are
    // followed.
    if (kind_of(work_dir, true) != Kind::Dir) {
        return base::err::fail(
            fmt::format("work directory not found: {}; create the directory first, then run `vantle-publish init`",
                        display(work_dir)));
    }
    const sfs::path vantle = work_dir / "__vantle";
    const sfs::path site_config = vantle / "vantle.yaml";
    if (kind_of(site_config, true) != Kind::File) {
        // Something already holds the name but does not lead to a regular file, such as a
        // directory or a dangling link, so stop instead of creating over it.
        if (kind_of(site_config, false) != Kind::Missing)
            return base::err::fail(fmt::format("target is not a file: {}", display(site_config)));
        if (auto ok = create_dir(vantle, "create __vantle directory failed"); !ok) return ok;
        // Exclusive: a configuration that appeared meanwhile is never emptied.
        if (auto ec = fs::create_new_file(site_config, ""); ec && ec != std::errc::file_exists) {
            return std::unexpected(base::err::os_error(ec)
                                       .context(fmt::format("failed to create file `{}`", display(site_config)))
                                       .context("create vantle.yaml failed"));
        }
    }
    if (auto ok = vantle_publish::theme::write_vantle_gitignore(vantle); !ok) return ok;
    if (auto ok = create_dir(vantle / "cache", "create __vantle/cache directory failed"); !ok) return ok;
    const sfs::path theme_dir = vantle / "theme";
    // A regular file gets its own message here; a directory, or a link to one, skips the creation
    // below.
    if (kind_of(theme_dir, true) == Kind::File)
        return base::err::fail(fmt::format("target is not the directory: {}", display(theme_dir)));
    if (kind_of(theme_dir, true) != Kind::Dir) {
        if (auto ok = create_dir(theme_dir, "create theme directory failed"); !ok) return ok;
    }
    // `extend` needs no step of its own, since create_dir also makes missing parents.
    for (const char* sub : {"templates", "assets", "pages", "dcard"}) {
        if (auto ok = create_dir(vantle / "extend" / sub, "create extend directory failed"); !ok) return ok;
    }
    // Runs last, once the folders exist; `false` is the `force` argument.
    if (auto ok = install_theme(work_dir, theme, false, cdn); !ok) return ok;
    fmt::print(
        "Site initialized at {}, you can run below commands to starting: \n\n```\ncd {}\nvantle-publish serve --theme "
        "{}\n```\n\n"
        "See the publishing guide in the VantleNote documentation for what comes next.\n",
        display(work_dir), display(work_dir), theme);
    // Stdout may be buffered when it is not a terminal, so the message is pushed out now.
    std::fflush(stdout);
    return {};
}

base::Result<void> run_init(const sfs::path& work_dir, std::string_view theme,
                            const vantle_publish_core::AssetCdnSettings& cdn) {
    // Held until return, so the session spans both log events and the work between them.
    WorkspaceSessionGuard session("init");
    const std::string dir_text = display(work_dir);
    base::log::event(base::log::Level::Info, "workspace_serve", "init work-dir",
                     {{"work_dir", dir_text}, {"theme", theme}});
    auto done = init_site(work_dir, theme, cdn);
    if (done) base::log::event(base::log::Level::Info, "workspace_serve", "init complete", {{"work_dir", dir_text}});
    return done;
}

}  // namespace vnkn_serve::workdir::init
