#pragma once
// A nesting count one level deeper for a guard's lifetime: the recursive walks over outside text
// (the Typst parser, the Markdown walker) check it against their limits.

#include <cstddef>

namespace vantle_typst {

class Deeper {
public:
    explicit Deeper(std::size_t& depth) : depth_(depth) { ++depth_; }
    ~Deeper() { --depth_; }
    Deeper(const Deeper&) = delete;
    Deeper& operator=(const Deeper&) = delete;

private:
    std::size_t& depth_;
};

}  // namespace vantle_typst
