// Theme references and the install source of a request.

#define PCRE2_CODE_UNIT_WIDTH 8
#include <pcre2.h>

#include <filesystem>
#include <memory>
#include <system_error>

#include "base/text/case.hpp"
#include "base/text/utf8.hpp"
#include "base/text/white_space.hpp"
#include "quillo_utils/os_path.hpp"
#include "theme/meta.hpp"

namespace vantle_publish_core::theme::meta {

namespace fs = std::filesystem;

namespace {

// Spelled-out ranges keep the test independent of the locale and well defined for negative char
// values, unlike std::isalnum.
bool is_ascii_alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// A number without leading zeros; the rest of the text after it.
bool take_number(std::string_view& text) {
    std::size_t n = 0;
    while (n < text.size() && text[n] >= '0' && text[n] <= '9') {
        ++n;
    }
    // "0" passes and "01" does not. The digits are never converted, so a long number cannot
    // overflow, and on failure the caller's view is left where it was.
    if (n == 0 || (n > 1 && text[0] == '0')) {
        return false;
    }
    text.remove_prefix(n);
    return true;
}

// An empty run fails, which is what rejects "1.0.0-" and "1.0.0+" in is_valid_version.
bool is_identifier_run(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (char c : text) {
        if (!is_ascii_alnum(c) && c != '.' && c != '-') {
            return false;
        }
    }
    return true;
}

std::string stripped_v(std::string_view version) {
    while (version.starts_with('v')) {
        version.remove_prefix(1);
    }
    return std::string(version);
}

// The file stem of a canonical path, or "theme" when it has none usable.
std::string install_name_of(const fs::path& canonical) {
    // Only the last extension goes: "blog.tar.zip" gives "blog.tar".
    const std::string stem = canonical.stem().string();
    if (stem.empty() || !base::text::is_valid_utf8(stem)) {
        return "theme";
    }
    return stem;
}

// Canonicalizing needs an existing path and resolves symbolic links, so the install name comes
// from the link's target: a link "blog.zip" to "pkg-2.zip" installs as "pkg-2".
base::Result<LocalZipPath> local_package(const std::string& trimmed) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(trimmed, ec);
    if (ec) {
        return std::unexpected(base::Error(ec.message()).context("canonicalize " + trimmed));
    }
    return LocalZipPath{vnkn_serve::os_path::strip_win_extended_prefix(base::text::from_utf8_lossy(canonical.string())),
                        install_name_of(canonical)};
}

// The error_code overload makes a missing or unreadable path plain false instead of an exception.
// Links are followed, and directories do not count.
bool is_regular_file(const std::string& path) {
    std::error_code ec;
    return fs::is_regular_file(path, ec);
}

}  // namespace

// A pattern that fails to compile, a failed allocation and a failed match all come back as false.
// The search is not anchored, so a pattern that must cover the whole text needs its own anchors.
bool matches_re(std::string_view pattern, std::string_view text) {
    int error = 0;
    PCRE2_SIZE offset = 0;
    std::unique_ptr<pcre2_code, decltype(&pcre2_code_free)> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(), PCRE2_UTF | PCRE2_UCP, &error,
                      &offset, nullptr),
        &pcre2_code_free);
    if (!code) {
        return false;
    }
    std::unique_ptr<pcre2_match_data, decltype(&pcre2_match_data_free)> data(
        pcre2_match_data_create_from_pattern(code.get(), nullptr), &pcre2_match_data_free);
    std::unique_ptr<pcre2_match_context, decltype(&pcre2_match_context_free)> context(
        pcre2_match_context_create(nullptr), &pcre2_match_context_free);
    if (!data || !context) {
        return false;
    }
    // Bounds backtracking: a pattern that exceeds the limit ends with a negative code, which reads
    // as no match below.
    pcre2_set_match_limit(context.get(), 1'000'000);
    return pcre2_match(code.get(), reinterpret_cast<PCRE2_SPTR>(text.data()), text.size(), 0, 0, data.get(),
                       context.get()) >= 0;
}

// The first character and the look-ahead after each hyphen together enforce the hyphen rule: "a-b"
// passes, while "-a", "a-" and "a--b" fail.
bool is_valid_owner_or_name(std::string_view text) {
    if (text.empty() || text.size() > 39 || !is_ascii_alnum(text.front())) {
        return false;
    }
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '-') {
            if (i + 1 >= text.size() || !is_ascii_alnum(text[i + 1])) {
                return false;
            }
        } else if (!is_ascii_alnum(c)) {
            return false;
        }
    }
    return true;
}

// Consumes the text from the front. For "v1.2.3-rc.1+b5" the v and the three numbers go first,
// leaving "-rc.1+b5"; then "rc.1" is checked and "+b5" remains for the build part. Only one v is
// dropped, so "vv1.0.0" fails.
bool is_valid_version(std::string_view text) {
    if (text.starts_with('v')) {
        text.remove_prefix(1);
    }
    for (int part = 0; part < 3; ++part) {
        if (part > 0) {
            if (!text.starts_with('.')) {
                return false;
            }
            text.remove_prefix(1);
        }
        if (!take_number(text)) {
            return false;
        }
    }
    if (text.starts_with('-')) {
        const std::size_t plus = text.find('+');
        // The length is plus - 1 because the run starts after the hyphen. The text begins with
        // that hyphen, so plus is at least 1 and cannot wrap; "-+x" yields an empty run and fails.
        if (!is_identifier_run(text.substr(1, plus == std::string_view::npos ? plus : plus - 1))) {
            return false;
        }
        text.remove_prefix(plus == std::string_view::npos ? text.size() : plus);
    }
    if (text.starts_with('+')) {
        return is_identifier_run(text.substr(1));
    }
    return text.empty();
}

base::Result<ThemeRef> parse_theme_ref(std::string_view text) {
    const std::string_view trimmed = base::text::trim(text);
    if (trimmed.empty()) {
        return base::err::fail("empty theme ref");
    }
    const std::string whole(trimmed);
    const std::size_t at = trimmed.find('@');
    const std::string_view spec = trimmed.substr(0, at);
    ThemeRef ref;
    const std::size_t slash = spec.find('/');
    if (slash == std::string_view::npos) {
        ref.owner = default_owner;
        ref.name = std::string(spec);
    } else {
        ref.owner = std::string(spec.substr(0, slash));
        ref.name = std::string(spec.substr(slash + 1));
    }
    if (ref.owner.empty() || ref.name.empty()) {
        return base::err::fail("invalid theme ref: " + whole);
    }
    // Only the first slash splits, so "a/b/c" leaves "b/c" as the name. Testing this before the
    // name check gives the more exact message.
    if (slash != std::string_view::npos && ref.name.find('/') != std::string::npos) {
        return base::err::fail("invalid theme ref: too many path segments in " + whole);
    }
    if (!is_valid_owner_or_name(ref.owner)) {
        return base::err::fail("invalid theme owner: " + ref.owner);
    }
    if (!is_valid_owner_or_name(ref.name)) {
        return base::err::fail("invalid theme name: " + ref.name);
    }
    if (at == std::string_view::npos) {
        return ref;
    }
    const std::string_view version = base::text::trim(trimmed.substr(at + 1));
    // Must come before the version check, which would reject the word. The result equals a
    // reference without @.
    if (base::text::eq_ignore_ascii_case(version, "latest")) {
        return ref;
    }
    // "blog@" is an error rather than a request for the latest version.
    if (version.empty() || !is_valid_version(version)) {
        return base::err::fail("invalid theme version: " + std::string(version));
    }
    // is_valid_version allows at most one v, so removing one is enough.
    ref.version = std::string(version.starts_with('v') ? version.substr(1) : version);
    return ref;
}

// Picks the source in a fixed order: a package_path decides alone and ignores name and version;
// then the name is read as a reference; only if that fails is it tried as a local zip file.
base::Result<ThemeInstallSource> resolve_install_source(const ThemeInstallRequest& request) {
    if (request.package_path) {
        const std::string trimmed(base::text::trim(*request.package_path));
        if (trimmed.empty()) {
            return base::err::fail("empty package_path");
        }
        if (!is_regular_file(trimmed)) {
            return base::err::fail("invalid theme file: " + trimmed);
        }
        auto local = local_package(trimmed);
        if (!local) {
            return std::unexpected(std::move(local.error()));
        }
        return ThemeInstallSource(std::move(*local));
    }
    if (auto ref = parse_theme_ref(request.name)) {
        if (request.version && !base::text::trim(*request.version).empty()) {
            const std::string_view requested = base::text::trim(*request.version);
            if (!base::text::eq_ignore_ascii_case(requested, "latest")) {
                const std::string version = stripped_v(requested);
                if (!ref->version) {
                    ref->version = version;
                } else if (*ref->version != version) {
                    return base::err::fail("theme version conflict: name has @" + *ref->version + ", request has " +
                                           version);
                }
            }
        }
        return ThemeInstallSource(std::move(*ref));
    }
    const std::string trimmed(base::text::trim(request.name));
    const std::string lower = base::text::ascii_lowercase(trimmed);
    // The lower-cased copy serves only the scheme and extension tests, so "Blog.ZIP" qualifies;
    // the file system sees the original spelling.
    if (!lower.starts_with("http://") && !lower.starts_with("https://") && lower.ends_with(".zip") &&
        is_regular_file(trimmed)) {
        // A failure to canonicalize is dropped here and ends in the general error below.
        if (auto local = local_package(trimmed)) {
            return ThemeInstallSource(std::move(*local));
        }
    }
    return base::err::fail("invalid theme name or local zip path: " + trimmed);
}

}  // namespace vantle_publish_core::theme::meta
