/*
 * Lets code that knows only a name reach the publish engine or render context cache registered
 * under it, from any thread. Registration and lookup both go through a process-wide registry, one
 * for each kind of object. The registries hold weak handles, so registering an object does not
 * keep it alive, and its owner must hold it for as long as lookups should succeed.
 */
#include <atomic>
#include <mutex>
#include <utility>
#include <vector>

#include "js_render/vantle.hpp"
#include "vantle_publish_core/engine.hpp"

namespace vantle_publish_core::js_render::vantle {

namespace {

// Pairs of a name and a weak handle in one immutable list: readers take the current list
// without waiting, writers install a changed copy one at a time.
template <class T>
class NamedRegistry {
public:
    void put(const std::string& name, const std::shared_ptr<T>& value) {
        std::lock_guard lock(update_);
        // The copy is made under the lock: two writers copying the same list would each store
        // their own version, and the later store would lose the other's entry.
        auto next = std::make_shared<List>(*list_.load());
        auto same = std::find_if(next->begin(), next->end(), [&](const auto& entry) { return entry.first == name; });
        if (same != next->end())
            same->second = value;
        else
            next->emplace_back(name, value);
        list_.store(std::move(next));
    }

    std::shared_ptr<T> find(std::string_view name) const {
        // The snapshot keeps its list alive during the search even if a writer replaces it. A name
        // whose object has died gives null, just like an unknown name.
        const auto snapshot = list_.load();
        for (const auto& [entry_name, value] : *snapshot)
            if (entry_name == name) return value.lock();
        return nullptr;
    }

private:
    using List = std::vector<std::pair<std::string, std::weak_ptr<T>>>;
    std::mutex update_;
    std::atomic<std::shared_ptr<const List>> list_{std::make_shared<const List>()};
};

// Process-wide: every VM of every pool finds its engine by name.
NamedRegistry<engine::PublishEngine>& engine_set() {
    // Built on first use, so registering during static initialisation elsewhere works too.
    static NamedRegistry<engine::PublishEngine> registry;
    return registry;
}

NamedRegistry<JsRenderContextCache>& js_render_context_cache_set() {
    static NamedRegistry<JsRenderContextCache> registry;
    return registry;
}

}  // namespace

void register_engine(const std::string& name, const std::shared_ptr<engine::PublishEngine>& engine) {
    engine_set().put(name, engine);
}

void register_context_cache(const std::string& name, const std::shared_ptr<JsRenderContextCache>& cache) {
    js_render_context_cache_set().put(name, cache);
}

std::shared_ptr<engine::PublishEngine> get_engine(std::string_view name) { return engine_set().find(name); }

std::shared_ptr<JsRenderContextCache> find_context_cache(std::string_view name) {
    return js_render_context_cache_set().find(name);
}

// Only builds the error; get_engine itself reports a missing engine as null.
VantleError must_engine(std::string_view name) { return VantleError("engine not found: " + std::string(name)); }

}  // namespace vantle_publish_core::js_render::vantle
