// stb's image decoders compiled into the image fuzzer, from the same header the system library is
// built from, so that the fuzzer sees their coverage (the system library carries none).
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>
