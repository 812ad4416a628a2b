#pragma once

namespace vnkn_serve::cli {

// Parses the command line and runs the chosen subcommand; returns the exit status.
int run(int argc, char** argv);

}  // namespace vnkn_serve::cli
