/*
 * Reduces content root, language and base prefix to a SHA-256 digest that identifies the
 * combination. The digest is taken over a canonical JSON text, and a second JSON form with the
 * digest included serves for display.
 */
#include "vantle_publish/storage/content_work_fp.hpp"

#include "base/hash/digest.hpp"
#include "base/json/writer.hpp"
#include "base/text/white_space.hpp"
#include "vantle_publish/paths/lexical.hpp"

namespace vantle_publish::storage::content_work_fp {
namespace {

// Unset becomes `null` and empty becomes `""`, so the two yield different digests.
void write_lang(base::json::Writer& w, const std::optional<std::string>& lang) {
    if (lang) {
        w.string(*lang);
    } else {
        w.null();
    }
}

}  // namespace

ContentWorkFingerprint ContentWorkFingerprint::from_parts(const std::filesystem::path& content_root,
                                                          std::optional<std::string> lang, std::string base_prefix) {
    ContentWorkFingerprint fp;
    fp.content_root_ = paths::path_text(content_root);
    // Trimming makes ` en ` and `en` the same language; a blank value becomes empty, not unset.
    if (lang) fp.lang_ = std::string(base::text::trim(*lang));
    fp.base_prefix_ = std::move(base_prefix);
    return fp;
}

// These exact bytes are hashed, so changing the key order or adding a key changes every digest.
std::string ContentWorkFingerprint::canonical_text() const {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("version").u64(version_);
    w.key("content_root").string(content_root_);
    w.key("lang");
    write_lang(w, lang_);
    w.key("base_prefix").string(base_prefix_);
    w.end_object();
    return out;
}

std::string ContentWorkFingerprint::digest() const { return base::hash::sha256_hex(canonical_text()); }

std::string ContentWorkFingerprint::debug_json() const {
    std::string out;
    base::json::Writer w(out);
    w.begin_object();
    w.key("base_prefix").string(base_prefix_);
    w.key("content_root").string(content_root_);
    w.key("digest").string(digest());
    w.key("lang");
    write_lang(w, lang_);
    w.key("version").u64(version_);
    w.end_object();
    return out;
}

}  // namespace vantle_publish::storage::content_work_fp
