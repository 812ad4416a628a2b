/*
 * Holds the two check-box icons as SVG text compiled into the program. Including the header is
 * essential: its extern declarations give these constants external linkage, which a const at
 * namespace scope otherwise lacks.
 */
#include "assets.hpp"

namespace vantle_typst::world::detail {

// The first path paints nothing; currentColor leaves the colour to the surroundings.
const std::string_view CHECK_BOX_SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1em" height="1em" viewBox="0 0 24 24"><g><path fill="none" d="M0 0h24v24H0z"/><path fill="currentColor" d="M19 3H5c-1.1 0-2 .9-2 2v14c0 1.1.9 2 2 2h14c1.1 0 2-.9 2-2V5c0-1.1-.9-2-2-2m0 16H5V5h14zM17.99 9l-1.41-1.42l-6.59 6.59l-2.58-2.57l-1.42 1.41l4 3.99z"/></g></svg>
)svg";

const std::string_view CHECK_BOX_BLANK_SVG =
    R"svg(<svg xmlns="http://www.w3.org/2000/svg" width="1em" height="1em" viewBox="0 0 24 24"><g><path fill="none" d="M0 0h24v24H0z"/><path fill="currentColor" d="M19 5v14H5V5zm0-2H5c-1.1 0-2 .9-2 2v14c0 1.1.9 2 2 2h14c1.1 0 2-.9 2-2V5c0-1.1-.9-2-2-2"/></g></svg>
)svg";

}  // namespace vantle_typst::world::detail
