// YAML packs: a tree of namespaces whose leaves are "_default" texts or translation objects.

#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/log/log.hpp"
#include "base/yaml/yaml.hpp"
#include "yaml_i18n.hpp"

namespace i18n::yaml_i18n {
namespace {

using base::yaml::Node;
using Kind = base::yaml::Node::Kind;

constexpr std::string_view log_target = "i18n::yaml_i18n";
constexpr std::string_view default_language = "_default";

// A tag outside the core schema makes a value tagged; keys look through their tags.
bool tagged(const Node& node) { return !node.tag.empty() && !node.tag.starts_with("tag:yaml.org,2002:"); }
// A custom tag such as "!x" disqualifies a value that would otherwise be a plain string.
bool is_string(const Node& node) { return node.kind == Kind::String && !tagged(node); }
bool is_mapping(const Node& node) { return node.kind == Kind::Mapping && !tagged(node); }

// Strings unchanged, numbers as written, booleans as "true" or "false".
base::Result<std::string> mapping_key_to_string(const Node& key) {
    // Only the kind is looked at here, not the tag. Null, sequence and mapping keys end in the
    // error.
    switch (key.kind) {
        case Kind::String:
        case Kind::Int:
        case Kind::Float: return key.text;
        case Kind::Bool: return std::string(key.scalar.as_bool() ? "true" : "false");
        default: return base::err::fail("i18n yaml key must be string/number/bool");
    }
}

// Without a "_default" key the mapping is a namespace: {en: A, fr: B} below "x" gives the keys
// "x.en" and "x.fr", both in the "_default" language.
bool is_translation_object(const Node& mapping) {
    for (const auto& entry : mapping.entries)
        if (entry.key.kind == Kind::String && entry.key.text == default_language) return true;
    return false;
}

// Goes down the tree with the path of keys so far and gathers every text in one result. walk()
// handles a single value and calls itself for nested mappings, while translation() handles an
// object that holds several languages. The first error stops the walk, and the texts gathered
// until then are never handed out.
class Walker {
public:
    explicit Walker(std::string_view namespace_) : namespace_(namespace_) {}

    base::Result<void> walk(const Node& value, const std::string& path) {
        // The tag is tested before the kind, so even a null with a custom tag is refused.
        if (tagged(value)) return unsupported(path);
        switch (value.kind) {
            // A key without a value adds no text and is no error.
            case Kind::Null: return {};
            case Kind::String:
                // Two spellings can reach the same flat key, such as "a.b" as one key and "b"
                // nested in "a"; the later one wins.
                out_[std::string(default_language)].insert_or_assign(flat_key(path), value.text);
                return {};
            case Kind::Mapping:
                // This test has to come before the descent, or "_default" and the language codes
                // would become parts of the path, as in "title._default".
                if (is_translation_object(value)) return translation(value, flat_key(path));
                for (const auto& entry : value.entries) {
                    auto key = mapping_key_to_string(entry.key);
                    if (!key) return std::unexpected(std::move(key.error()));
                    auto walked = walk(entry.value, path.empty() ? *key : fmt::format("{}.{}", path, *key));
                    if (!walked) return walked;
                }
                return {};
            default: return unsupported(path);
        }
    }

    lang::MessagesByLanguage take() && { return std::move(out_); }

private:
    // The namespace "nav" and the path "home" give "nav.home". It is added here and not to the
    // path itself, so unsupported() reports the path without the namespace.
    std::string flat_key(const std::string& path) const {
        return namespace_.empty() ? path : fmt::format("{}.{}", namespace_, path);
    }

    static base::Result<void> unsupported(const std::string& path) {
        return base::err::fail(fmt::format("unsupported i18n yaml value at `{}` (expected string or mapping)", path));
    }

    // Stores the object's texts only when every entry is acceptable.
    base::Result<void> translation(const Node& object, const std::string& flat) {
        // Texts wait here until all entries have passed. The views point into the parsed tree,
        // which load_pack_yaml() keeps alive during the walk.
        std::vector<std::pair<std::string_view, std::string_view>> texts;
        for (const auto& entry : object.entries) {
            if (entry.key.kind != Kind::String) continue;
            const std::string& language = entry.key.text;
            // "_default" begins with "_" as well, so it must be recognized before the branch that
            // skips such keys.
            if (language == default_language) {
                if (!is_string(entry.value))
                    return base::err::fail(
                        fmt::format("translation value for `_default` at `{}` must be a string", flat));
            } else if (language.starts_with('_')) {
                continue;
            } else if (is_mapping(entry.value)) {
                // A nested mapping costs only its own entry: it is logged, and the other languages
                // of the object are still stored.
                base::log::event(base::log::Level::Error, log_target,
                                 "i18n yaml: nested mapping in translation object, item ignored",
                                 {{"flat_key", flat}, {"nested_key", language}});
                continue;
            } else if (!is_string(entry.value)) {
                return base::err::fail(
                    fmt::format("translation value for `{}` at `{}` must be a string", language, flat));
            }
            texts.emplace_back(language, entry.value.text);
        }
        // With "_default: T" and "fr: Titre" at "title", the key "title" is stored once in each of
        // the two languages.
        for (auto [language, text] : texts) out_[std::string(language)].insert_or_assign(flat, std::string(text));
        return {};
    }

    // Only a view, so the caller's string has to outlive the walker.
    std::string_view namespace_;
    lang::MessagesByLanguage out_;
};

}  // namespace

base::Result<lang::MessagesByLanguage> load_pack_yaml(std::string_view yaml, std::string_view namespace_) {
    auto root = base::yaml::parse_node(yaml);
    if (!root) return std::unexpected(root.error().to_error().context("parse i18n yaml failed"));
    if (!is_mapping(*root)) return base::err::fail("i18n yaml root must be a mapping");
    Walker walker(namespace_);
    // The root's entries are walked one at a time, without passing the root itself to walk(). A
    // "_default" key at the top level is therefore an ordinary key and does not turn the whole
    // file into one translation object.
    for (const auto& entry : root->entries) {
        auto key = mapping_key_to_string(entry.key);
        if (!key) return std::unexpected(std::move(key.error()));
        auto walked = walker.walk(entry.value, *key);
        if (!walked) return std::unexpected(std::move(walked.error()));
    }
    return std::move(walker).take();
}

}  // namespace i18n::yaml_i18n
