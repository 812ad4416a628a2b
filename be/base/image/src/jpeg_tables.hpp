#pragma once
// A check of JPEG files made before stb reads them: stb 2.27 builds each Huffman table from the
// 16 code counts of a DHT segment without checking that they name at most 256 codes, and more
// write past the table. The check reads the segments as stb's decoder meets them, header and
// scans alike.

#include <string_view>

namespace base::image {

// Whether `bytes` start as a JPEG file (the SOI marker).
bool is_jpeg(std::string_view bytes);

// False when a Huffman table of the JPEG file names more than 256 codes.
bool jpeg_huffman_tables_fit(std::string_view bytes);

}  // namespace base::image
