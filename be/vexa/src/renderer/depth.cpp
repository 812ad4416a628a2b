/*
 * Words the error of a refused level, which has already counted itself and is therefore subtracted
 * from the total.
 */
#include "renderer/depth.hpp"

#include <string>

namespace vexa::renderer {

Error Depth::too_deep() const {
    return Error("Templates nested too deeply: the " + std::to_string(stack_.size / 1024) +
                 " KiB stack of the rendering thread holds " + std::to_string(levels_ - 1) +
                 " levels of tags, expressions and calls");
}

}  // namespace vexa::renderer
