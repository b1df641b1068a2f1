// The picture decoder on arbitrary bytes, with the limits every picture the
// runtime loads is decoded under.
#include "FuzzCheck.h"
#include "draw/Png.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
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
    return 0;
}
