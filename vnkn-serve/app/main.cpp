#include "vnkn_serve/cli.hpp"

int main(int argc, char** argv) { return vnkn_serve::cli::run_main(argc, argv); }
