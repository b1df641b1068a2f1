// SPDX-License-Identifier: MIT
#include "services/tray/BatteryIcon.h"

#include <algorithm>
#include <cmath>

namespace osp::rt {

BatteryIconKey battery_icon_key(const power::PowerSummary& s, int low, int critical) {
    BatteryIconKey k;
    if (!s.present) return k;
    k.known = true;
    const int level = std::clamp(s.level, 0, 100);
    // 1..10 % shows one tenth, as the application's own pictures do.
    k.step = (level + 9) / 10;
    k.charging = s.charging;
    if (!s.charging) k.warning = critical > 0 && level <= critical ? 2 : low > 0 && level <= low ? 1 : 0;
    return k;
}

namespace {

// Pixel centres inside the polygon (even-odd), given in the icon's pixels:
// a crisp shape, since antialiasing turns a 2 px stroke into a smudge.
std::vector<bool> polygon_mask(const std::vector<PointF>& pts, int size) {
    std::vector<bool> mask(std::size_t(size) * size, false);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x) {
            const float px = float(x) + 0.5f, py = float(y) + 0.5f;
            bool in = false;
            for (std::size_t i = 0, j = pts.size() - 1; i < pts.size(); j = i++)
                if ((pts[i].y > py) != (pts[j].y > py) &&
                    px < (pts[j].x - pts[i].x) * (py - pts[i].y) / (pts[j].y - pts[i].y) + pts[i].x)
                    in = !in;
            mask[std::size_t(y) * size + x] = in;
        }
    return mask;
}

// The mask grown by one pixel in the eight directions.
std::vector<bool> grown(const std::vector<bool>& mask, int size) {
    std::vector<bool> out(mask.size(), false);
    for (int y = 0; y < size; ++y)
        for (int x = 0; x < size; ++x)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    const int sx = x + dx, sy = y + dy;
                    if (sx >= 0 && sy >= 0 && sx < size && sy < size && mask[std::size_t(sy) * size + sx])
                        out[std::size_t(y) * size + x] = true;
                }
    return out;
}

void paint(Pixmap& p, const std::vector<bool>& mask, std::uint32_t argb) {
    for (std::size_t i = 0; i < mask.size(); ++i)
        if (mask[i]) p.pixels[i] = argb;
}

}  // namespace

Pixmap draw_battery_icon(const BatteryIconKey& key, int size) {
    using namespace icon_colour;
    Pixmap p(size, size, 0);
    const Rect clip = p.bounds();
    // Whole pixels throughout, laid out for each size: a 16 px icon has a
    // 1 px outline and no gap inside it, a 48 px one 3 px and a margin.
    const int t = std::max(1, size / 16);
    const int nubW = std::max(2, size / 8);
    const int bodyH = std::max(6, int(std::lround(size * 0.62)));
    const Rect body{1, (size - bodyH) / 2, size - 3 - nubW, bodyH};
    const Rect nub{body.x + body.w, body.y + bodyH / 4 + t / 2, nubW, bodyH - 2 * (bodyH / 4 + t / 2)};
    const int radius = std::max(1, size / 12);
    const bool critical = key.known && key.warning == 2;
    // A light rim outside the dark outline: one of the two shows on any panel.
    const auto rim = [](const Rect& r) { return Rect{r.x - 1, r.y - 1, r.w + 2, r.h + 2}; };
    fill_round_rect(p, rim(nub), radius, kRim, clip);
    fill_round_rect(p, rim(body), radius + 1, kRim, clip);
    const std::uint32_t edge = critical ? kCritical : kOutline;
    fill_rect(p, nub, edge, clip);
    fill_round_rect(p, body, radius, edge, clip);
    const Rect inside{body.x + t, body.y + t, body.w - 2 * t, body.h - 2 * t};
    fill_rect(p, inside, kInside, clip);
    if (!key.known) return p;
    const int pad = size / 24;
    const Rect well{inside.x + pad, inside.y + pad, inside.w - 2 * pad, inside.h - 2 * pad};
    const std::uint32_t colour = critical ? kCritical : key.warning == 1 ? kLow : kNormal;
    const int step = std::clamp(key.step, 0, 10);
    // Any charge at all shows as a bar at least two pixels wide.
    const int filled = step == 0 ? 0 : std::max(std::min(2, well.w), well.w * step / 10);
    fill_rect(p, Rect{well.x, well.y, filled, well.h}, colour, clip);
    if (critical && !key.charging) {
        // An exclamation mark in the empty part, as wide as the bar.
        const int mw = std::max(2, size / 10), dot = mw;
        const int mx = well.x + filled + (well.w - filled - mw + 1) / 2;
        const int gap = std::max(1, well.h / 8);
        fill_rect(p, Rect{mx, well.y + gap, mw, well.h - 2 * gap - dot - gap}, kCritical, clip);
        fill_rect(p, Rect{mx, well.y + well.h - gap - dot, mw, dot}, kCritical, clip);
    }
    if (key.charging) {
        // A bolt over the body, past its top and bottom, edged dark so that
        // it reads on the fill and on the light inside alike; its strokes are
        // at least two pixels wide at 16 px.
        static const PointF shape[] = {{0.70f, 0.0f}, {0.08f, 0.60f}, {0.46f, 0.60f},
                                       {0.30f, 1.0f}, {0.92f, 0.40f}, {0.54f, 0.40f}};
        const float bw = float(std::max(7, int(std::lround(body.w * 0.5))));
        const float bh = float(std::min(size - 2, body.h + 2 * std::max(2, size / 10)));
        const float bx = float(body.x) + (float(body.w) - bw) / 2, by = (float(size) - bh) / 2;
        std::vector<PointF> pts;
        for (const PointF& s : shape) pts.push_back({bx + s.x * bw, by + s.y * bh});
        const std::vector<bool> bolt = polygon_mask(pts, size);
        std::vector<bool> edged = grown(bolt, size);
        for (int i = 1; i < t; ++i) edged = grown(edged, size);
        paint(p, edged, kOutline);
        paint(p, bolt, kBolt);
    }
    return p;
}

}  // namespace osp::rt
