#pragma once
// An environment variable set (or unset) for one scope, its earlier state restored after.

#include <cstdlib>
#include <optional>
#include <string>

namespace test_support {

class EnvVar {
public:
    EnvVar(const char* name, std::optional<std::string> value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        set(value);
    }
    // nullptr unsets.
    EnvVar(const char* name, const char* value)
        : EnvVar(name, value ? std::optional<std::string>(value) : std::nullopt) {}
    ~EnvVar() { set(old_); }
    EnvVar(const EnvVar&) = delete;
    EnvVar& operator=(const EnvVar&) = delete;

private:
    void set(const std::optional<std::string>& value) const {
        if (value) {
            ::setenv(name_, value->c_str(), 1);
        } else {
            ::unsetenv(name_);
        }
    }

    const char* name_;
    std::optional<std::string> old_;
};

}  // namespace test_support
