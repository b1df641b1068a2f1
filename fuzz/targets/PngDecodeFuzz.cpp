// SPDX-License-Identifier: MIT
// The picture decoder on arbitrary bytes, with the limits every picture the
// runtime loads is decoded under. Each input is decoded as it is and again
// with every chunk CRC made right: a mutation almost always breaks a CRC,
// and without the second pass the decoder would stop there every time.
#include "FuzzCheck.h"
#include "draw/Png.h"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}

// Rewrites the CRC of each whole chunk after the signature; false when
// nothing changed, so the second decode would only repeat the first.
bool fix_crcs(std::vector<std::uint8_t>& bytes) {
    bool changed = false;
    std::size_t pos = 8;
    while (bytes.size() >= pos + 12) {
        const std::uint32_t len = be32(&bytes[pos]);
        if (len > bytes.size() - pos - 12) break;
        std::uint8_t* crcAt = &bytes[pos + 8 + len];
        const std::uint32_t crc = std::uint32_t(crc32(0, &bytes[pos + 4], uInt(len + 4)));
        if (be32(crcAt) != crc) {
            for (int k = 0; k < 4; ++k) crcAt[k] = std::uint8_t(crc >> (24 - 8 * k));
            changed = true;
        }
        pos += 12 + std::size_t(len);
    }
    return changed;
}

void decode_and_check(const std::uint8_t* data, std::size_t size) {
    const osp::rt::PngLimits limits;
    osp::rt::Pixmap out(1, 1);  // a failed decode must leave it empty
    std::string why;
    if (osp::rt::decode_png_memory(data, size, out, &why, limits)) {
        FUZZ_REQUIRE(out.width > 0 && out.height > 0);
        FUZZ_REQUIRE(std::uint32_t(out.width) <= limits.maxWidth && std::uint32_t(out.height) <= limits.maxHeight);
        FUZZ_REQUIRE(std::size_t(out.width) * std::size_t(out.height) <= limits.maxPixels);
        FUZZ_REQUIRE(out.pixels.size() == std::size_t(out.width) * std::size_t(out.height));
    } else {
        FUZZ_REQUIRE(out.width == 0 && out.height == 0 && out.pixels.empty());
        FUZZ_REQUIRE(!why.empty());
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    decode_and_check(data, size);
    std::vector<std::uint8_t> fixed(data, data + size);
    if (fix_crcs(fixed)) decode_and_check(fixed.data(), fixed.size());
    return 0;
}
