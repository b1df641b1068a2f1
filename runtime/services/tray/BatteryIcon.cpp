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

Pixmap draw_battery_icon(const BatteryIconKey& key, int size) {
    using namespace icon_colour;
    Pixmap p(size, size, 0);
    const Rect clip = p.bounds();
    const auto px = [size](double f) { return int(std::lround(f * size)); };
    const int t = std::max(1, size / 12);  // outline
    const Rect body{px(0.04), px(0.22), px(0.80), size - 2 * px(0.22)};
    const Rect nub{body.x + body.w, body.y + body.h / 3, std::max(t + 1, px(0.10)), body.h - 2 * (body.h / 3)};
    const int radius = std::max(1, size / 10);
    // A faint light edge keeps the dark outline visible on a dark panel.
    const auto grown = [](const Rect& r) { return Rect{r.x - 1, r.y - 1, r.w + 2, r.h + 2}; };
    fill_round_rect(p, grown(nub), std::max(1, radius / 2) + 1, kHalo, clip);
    fill_round_rect(p, grown(body), radius + 1, kHalo, clip);
    fill_round_rect(p, nub, std::max(1, radius / 2), kOutline, clip);
    fill_round_rect(p, body, radius, kOutline, clip);
    const Rect inside{body.x + t, body.y + t, body.w - 2 * t, body.h - 2 * t};
    fill_rect(p, inside, kInside, clip);
    if (!key.known) return p;
    const int pad = std::max(1, size / 24);
    const Rect well{inside.x + pad, inside.y + pad, inside.w - 2 * pad, inside.h - 2 * pad};
    const std::uint32_t colour = key.warning == 2 ? kCritical : key.warning == 1 ? kLow : kNormal;
    fill_rect(p, Rect{well.x, well.y, well.w * std::clamp(key.step, 0, 10) / 10, well.h}, colour, clip);
    if (key.charging) {
        // A bolt across the body, edged so that it shows on any fill.
        static const PointF shape[] = {{0.58f, 0.0f}, {0.18f, 0.56f}, {0.46f, 0.56f}, {0.38f, 1.0f},
                                       {0.82f, 0.42f}, {0.54f, 0.42f}};
        const float bx = float(body.x) + float(body.w) * 0.25f, bw = float(body.w) * 0.5f;
        const float by = float(body.y) - float(size) * 0.08f, bh = float(body.h) + float(size) * 0.16f;
        const float cx = bx + bw / 2, cy = by + bh / 2;
        const auto bolt = [&](float grow) {
            std::vector<PointF> pts;
            for (const PointF& s : shape) {
                const float x = bx + s.x * bw, y = by + s.y * bh;
                pts.push_back({cx + (x - cx) * grow, cy + (y - cy) * grow});
            }
            return pts;
        };
        fill_polygon(p, bolt(1.0f + 2.2f * float(t) / bh), kOutline, clip);
        fill_polygon(p, bolt(1.0f), kBolt, clip);
    }
    return p;
}

} // namespace osp::rt
