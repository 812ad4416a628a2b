#include "tpls/vexa/func_script.hpp"

#include <filesystem>

#include "base/log/log.hpp"
#include "base/text/debug_quote.hpp"
#include "tpls/js/script_threads.hpp"

namespace tpls::vexa {

namespace {

constexpr std::string_view script_log_target = "tpls::vexa::script";

// Every argument but the script's own and the hidden ones.
base::json::Value script_args(const ::vexa::Args& args) {
    base::json::Object object;
    args.for_each([&](std::string_view name, const base::json::Value& value) {
        if (name == "content" || name == "file" || name.starts_with("__")) return;
        object.emplace(name, value);
    });
    return base::json::Value(std::move(object));
}

std::optional<std::string> parent_folder(const std::string* path) {
    if (path == nullptr) return std::nullopt;
    return std::filesystem::path(*path).parent_path().string();
}

::vexa::Error run_failure(const js::ScriptFailure& failure) {
    switch (failure.kind) {
        case js::ScriptFailure::Kind::Runtime:
            return ::vexa::Error::chain("init scirpt runtime failed", ::vexa::Error::msg(failure.text));
        case js::ScriptFailure::Kind::Context:
            return ::vexa::Error::chain("init scirpt context failed", ::vexa::Error::msg(failure.text));
        case js::ScriptFailure::Kind::PassArguments:
            return ::vexa::Error::chain("pass argument to script failed", ::vexa::Error::msg(failure.text));
        case js::ScriptFailure::Kind::Execute: break;
    }
    base::log::error(script_log_target, "execute script failed: {}", base::text::debug_quote(failure.text));
    return ::vexa::Error::chain("execute script failed", ::vexa::Error::msg(failure.limit.value_or(failure.text)));
}

}  // namespace

FuncScript::FuncScript(std::shared_ptr<const shared_context::SharedContext> context)
    : FuncScript(std::move(context), js::shared_script_threads()) {}

FuncScript::FuncScript(std::shared_ptr<const shared_context::SharedContext> context, js::ScriptThreads& threads)
    : context_(std::move(context)), threads_(&threads) {}

::vexa::Result<base::json::Value> FuncScript::call(const ::vexa::Args& args) const {
    const std::string* content = text_arg(args, "content");
    const std::string* file = text_arg(args, "file");
    js::FreshScript script{.source = {}, .file_name = "eval_script", .args = script_args(args)};

    std::optional<::vexa::Error> source_failure;
    if (file != nullptr) {
        const std::string resolved =
            shared_context::SharedContext::path_dedot(*file, parent_folder(text_arg(args, "__tpl_path")));
        base::log::debug(script_log_target, "resolved script file path: {}", resolved);
        auto found = context_->find_path_by_suffix(resolved);
        if (!found) {
            source_failure = ::vexa::Error::msg("not found script file: " + resolved);
        } else if (auto text = context_->read_text(std::span(&*found, 1)); !text) {
            source_failure = ::vexa::Error::chain("failed to read file: " + *found, text.error());
        } else {
            script.source = std::move(*text);
        }
    } else if (content != nullptr) {
        script.source = *content;
    } else {
        source_failure = ::vexa::Error::msg("require js contents or file name");
    }

    // The engine instance and `args` come before the source, so their failures come first.
    if (source_failure) {
        script.source.clear();
        auto checked = threads_->run_fresh(script);
        if (!checked && checked.error().kind != js::ScriptFailure::Kind::Execute)
            return std::unexpected(run_failure(checked.error()));
        return std::unexpected(std::move(*source_failure));
    }
    auto result = threads_->run_fresh(script);
    if (!result) return std::unexpected(run_failure(result.error()));
    return std::move(*result);
}

}  // namespace tpls::vexa
