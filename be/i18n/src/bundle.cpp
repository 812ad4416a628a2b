// Building a bundle from every pack file of a source.

#include "base/log/log.hpp"
#include "base/text/utf8.hpp"
#include "i18n/lang.hpp"
#include "yaml_i18n.hpp"

namespace i18n::lang {
namespace {

constexpr std::string_view log_target = "i18n::lang";

// Merges the file straight into the bundle, so the order of calls decides which text wins for a
// repeated key. After a failure the bundle keeps what earlier files added, and create() then drops
// it as a whole.
base::Result<void> load_file(const source::LangSource& source, const source::LangDataSource& file, LangBundle& bundle) {
    const std::string path = base::text::from_utf8_lossy(file.path.native());
    const std::string_view namespace_ = file.namespace_ ? std::string_view(*file.namespace_) : std::string_view();
    base::log::event(base::log::Level::Info, log_target, "i18n source",
                     {{"path", path},
                      {"code", file.code},
                      {"namespace", namespace_},
                      {"is_yaml_multi_lang", file.is_yaml_multi_lang}});
    auto data = source.get_data(file.path);
    if (!data) return std::unexpected(std::move(data.error()));
    // The suffix test sends a ".i18n.yaml" file to the YAML reader even when a source left the
    // flag unset.
    if (file.is_yaml_multi_lang || path.ends_with(".i18n.yaml")) {
        auto languages = yaml_i18n::load_pack_yaml(*data, namespace_);
        if (!languages) return std::unexpected(std::move(languages.error()));
        for (auto& [language, texts] : *languages) merge_lang_message(bundle, language, std::move(texts));
    } else {
        // The namespace stays optional here because load_pack() tells a missing one from an empty
        // one, while the YAML reader treats both as none.
        merge_lang_message(bundle, file.code, load_pack(*data, file.namespace_));
    }
    return {};
}

}  // namespace

base::Result<std::shared_ptr<const LangBundle>> LangBundle::create(const source::LangSource& source) {
    auto files = source.all_language();
    if (!files) return std::unexpected(std::move(files.error()));
    base::log::event(base::log::Level::Info, log_target, "i18n scan complete", {{"count", files->size()}});
    auto bundle = std::make_shared<LangBundle>();
    // Files are loaded one by one in the listed order, which is what makes later files win.
    for (const auto& file : *files)
        if (auto loaded = load_file(source, file, *bundle); !loaded) return std::unexpected(std::move(loaded.error()));
    return bundle;
}

}  // namespace i18n::lang
