#pragma once
// The service's process entry, as the executable calls it.

namespace vnkn_serve::cli {

// Logging set-up, command line, the chosen subcommand; "quillo error: ..." and status 1 on failure.
int run_main(int argc, char** argv);

}  // namespace vnkn_serve::cli
