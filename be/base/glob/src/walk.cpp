// File-system expansion of a glob pattern, component by component, depth first.

#include <sys/stat.h>

#include <algorithm>

#include "base/glob/glob.hpp"

namespace base::glob {
namespace fs = std::filesystem;

namespace {

struct Component {
    std::string text;
    bool recursive = false;  // "**"
    bool literal = false;    // no wildcard: looked up, not listed
    // Set only for a component that is neither recursive nor literal; next() dereferences it
    // without a check on the strength of that.
    std::optional<Pattern> pattern;
};

// A folder on the way down through "**", to stop link cycles.
struct Visited {
    dev_t dev;
    ino_t ino;
    std::shared_ptr<const Visited> parent;
};

struct Task {
    fs::path path;
    std::size_t index = 0;   // the component the path is to be matched against
    bool looked_up = false;  // came from a literal component: matched already
    // The folders listed for "**" above this path, nearest first. Siblings share one chain, so it
    // must stay unchanged once built.
    std::shared_ptr<const Visited> visited;
    std::optional<Error> error;
};

bool is_dir(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Follows links, so a dangling link named by a literal component counts as absent.
bool present(const fs::path& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0;
}

}  // namespace

struct Walk::State {
    std::vector<Component> components;
    bool folders_only = false;
    bool started = false;
    fs::path root;  // "/" or "." (relative patterns yield paths without "./")
    // A stack: next() takes the back, so what fill() pushes last is visited first.
    std::vector<Task> todo;

    // With root ".", the first step gives "b" and not "./b"; a pattern such as "./b" comes out as
    // "b" too.
    fs::path child(const fs::path& base, const std::string& name) const {
        return base == "." && root == "." ? fs::path(name) : base / name;
    }

    // Queues what lies below `path` for component `index`.
    void fill(const fs::path& path, std::size_t index, const std::shared_ptr<const Visited>& visited) {
        const Component& c = components[index];
        if (c.literal) {
            fs::path next = child(path, c.text);
            if (present(next)) todo.push_back(Task{next, index, true, visited, {}});
            return;
        }
        if (!is_dir(path)) return;
        std::shared_ptr<const Visited> chain = visited;
        if (c.recursive) {
            struct stat st{};
            if (::stat(path.c_str(), &st) != 0) return;
            // Device and inode identify a folder whatever path led to it. Only folders above this
            // one are compared, so a folder reached by two separate links is still walked twice,
            // but never inside itself.
            for (auto v = visited.get(); v; v = v->parent.get())
                if (v->dev == st.st_dev && v->ino == st.st_ino) return;
            chain = std::make_shared<const Visited>(Visited{st.st_dev, st.st_ino, visited});
        }
        std::error_code ec;
        std::vector<std::string> names;
        for (fs::directory_iterator it(path, ec), end; !ec && it != end; it.increment(ec))
            names.push_back(it->path().filename().string());
        if (ec) {
            // The failure is queued as a task, so next() hands it out as an item and can go on
            // with the rest. Names read before the failure are dropped.
            todo.push_back(
                Task{path, index, false, visited, Error("read folder " + path.string() + ": " + ec.message())});
            return;
        }
        // Descending, because the stack reverses it: "b" is pushed before "a", and "a" is popped
        // first.
        std::sort(names.begin(), names.end(), std::greater<>());
        for (const auto& name : names) todo.push_back(Task{child(path, name), index, false, chain, {}});
    }
};

// The special members are defined here because destroying State through its unique_ptr needs the
// complete type.
Walk::Walk(std::unique_ptr<State> state) : state_(std::move(state)) {}
Walk::Walk(Walk&&) noexcept = default;
Walk& Walk::operator=(Walk&&) noexcept = default;
Walk::~Walk() = default;

Result<Walk> Walk::open(std::string_view pattern) {
    auto state = std::make_unique<State>();
    state->root = !pattern.empty() && pattern.front() == '/' ? fs::path("/") : fs::path(".");
    state->folders_only = !pattern.empty() && pattern.back() == '/';
    Options options;
    // With braces and escapes off, only "*", "?" and "[" are special, which is what lets a
    // component without them be taken as literal below.
    options.braces = false;
    options.escapes = false;
    std::size_t start = 0;
    // The bound includes size() so that the piece after the last "/" is seen too. Empty pieces are
    // skipped: "/a//b/" gives just "a" and "b".
    while (start <= pattern.size()) {
        auto end = pattern.find('/', start);
        if (end == std::string_view::npos) end = pattern.size();
        auto part = pattern.substr(start, end - start);
        start = end + 1;
        if (part.empty()) continue;
        Component c;
        c.text = std::string(part);
        if (part == "**") {
            c.recursive = true;
        } else if (part.find("**") != std::string_view::npos) {
            return err::fail("error parsing glob '" + std::string(pattern) +
                             "': recursive wildcards must form a single path component");
        } else if (part.find_first_of("*?[") == std::string_view::npos) {
            c.literal = true;
        } else {
            auto compiled = Pattern::compile(part, options);
            if (!compiled) {
                // Report the whole pattern, with the complaint about its component.
                const std::string& m = compiled.error().message();
                // Cuts the prefix that names the component alone. The min() keeps substr() from
                // throwing should the message be shorter than that prefix.
                auto reason = m.substr(std::min(m.size(), ("error parsing glob '" + c.text + "': ").size()));
                return err::fail("error parsing glob '" + std::string(pattern) + "': " + reason);
            }
            c.pattern = std::move(*compiled);
        }
        state->components.push_back(std::move(c));
    }
    return Walk(std::move(state));
}

std::optional<Result<fs::path>> Walk::next() {
    State& s = *state_;
    if (!s.started) {
        s.started = true;
        if (s.components.empty()) {
            if (s.root == "/") return Result<fs::path>(fs::path("/"));
            return std::nullopt;
        }
        s.fill(s.root, 0, nullptr);
    }
    // Wraps round when there are no components, which is harmless as the stack is then empty and
    // the loop is not entered.
    const std::size_t last = s.components.size() - 1;
    while (!s.todo.empty()) {
        // Moved out before the pop, since fill() pushes to the same vector and would invalidate a
        // reference into it.
        Task task = std::move(s.todo.back());
        s.todo.pop_back();
        if (task.error) return Result<fs::path>(std::unexpected(std::move(*task.error)));
        std::size_t index = task.index;
        if (s.components[index].recursive) {
            std::size_t next = index;
            while (next + 1 <= last && s.components[next + 1].recursive) ++next;
            if (is_dir(task.path)) {
                // Queues the children for "**" again before the folder itself is tried against the
                // next component, so "**" can stand for no folder or for many. They stay on the
                // stack while the folder is returned, which puts a folder ahead of its contents.
                s.fill(task.path, next, task.visited);
                if (next == last) return Result<fs::path>(task.path);
            } else if (next == last) {
                continue;
            }
            index = next + 1;
            task.looked_up = false;
        }
        const Component& c = s.components[index];
        bool matched = task.looked_up && index == task.index;
        if (!matched) {
            std::string name = task.path.filename().string();
            matched = c.literal ? name == c.text : c.pattern->matches(name);
        }
        if (!matched) continue;
        if (index == last) {
            if (!s.folders_only || is_dir(task.path)) return Result<fs::path>(task.path);
        } else {
            // Passes the chain without this folder: a "**" that comes next must still be able to
            // list it.
            s.fill(task.path, index + 1, task.visited);
        }
    }
    return std::nullopt;
}

}  // namespace base::glob
