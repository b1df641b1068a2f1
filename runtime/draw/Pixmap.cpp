// SPDX-License-Identifier: MIT
#include "draw/Pixmap.h"

#include "draw/Blend.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

namespace osp::rt {

// Draws on 32-bit ARGB pixels in memory: fills, picture copies and antialiased shapes. The drawing
// primitives first cut their box down to the clip and the destination with intersect, then walk
// what is left row by row through raw pointers; that cut alone keeps the writes inside the pixel
// buffer. Copies go by whole rows when the size matches and otherwise through area averaging or
// bilinear sampling, which both gather translucent samples in Accum. Shapes turn distance or
// sample counts into a share of the colour's alpha and blend with that. Nothing is kept between
// calls.
Rect Rect::intersect(const Rect& o) const {
    // 64-bit edges: callers pass boxes far off screen when scrolling.
    const long long x0 = std::max<long long>(x, o.x), y0 = std::max<long long>(y, o.y);
    const long long x1 = std::min<long long>((long long)x + w, (long long)o.x + o.w);
    const long long y1 = std::min<long long>((long long)y + h, (long long)o.y + o.h);
    // Boxes that merely touch count as disjoint: x 0, w 10 against x 10, w 5 gives x0 == x1 == 10,
    // hence a zero size for which empty() holds.
    if (x1 <= x0 || y1 <= y0) return {int(x0), int(y0), 0, 0};
    return {int(x0), int(y0), int(x1 - x0), int(y1 - y0)};
}

namespace {

// Nothing is checked here: x and y must already lie inside the pixmap. Passing x = 0 gives a row
// start that callers then index by absolute column. Widening y first keeps the product out of int.
std::uint32_t* row_at(Pixmap& p, int x, int y) { return p.pixels.data() + std::size_t(y) * p.width + x; }
const std::uint32_t* row_at(const Pixmap& p, int x, int y) { return p.pixels.data() + std::size_t(y) * p.width + x; }

// a is the alpha to blend with, given apart from argb. n must not be negative, since it is
// converted to an unsigned size; callers return on an empty area first.
void blend_span(std::uint32_t* d, int n, std::uint32_t argb, std::uint32_t a) {
    if (a >= 255) {
        // A colour of four equal bytes (white, the usual background) is a
        // memset, which fills far faster than a loop over words.
        if (argb == (argb & 0xFFu) * 0x01010101u)
            std::memset(d, int(argb & 0xFFu), std::size_t(n) * sizeof *d);
        else
            std::fill(d, d + n, argb);
        return;
    }
    for (int i = 0; i < n; ++i) d[i] = blend_over(d[i], argb, a);
}

// Length of the run of pixels from s[i] whose alpha is `alpha` (0 or 255),
// tested eight at a time: pictures are mostly long opaque and clear runs.
int alpha_run(const std::uint32_t* s, int i, int n, std::uint32_t alpha) {
    int j = i;
    if (alpha == 255) {
        // The AND of eight words has 255 on top only if all eight alphas are 255. The j + 8 <= n
        // test keeps the reads inside the row, and the single-step loop below finishes a run that
        // ends within a block.
        while (j + 8 <= n &&
               (s[j] & s[j + 1] & s[j + 2] & s[j + 3] & s[j + 4] & s[j + 5] & s[j + 6] & s[j + 7]) >> 24 == 255)
            j += 8;
    } else {
        // Here OR takes the place of AND: its top byte is 0 only if all eight alphas are 0.
        while (j + 8 <= n &&
               (s[j] | s[j + 1] | s[j + 2] | s[j + 3] | s[j + 4] | s[j + 5] | s[j + 6] | s[j + 7]) >> 24 == 0)
            j += 8;
    }
    while (j < n && s[j] >> 24 == alpha) ++j;
    return j - i;
}

// 1:1 copy of one row: opaque runs are copied, clear runs skipped, the rest blended.
void blit_row(std::uint32_t* d, const std::uint32_t* s, int n) {
    // Each turn moves i on by at least one, because alpha_run is asked for the alpha that s[i]
    // itself has. The rows must not overlap, as opaque runs go through memcpy.
    int i = 0;
    while (i < n) {
        const std::uint32_t a = s[i] >> 24;
        if (a == 255) {
            const int run = alpha_run(s, i, n, 255);
            std::memcpy(d + i, s + i, std::size_t(run) * sizeof *d);
            i += run;
        } else if (a == 0) {
            i += alpha_run(s, i, n, 0);
        } else {
            d[i] = blend_pixel(d[i], s[i]);
            ++i;
        }
    }
}

// Premultiplied accumulator: colours are weighted by alpha so that transparent
// neighbours do not bleed their (meaningless) colour into the result.
struct Accum {
    // The sums need 64 bits: in blit_area one whole source pixel weighs 256 * 256, and 65536 * 255
    // * 255 nearly fills 32 bits by itself.
    std::uint64_t a = 0, r = 0, g = 0, b = 0;
    void add(std::uint32_t p, std::uint64_t w) {
        const std::uint64_t wa = w * (p >> 24);
        a += wa;
        r += wa * ((p >> 16) & 0xFF);
        g += wa * ((p >> 8) & 0xFF);
        b += wa * (p & 0xFF);
    }
    // total is the sum of the weights (alpha 255 everywhere gives a == 255 * total).
    std::uint32_t result(std::uint64_t total) const {
        // With no alpha gathered there is no colour to recover, and the divisions by a below would
        // be by zero.
        if (a == 0) return 0;
        // Alpha is averaged over all the weight, but colours are divided by a, which undoes their
        // alpha weighting. Opaque red and a clear pixel at weight 32768 each give a = 8355840, so
        // alpha is 128 while red stays 255: 0x80FF0000. The added halves round to nearest.
        const std::uint64_t alpha = (a + total / 2) / total;
        const std::uint64_t h = a / 2;
        return std::uint32_t(alpha << 24 | ((r + h) / a) << 16 | ((g + h) / a) << 8 | ((b + h) / a));
    }
};

// Walks num(i) / den for num(i) = a + i * b without a division per step.
struct Stepper {
    // q and r hold the current quotient and remainder. As dr < den, one step carries at most once.
    // With a = 5, b = 7, den = 4 it starts at q 1, r 1, and next() gives q 3, r 0, which is 12 /
    // 4. This relies on a and b not being negative.
    long long q, r, dq, dr, den;
    Stepper(long long a, long long b, long long d) : q(a / d), r(a % d), dq(b / d), dr(b % d), den(d) {}
    void next() {
        q += dq, r += dr;
        if (r >= den) ++q, r -= den;
    }
};

// Bilinear sampling for enlarging and mild shrinking. Source positions are in
// 16.16 fixed point, pixel centres mapped onto pixel centres.
void blit_bilinear(Pixmap& dst, const Rect& dr, const Pixmap& src, const Rect& area) {
    const long long sw = src.width, sh = src.height;
    for (int y = area.y; y < area.y + area.h; ++y) {
        const long long dy = y - dr.y;
        // Maps the centre of the destination row into the source, then takes off half a source
        // pixel. For 2 rows drawn as 4, row 1 gives 49152 - 32768 = 16384, a quarter of the way
        // from source row 0 to row 1. Row 0 gives -16384, which the clamp turns into 0, so the
        // edge row is repeated.
        long long v = ((2 * dy + 1) * sh * 65536) / (2LL * dr.h) - 32768;
        v = std::clamp<long long>(v, 0, (sh - 1) * 65536);
        // On the last source row the clamp leaves a fraction of 0, so y1 falling back to y0
        // changes no result and only prevents a read past the end.
        const int y0 = int(v >> 16), y1 = std::min<int>(y0 + 1, int(sh - 1));
        const std::uint64_t fy = (v >> 8) & 0xFF;
        const std::uint32_t* r0 = row_at(src, 0, y0);
        const std::uint32_t* r1 = row_at(src, 0, y1);
        std::uint32_t* d = row_at(dst, 0, y);
        // The same mapping as for v, stepped across the row. It starts from the offset of area.x
        // within dr, so a clipped drawing samples the same positions as a whole one.
        Stepper step((2LL * (area.x - dr.x) + 1) * sw * 65536, 2 * sw * 65536, 2LL * dr.w);
        // step.next() belongs in the loop header, because the opaque path leaves the body early
        // with continue.
        for (int x = area.x; x < area.x + area.w; ++x, step.next()) {
            const long long u = std::clamp<long long>(step.q - 32768, 0, (sw - 1) * 65536);
            const int x0 = int(u >> 16), x1 = std::min<int>(x0 + 1, int(sw - 1));
            const std::uint64_t fx = (u >> 8) & 0xFF;
            const std::uint32_t p00 = r0[x0], p01 = r0[x1], p10 = r1[x0], p11 = r1[x1];
            const std::uint64_t w00 = (256 - fx) * (256 - fy), w01 = fx * (256 - fy), w10 = (256 - fx) * fy,
                                w11 = fx * fy;
            if ((p00 & p01 & p10 & p11) >> 24 == 255) {
                // All opaque: no alpha weighting, and the weights sum to 65536.
                const auto mix = [&](int shift) {
                    return std::uint32_t((w00 * ((p00 >> shift) & 0xFF) + w01 * ((p01 >> shift) & 0xFF) +
                                          w10 * ((p10 >> shift) & 0xFF) + w11 * ((p11 >> shift) & 0xFF) + 32768) >>
                                         16);
                };
                d[x] = 0xFF000000u | mix(16) << 16 | mix(8) << 8 | mix(0);
                continue;
            }
            Accum acc;
            acc.add(p00, w00);
            acc.add(p01, w01);
            acc.add(p10, w10);
            acc.add(p11, w11);
            d[x] = blend_pixel(d[x], acc.result(65536));
        }
    }
}

// Area averaging for strong shrinking, where bilinear would skip source
// pixels. Footprints are in 24.8 fixed point; partial pixels weigh their overlap.
void blit_area(Pixmap& dst, const Rect& dr, const Pixmap& src, const Rect& area) {
    const long long sw = src.width, sh = src.height;
    for (int y = area.y; y < area.y + area.h; ++y) {
        const long long dy = y - dr.y;
        // Each footprint ends where the next begins, so no source row is lost or counted twice.
        // For 5 rows shrunk to 2, the footprints are 0 to 640 and 640 to 1280; source row 2, from
        // 512 to 768, gives 128 to each.
        const long long v0 = dy * sh * 256 / dr.h, v1 = (dy + 1) * sh * 256 / dr.h;
        std::uint32_t* d = row_at(dst, 0, y);
        for (int x = area.x; x < area.x + area.w; ++x) {
            const long long dx = x - dr.x;
            const long long u0 = dx * sw * 256 / dr.w, u1 = (dx + 1) * sw * 256 / dr.w;
            Accum acc;
            std::uint64_t total = 0;
            for (long long sy = v0 >> 8; sy < sh && sy * 256 < v1; ++sy) {
                const std::uint64_t wy = std::min(v1, (sy + 1) * 256) - std::max(v0, sy * 256);
                const std::uint32_t* s = row_at(src, 0, int(sy));
                for (long long sx = u0 >> 8; sx < sw && sx * 256 < u1; ++sx) {
                    // The weight is the overlap's area, up to 65536 for a source pixel wholly
                    // inside the footprint.
                    const std::uint64_t w = wy * (std::min(u1, (sx + 1) * 256) - std::max(u0, sx * 256));
                    acc.add(s[sx], w);
                    total += w;
                }
            }
            if (total != 0) d[x] = blend_pixel(d[x], acc.result(total));
        }
    }
}

// Callers pass raw distances, so cov may lie well outside 0 to 1 and is cut off here before the
// conversion to unsigned.
std::uint32_t with_coverage(std::uint32_t a, float cov) {
    if (cov <= 0.f) return 0;
    if (cov >= 1.f) return a;
    return div255(a * std::uint32_t(cov * 255.f + 0.5f));
}

}  // namespace

void fill_rect(Pixmap& dst, const Rect& r, std::uint32_t argb, const Rect& clip) {
    const std::uint32_t a = argb >> 24;
    const Rect area = r.intersect(clip).intersect(dst.bounds());
    // Returning here also guarantees blend_span a positive length.
    if (area.empty() || a == 0) return;
    for (int y = area.y; y < area.y + area.h; ++y) blend_span(row_at(dst, area.x, y), area.w, argb, a);
}

void blit_scaled(Pixmap& dst, const Rect& dstRect, const Pixmap& src, const Rect& clip) {
    // The scalers divide by the destination size and clamp to the last source pixel, so neither
    // size may be zero.
    if (src.width <= 0 || src.height <= 0 || dstRect.empty()) return;
    const Rect area = dstRect.intersect(clip).intersect(dst.bounds());
    if (area.empty()) return;
    // Compares the whole destination box, not the clipped area, so a partly hidden 1:1 picture
    // still takes the row copy.
    if (dstRect.w == src.width && dstRect.h == src.height) {
        // The columns cut off on the left: a box at x -5 on an area starting at 0 begins with
        // source column 5.
        const int sx = area.x - dstRect.x;
        for (int y = area.y; y < area.y + area.h; ++y)
            blit_row(row_at(dst, area.x, y), row_at(src, sx, y - dstRect.y), area.w);
        return;
    }
    // One axis shrinking to half or less is enough to choose averaging: a width of 100 drawn at 50
    // qualifies, at 51 it does not.
    if (src.width >= 2 * dstRect.w || src.height >= 2 * dstRect.h)
        blit_area(dst, dstRect, src, area);
    else
        blit_bilinear(dst, dstRect, src, area);
}

// Widens one row of palette indices, eight at a time. Runs of one index, the
// bulk of a flat picture, become plain fills.
void widen_indices(std::uint32_t* row, const std::uint8_t* indices, std::size_t w, const std::uint32_t palette[256]) {
    std::size_t i = 0;
    for (; i + 8 <= w; i += 8) {
        std::uint64_t eight;
        // Copied rather than read through a cast pointer, since indices may start at any address.
        std::memcpy(&eight, indices + i, 8);
        const std::uint64_t first = eight & 0xFF;
        // The multiplication repeats one byte eight times (3 becomes 0x0303030303030303), so
        // equality means eight equal indices in either byte order.
        if (eight == first * 0x0101010101010101ull) {
            std::fill_n(row + i, 8, palette[first]);
            continue;
        }
        for (int k = 0; k < 8; ++k) {
            // The first index in memory is the lowest byte on little-endian machines and the
            // highest on big-endian ones; the shift keeps the pixels in order on both.
            const int shift = std::endian::native == std::endian::little ? 8 * k : 56 - 8 * k;
            row[i + k] = palette[(eight >> shift) & 0xFF];
        }
    }
    for (; i < w; ++i) row[i] = palette[indices[i]];
}

void blit_indexed(Pixmap& dst, int x, int y, const std::uint8_t* indices, int width, int height,
                  const std::uint32_t palette[256], const Rect& clip) {
    const Rect area = Rect{x, y, width, height}.intersect(clip).intersect(dst.bounds());
    if (area.empty()) return;
    // One row of ARGB at a time, so no picture-sized buffer is ever made.
    std::vector<std::uint32_t> row(std::size_t(area.w));
    for (int yy = area.y; yy < area.y + area.h; ++yy) {
        // Rows are width bytes apart however much is clipped; the offset skips the rows and
        // columns cut off at the top and left.
        widen_indices(row.data(), indices + std::size_t(yy - y) * width + (area.x - x), row.size(), palette);
        blit_row(row_at(dst, area.x, yy), row.data(), area.w);
    }
}

void fill_round_rect(Pixmap& dst, const Rect& r, int radius, std::uint32_t argb, const Rect& clip) {
    // Half the shorter side at most, so that opposite corner centres never cross: a 10 by 6 box
    // gets a radius of at most 3.
    radius = std::clamp(radius, 0, std::min(r.w, r.h) / 2);
    if (radius == 0) {
        fill_rect(dst, r, argb, clip);
        return;
    }
    const std::uint32_t a = argb >> 24;
    const Rect area = r.intersect(clip).intersect(dst.bounds());
    if (area.empty() || a == 0) return;
    const float rad = float(radius);
    // Corner circle centres, in edge coordinates (pixel centres sit at +0.5).
    const int left = r.x + radius, right = r.x + r.w - radius;
    const int top = r.y + radius, bottom = r.y + r.h - radius;
    for (int y = area.y; y < area.y + area.h; ++y) {
        std::uint32_t* d = row_at(dst, 0, y);
        const float py = float(y) + 0.5f;
        // The row's distance beyond the corner centres; it stays 0 in the straight middle band,
        // which is filled as a whole span.
        float dy = 0.f;
        if (y < top)
            dy = float(top) - py;
        else if (y >= bottom)
            dy = py - float(bottom);
        if (dy == 0.f) {
            blend_span(d + area.x, area.w, argb, a);
            continue;
        }
        for (int x = area.x; x < area.x + area.w; ++x) {
            const float px = float(x) + 0.5f;
            float dx = 0.f;
            if (x < left)
                dx = float(left) - px;
            else if (x >= right)
                dx = px - float(right);
            // Coverage falls from 1 to 0 over one pixel centred on the arc. With radius 4, a pixel
            // at dx 3.5, dy 1.5 lies about 3.81 from the centre and gets about 0.69. Columns
            // between the corners have dx 0 and are fully covered.
            const float cov = dx == 0.f ? 1.f : rad + 0.5f - std::sqrt(dx * dx + dy * dy);
            d[x] = blend_over(d[x], argb, with_coverage(a, cov));
        }
    }
}

void fill_circle(Pixmap& dst, int cx, int cy, int radius, std::uint32_t argb, const Rect& clip) {
    const std::uint32_t a = argb >> 24;
    if (radius <= 0 || a == 0) return;
    radius = std::min(radius, 1 << 20);  // keeps the box's size within int
    const Rect box{cx - radius, cy - radius, 2 * radius, 2 * radius};
    const Rect area = box.intersect(clip).intersect(dst.bounds());
    const float rad = float(radius);
    for (int y = area.y; y < area.y + area.h; ++y) {
        std::uint32_t* d = row_at(dst, 0, y);
        // The centre lies on a pixel edge, not in the middle of a pixel: cx 10 with radius 3 spans
        // columns 7 to 12 evenly.
        const float dy = float(y) + 0.5f - float(cy);
        for (int x = area.x; x < area.x + area.w; ++x) {
            const float dx = float(x) + 0.5f - float(cx);
            const float cov = rad + 0.5f - std::sqrt(dx * dx + dy * dy);
            d[x] = blend_over(d[x], argb, with_coverage(a, cov));
        }
    }
}

void fill_polygon(Pixmap& dst, const std::vector<PointF>& points, std::uint32_t argb, const Rect& clip) {
    const std::uint32_t a = argb >> 24;
    if (points.size() < 3 || a == 0) return;
    float minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const PointF& p : points) {
        minX = std::min(minX, p.x), maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y), maxY = std::max(maxY, p.y);
    }
    // Rounded outwards, so pixels the shape covers only in part are still visited.
    const Rect box{int(std::floor(minX)), int(std::floor(minY)), int(std::ceil(maxX)) - int(std::floor(minX)),
                   int(std::ceil(maxY)) - int(std::floor(minY))};
    const Rect area = box.intersect(clip).intersect(dst.bounds());
    constexpr int kSamples = 4;
    // Samples hit per pixel of the current row, from 0 to 16; cleared for each row.
    std::vector<int> cover(std::size_t(std::max(area.w, 0)));
    std::vector<float> xs;
    for (int y = area.y; y < area.y + area.h; ++y) {
        std::fill(cover.begin(), cover.end(), 0);
        for (int sy = 0; sy < kSamples; ++sy) {
            const float py = float(y) + (float(sy) + 0.5f) / kSamples;
            xs.clear();
            for (std::size_t i = 0; i < points.size(); ++i) {
                const PointF& p = points[i];
                // The wrap to point 0 closes the outline, so callers need not repeat the first
                // point.
                const PointF& q = points[(i + 1) % points.size()];
                // Keeps an edge only if its ends lie on different sides of the sample line. Level
                // edges drop out, so the division below is never by zero, and a corner shared by
                // two edges is not counted twice where the outline passes through it. A closed
                // outline thus gives an even number of crossings.
                if ((p.y <= py) == (q.y <= py)) continue;
                xs.push_back(p.x + (py - p.y) * (q.x - p.x) / (q.y - p.y));
            }
            std::sort(xs.begin(), xs.end());
            // Sorted crossings taken in pairs bound the inside, so a region the outline encloses
            // twice stays empty.
            for (std::size_t i = 0; i + 1 < xs.size(); i += 2)
                for (int x = area.x; x < area.x + area.w; ++x)
                    for (int sx = 0; sx < kSamples; ++sx) {
                        const float px = float(x) + (float(sx) + 0.5f) / kSamples;
                        // Open on the right, so a sample on the border of two touching spans
                        // counts once.
                        if (px >= xs[i] && px < xs[i + 1]) ++cover[std::size_t(x - area.x)];
                    }
        }
        std::uint32_t* d = row_at(dst, 0, y);
        for (int x = area.x; x < area.x + area.w; ++x) {
            const int c = cover[std::size_t(x - area.x)];
            // All 16 samples keep the colour's full alpha; 8 of them scale it by 127 / 255, as the
            // integer division rounds down.
            if (c) d[x] = blend_over(d[x], argb, div255(a * std::uint32_t(c * 255 / (kSamples * kSamples))));
        }
    }
}

}  // namespace osp::rt
