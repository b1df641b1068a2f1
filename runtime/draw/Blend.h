// SPDX-License-Identifier: MIT
// Source-over compositing of non-premultiplied 0xAARRGGBB pixels, shared by
// the shape, image and text primitives so that they all round alike.
#pragma once

#include <cstdint>

namespace osp::rt {

// round(v / 255) for v in [0, 255 * 255], without a division.
inline std::uint32_t div255(std::uint32_t v) {
    v += 128;
    return (v + (v >> 8)) >> 8;
}

// Puts the colour of src, with coverage alpha sa (0..255, replacing src's own
// alpha), over dst.
inline std::uint32_t blend_over(std::uint32_t dst, std::uint32_t src, std::uint32_t sa) {
    if (sa >= 255) return src | 0xFF000000u;
    if (sa == 0) return dst;
    const std::uint32_t sr = (src >> 16) & 0xFF, sg = (src >> 8) & 0xFF, sb = src & 0xFF;
    const std::uint32_t dr = (dst >> 16) & 0xFF, dg = (dst >> 8) & 0xFF, db = dst & 0xFF;
    const std::uint32_t da = dst >> 24;
    if (da == 255) {
        // The common case (an opaque screen) needs no division by the result alpha.
        const std::uint32_t inv = 255 - sa;
        return 0xFF000000u | (div255(sr * sa + dr * inv) << 16) | (div255(sg * sa + dg * inv) << 8) |
               div255(sb * sa + db * inv);
    }
    const std::uint32_t dw = div255(da * (255 - sa));  // what is left of dst's weight
    const std::uint32_t oa = sa + dw;                  // never 0: sa > 0 here
    const std::uint32_t half = oa / 2;
    return (oa << 24) | (((sr * sa + dr * dw + half) / oa) << 16) | (((sg * sa + dg * dw + half) / oa) << 8) |
           ((sb * sa + db * dw + half) / oa);
}

// Blends a whole pixel using its own alpha.
inline std::uint32_t blend_pixel(std::uint32_t dst, std::uint32_t src) { return blend_over(dst, src, src >> 24); }

}  // namespace osp::rt
