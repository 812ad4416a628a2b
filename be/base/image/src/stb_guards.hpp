#pragma once
// Checks of image files made before stb reads them, for the faults of stb 2.27 that outside files
// can reach: it builds each JPEG Huffman table from the 16 code counts of a DHT segment without
// checking that they name at most 256 codes (more write past the table), it decodes a scan with a
// Huffman table no DHT segment defined (reading memory it never set; such a JPEG is refused here
// although libjpeg-turbo decodes its pixels), it reads the numbers
// of a PNM header into an int without a bound (a long one overflows), and its loop over a
// run-length coded HDR scanline never ends on a run of no pixels.

#include <optional>
#include <string_view>

namespace base::image {

// Why stb must not read `bytes` ("Huffman table holds more than 256 codes", "scan decodes with an
// undefined Huffman table", "PNM header number out of range", "HDR scanline run of no pixels");
// none when it may.
std::optional<std::string_view> stb_refusal(std::string_view bytes);

}  // namespace base::image
