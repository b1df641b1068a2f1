// SPDX-License-Identifier: MIT
#include "screen/HistoryOverlay.h"

#include "base/Translate.h"
#include "controls/Layout.h"
#include "draw/Text.h"

namespace osp::rt {

// Indexed by range_, in the same order as the cases of name(); a range added here needs its name
// there too.
const HistoryOverlay::Range HistoryOverlay::kRange[kRanges] = {{"24h", 86400}, {"7d", 7 * 86400}, {"30d", 30 * 86400}};

const char* HistoryOverlay::name(int index) {
    switch (index) {
    case 0: return tr("24 hours");
    case 1: return tr("7 days");
    default: return tr("30 days");
    }
}

namespace {

constexpr std::uint32_t kBar = 0xFF2B313Au;
constexpr std::uint32_t kBarText = 0xFFFFFFFFu;
constexpr std::uint32_t kBarDivider = 0xFF5A6270u;
constexpr std::uint32_t kHealthBackground = 0xFFF1F3F5u;
constexpr std::uint32_t kHealthText = 0xFF2B313Au;

}  // namespace

// Unknown parts drop out together with their separator, a UTF-8 middle dot: with only today and
// cycles known, the line holds one dot between the two.
std::string HistoryOverlay::health_line(const Health& h) {
    std::vector<std::string> parts;
    if (h.today) parts.push_back(format_text(tr("health %.0f %%"), *h.today));
    if (h.perMonth) parts.push_back(format_text(tr("%+.1f points a month"), *h.perMonth));
    if (h.cycles) parts.push_back(format_text(tr("%d cycles"), *h.cycles));
    std::string line;
    for (const std::string& p : parts) line += (line.empty() ? "" : " \xC2\xB7 ") + p;
    return line;
}

// The pixmap must have its size before draw() runs, because the whole layout is worked out from
// its bounds.
void HistoryOverlay::open(int width, int height) {
    shown_ = true;
    range_ = 0;
    health_ = healthOf_ ? healthOf_() : Health{};
    healthLine_ = health_line(health_);
    pixels_ = Pixmap(width, height, 0xFFFFFFFFu);
    draw();
}

// Keeps the range and the pixmap's size, so the picture is renewed under the same choice; does
// nothing while closed, when there is no pixmap to draw into.
void HistoryOverlay::refresh() {
    if (!shown_) return;
    health_ = healthOf_ ? healthOf_() : Health{};
    healthLine_ = health_line(health_);
    draw();
}

void HistoryOverlay::close() {
    shown_ = false;
    // Nothing of it is kept while it does not show.
    pixels_ = Pixmap();
    model_ = ScreenModel();
    health_ = {};
    healthLine_.clear();
}

void HistoryOverlay::move_range(int step) {
    // Stepping back from the first range gives (-1 + 3) % 3 = 2, the last one.
    range_ = ((range_ + step) % kRanges + kRanges) % kRanges;
    draw();
}

void HistoryOverlay::draw() {
    const Rect all = pixels_.bounds();
    // The bar's height as on a form, at the bottom of whatever size it is drawn.
    const int barH = std::min(layout::kSoftkeyBarHeight, all.h / 4);
    // The health's line, when anything of it is known, between the graph and the bar.
    const TextStyle healthStyle{std::max(11, barH * 20 / 78), kHealthText, Weight::Regular};
    // Two text heights for the strip: a bar of 78 pixels gives text of 20 and a strip of 40.
    // Without a health line it is 0 and the graph takes the room.
    const int healthH = healthLine_.empty() ? 0 : healthStyle.pixelSize * 2;
    const Rect graph{0, 0, all.w, all.h - barH - healthH};
    // Calling an empty std::function throws, so open() is only for an overlay whose available() is
    // true.
    const Pixmap p = picture_(range().seconds, graph.w, graph.h);
    blit_scaled(pixels_, graph, p, all);
    if (healthH) {
        const Rect strip{0, graph.h, all.w, healthH};
        fill_rect(pixels_, strip, kHealthBackground, all);
        draw_text(pixels_, strip, healthLine_, healthStyle, Align::Center, all);
    }

    // Softkeys: the range before and the range after this one.
    model_ = ScreenModel();
    model_.hasForm = true;
    model_.hasTitle = true;
    model_.title = std::string(tr("Battery history")) + ": " + name(range_);
    // A front end that shows text as text has the title alone for it.
    if (!healthLine_.empty()) model_.title += " \xC2\xB7 " + healthLine_;
    model_.client = graph;
    model_.pictures.push_back(graph);
    const Rect bar{0, all.h - barH, all.w, barH};
    fill_rect(pixels_, bar, kBar, all);
    fill_rect(pixels_, {all.w / 2, bar.y + barH / 5, 1, barH * 3 / 5}, kBarDivider, all);
    const TextStyle style{std::max(12, barH * 26 / 78), kBarText, Weight::Regular};
    // Left is the range before, right the one after, with the same wrap as move_range(): on 24
    // hours they read 30 days and 7 days. The areas set here are also what Screen::history_tap()
    // tests a tap against.
    for (int i = 0; i < 2; ++i) {
        const int other = ((range_ + (i == 0 ? -1 : 1)) % kRanges + kRanges) % kRanges;
        ScreenModel::Softkey& s = model_.softkeys[i];
        s.present = true;
        s.text = name(other);
        s.area = {i == 0 ? 0 : all.w / 2, bar.y, all.w / 2, barH};
        draw_text(pixels_, s.area, s.text, style, Align::Center, all);
    }
    // Built last, as it repeats the softkey texts set just above.
    hint_ = {"F1 " + model_.softkeys[0].text, "F2 " + model_.softkeys[1].text, tr("Tab: next range"),
             tr("Esc or H: back")};
}

}  // namespace osp::rt
