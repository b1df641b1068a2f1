// SPDX-License-Identifier: MIT
// The battery's history shown by the platform over the application's
// screen, as a phone's own battery page: the graph of a range (a day, a
// week, a month) above a softkey bar that picks the range. The screen owns
// it and gives it the keys and taps while it shows; the application's
// screen stays as it is beneath, told of nothing.
#pragma once

#include "display/ScreenModel.h"
#include "draw/Pixmap.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace osp::rt {

class HistoryOverlay {
public:
    // The graph of the last `seconds`, width x height pixels: asked of the
    // history, which reads its own logs.
    using Picture = std::function<Pixmap(std::int64_t seconds, int width, int height)>;

    // The battery's health over its whole log, each part only when known.
    struct Health {
        std::optional<double> today;     // percent of the design capacity
        std::optional<double> perMonth;  // points a month (negative: wearing)
        std::optional<int> cycles;
    };
    // Asked each time the screen opens; the log may have grown since.
    using HealthOf = std::function<Health()>;

    struct Range {
        const char* key;  // in the screen description: "24h"
        std::int64_t seconds;
    };
    static constexpr int kRanges = 3;
    static const Range kRange[kRanges];

    explicit HistoryOverlay(Picture picture, HealthOf health = {})
        : picture_(std::move(picture)), healthOf_(std::move(health)) {}

    bool available() const { return bool(picture_); }
    bool shown() const { return shown_; }
    const Range& range() const { return kRange[range_]; }
    // A range's name on the softkeys and the title ("24 hours"), translated.
    static const char* name(int index);

    // Opens on the day's range, drawn for a screen of width x height.
    void open(int width, int height);
    void close();
    // Asks again for the picture and the health, on the range it shows.
    void refresh();
    // step ranges on (-1: back), round the ends.
    void move_range(int step);

    // What is known of the health while it shows, and its line
    // ("health 92 % · -0.4 points a month · 311 cycles"), translated; empty
    // when nothing is known.
    const Health& health() const { return health_; }
    const std::string& health_line() const { return healthLine_; }
    static std::string health_line(const Health& h);

    const Pixmap& pixels() const { return pixels_; }
    const ScreenModel& model() const { return model_; }
    const std::vector<std::string>& hint() const { return hint_; }

private:
    void draw();

    Picture picture_;
    HealthOf healthOf_;
    Health health_;
    std::string healthLine_;
    bool shown_ = false;
    int range_ = 0;
    Pixmap pixels_;
    ScreenModel model_;
    std::vector<std::string> hint_;
};

}  // namespace osp::rt
