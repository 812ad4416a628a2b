#pragma once
// Where language packs come from: the pack files of a list of folders.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "base/err/error.hpp"

namespace i18n::source {

// One pack file.
struct LangDataSource {
    std::filesystem::path path;
    // The language of a Markdown pack, from its file name; empty for a YAML pack.
    std::string code;
    // Prefixes every key of the file.
    std::optional<std::string> namespace_;
    // A YAML pack (one file, many languages) rather than a Markdown pack.
    bool is_yaml_multi_lang = false;

    friend bool operator==(const LangDataSource&, const LangDataSource&) = default;
};

class LangSource {
public:
    virtual ~LangSource() = default;
    // The pack files, in the order their texts are merged (later ones win).
    virtual base::Result<std::vector<LangDataSource>> all_language() const = 0;
    // The whole content of one pack file as UTF-8 text.
    virtual base::Result<std::string> get_data(const std::filesystem::path& path) const = 0;
};

// The pack files found at any depth below each folder, folder by folder: first its Markdown
// packs, then its YAML packs, each depth first with names in byte order. Missing folders are
// skipped.
class LangSourceDirectory final : public LangSource {
public:
    explicit LangSourceDirectory(std::vector<std::filesystem::path> dirs) : dirs(std::move(dirs)) {}

    base::Result<std::vector<LangDataSource>> all_language() const override;
    base::Result<std::string> get_data(const std::filesystem::path& path) const override;

    std::vector<std::filesystem::path> dirs;
};

// A Markdown pack: "{code}.i18n.md" or "{namespace}.{code}.i18n.md"; a stem with more dots is
// logged as invalid and yields nothing.
std::optional<LangDataSource> parse_i18n_md(const std::filesystem::path& path);
// A YAML pack: "_root.i18n.yaml" (no namespace) or "{namespace}.i18n.yaml" with a namespace of
// ASCII letters, digits and "_"; any other stem is logged as invalid and yields nothing.
std::optional<LangDataSource> parse_i18n_yaml(const std::filesystem::path& path);

}  // namespace i18n::source
