#pragma once
// Copying what a published site needs besides its rendered pages: the theme and extension assets
// and the extend pages into the dist folder. Blocking file work on the calling thread; nothing is
// kept between calls. Files are copied as `copy_dir` does (src/serve/folder_copy.hpp): through a
// temporary name renamed into place, links followed only inside the source folder. Log lines use
// the target `vantle_publish::serve`.

#include "base/err/error.hpp"
#include "vantle_publish/serve/serve_args.hpp"

namespace vantle_publish::serve {

// Fills the dist assets folder (made when missing; "failed to create assets dir") with the
// theme's assets ("copy theme assets failed"), in development mode the theme's dist/assets
// ("copy theme dist/assets failed"), then the extend assets ("copy extend assets failed"): later
// copies win, as in the preview's asset chain. Getter errors come back unchanged.
base::Result<void> copy_resources(const ServeArgs& args);

// Copies the extend pages folder's content into the dist folder's root ("copy extend pages
// failed"); nothing without that folder.
base::Result<void> copy_extend_pages(const ServeArgs& args);

}  // namespace vantle_publish::serve
