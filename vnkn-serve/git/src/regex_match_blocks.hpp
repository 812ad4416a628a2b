#pragma once
// libgit2's leaking regex tests given one reusable match data block per thread (see the source).

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 8
#endif
#include <pcre2.h>

#include <cstdint>

namespace vnkn_serve::git::regex_match_blocks {

// Finds pcre2's own functions and libgit2's code once; called when libgit2 is initialised.
void prepare();

// What pcre2's match data creation gives the caller at `caller`: the thread's block for a
// one-capture block without a context asked from libgit2's code, else pcre2's own.
pcre2_match_data_8* create_match_data(uint32_t ovecsize, pcre2_general_context_8* context, const void* caller);

// Frees `data` unless it is the thread's block.
void free_match_data(pcre2_match_data_8* data);

}  // namespace vnkn_serve::git::regex_match_blocks
