// SPDX-License-Identifier: MIT
#include "SoakRun.h"
#include "HeadlessDevice.h"

#include "Zelvora.h"
#include "registry/RegistryStore.h"

#include <osp/Base.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <malloc.h>
#include <unistd.h>

namespace {

// Must equal the period of the application's own refresh timer, since check() compares the time
// left on it to the millisecond.
constexpr int kPeriodMs = 5000;
// Each name serves as button text, as picture folder and as the value saved in the registry. The
// random pick in settings_and_save() counts on there being four.
const char* const kSchemes[] = {"Red", "Blue", "Green", "Violet"};

// 275 minutes, from a level of 55, gives "04hr 35min". Levels out of range are formatted too: -95
// makes -475 minutes and "-7hr -55min", as division and remainder both keep the sign.
std::string duration_text(int minutes) {
    char text[64];
    std::snprintf(text, sizeof text, "%02dhr %02dmin", minutes / 60, minutes % 60);
    return text;
}

}  // namespace

SoakRun::SoakRun(SoakOptions options) : options_(std::move(options)), rng_(options_.seed) {}

// The session ends before its folder is removed. The error code overload keeps a failed removal
// from throwing out of a destructor.
SoakRun::~SoakRun() {
    if (session_) session_->finish();
    session_.reset();
    if (ownDataDir_) {
        std::error_code ec;
        std::filesystem::remove_all(options_.dataDir, ec);
    }
}

// Freed memory is handed back first, so that the figure shows what is still held. The second
// number in statm is the resident size in pages; with 4096-byte pages, 2500 pages make 10000 KiB.
// If it cannot be read the result is 0.
long SoakRun::resident_kib() {
    ::malloc_trim(0);
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

SoakReport SoakRun::run() {
    const auto begin = std::chrono::steady_clock::now();
    if (options_.dataDir.empty()) {
        std::string pattern = (std::filesystem::temp_directory_path() / "zelvora-soak-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) {
            fail("cannot make a data folder from " + pattern);
            return report_;
        }
        options_.dataDir = pattern;
        // Set only once the folder has been made here, so a folder given by the caller is not
        // deleted.
        ownDataDir_ = true;
    }
    // The device starts with the model's own level and charger state, so the two agree from the
    // first refresh on.
    osp::rt::DeviceConfig cfg = osp::test::headless_device(options_.dataDir, options_.resDir, level_, charging_);
    std::string why;
    session_ = osp::rt::Session::start(std::move(cfg), Zelvora::CreateInstance, nullptr, &why);
    if (!session_) {
        fail("Zelvora did not start: " + why);
        return report_;
    }
    refresh(0);  // the first one, as the status screen is first shown
    // Has to come before the first check, which returns at once while ok is false.
    report_.ok = true;
    check("after the start");
    for (stepIndex_ = 1; report_.ok && stepIndex_ <= options_.steps; ++stepIndex_) {
        step();
        report_.steps = stepIndex_;
        // Taken once, after this exact step; a run that fails earlier leaves it at 0.
        if (stepIndex_ == options_.warmupSteps) report_.rssWarmKiB = resident_kib();
    }
    report_.rssEndKiB = resident_kib();
    report_.virtualMs = session_->now_ms();
    report_.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
    return report_;
}

// Out of 100 steps about 55 are ticks, 33 charger changes and 12 saves.
void SoakRun::step() {
    const int pick = std::uniform_int_distribution<int>(0, 99)(rng_);
    if (pick < 55) {
        tick();
        check("after a tick");
    } else if (pick < 88) {
        charger_at_random_moment();
        check("after a charger change");
    } else {
        settings_and_save();
        check("after a save");
    }
}

void SoakRun::maybe_change_level() {
    if (std::uniform_int_distribution<int>(0, 99)(rng_) >= 35) return;
    // Mostly real levels; now and then 0 or one no battery reports.
    const int pick = std::uniform_int_distribution<int>(0, 99)(rng_);
    // The last ten picks are the odd ones: 90 to 94 give level 0, and 95 to 99 give either 196 to
    // 200 or -95 to -99.
    if (pick < 90)
        level_ = std::uniform_int_distribution<int>(1, 100)(rng_);
    else if (pick < 95)
        level_ = 0;
    else
        level_ = std::uniform_int_distribution<int>(0, 1)(rng_) ? 101 + pick : -pick;
    session_->set_battery_level(level_);
}

void SoakRun::tick() {
    maybe_change_level();
    // Stops exactly on the next tick, so that one refresh runs and it sees the level just set.
    advance(nextTick_ - session_->now_ms());
}

void SoakRun::charger_at_random_moment() {
    maybe_change_level();
    // The upper bound stays one millisecond short of the tick, so the charger changes before it.
    // advance() leaves nextTick_ later than now, which keeps the range from being empty.
    advance(std::uniform_int_distribution<std::int64_t>(0, nextTick_ - session_->now_ms() - 1)(rng_));
    charging_ = !charging_;
    session_->set_charger(charging_);
    // Lets the session handle the charger change without moving the clock; the model then
    // refreshes at that same moment.
    session_->advance(0);
    ++report_.chargerChanges;
    refresh(session_->now_ms());
}

void SoakRun::settings_and_save() {
    session_->press_softkey(0);
    const nlohmann::json screen = nlohmann::json::parse(session_->describe());
    if (screen["current"] != "SettingsForm") {
        fail("Settings did not open the settings screen");
        return;
    }
    // The status form keeps refreshing behind the settings screen.
    maybe_change_level();
    // Up to two periods, so zero, one or two ticks can fall while the settings are open.
    advance(std::uniform_int_distribution<std::int64_t>(0, 2 * kPeriodMs)(rng_));

    const std::string pickName = kSchemes[std::uniform_int_distribution<int>(0, 3)(rng_)];
    const nlohmann::json settings = form(screen, "SettingsForm");
    bool tapped = false;
    for (const auto& button : settings["buttons"]) {
        if (button["text"] != pickName) continue;
        const auto& b = button["bounds"];
        const auto& c = settings["client"];
        // Button bounds are x, y, width and height within the client area, so this taps the
        // middle: client x 10, button x 20 and width 100 give 80.
        session_->tap(c[0].get<int>() + b[0].get<int>() + b[2].get<int>() / 2,
                      c[1].get<int>() + b[1].get<int>() + b[3].get<int>() / 2);
        tapped = true;
    }
    if (!tapped) {
        fail("no button " + pickName + " on the settings screen");
        return;
    }
    // The same softkey that opened the settings now saves them, and the status screen refreshes at
    // once on its return.
    session_->press_softkey(0);
    scheme_ = pickName;
    ++report_.saves;
    refresh(session_->now_ms());

    // Opened anew on the data folder, so the value comes from what was stored and not from the
    // session's memory.
    osp::rt::RegistryStore stored(options_.dataDir);
    std::u16string value;
    if (!stored.get(u"GetColour", value) || Osp::Base::String::FromUnits(value).ToUtf8() != scheme_)
        fail("the registry does not hold the saved scheme " + scheme_);
}

// Replays in the model each tick the session is about to run. From 3000 with the next tick at
// 5000, advancing 9000 refreshes at 5000 and 10000 and leaves the next one at 15000.
void SoakRun::advance(std::int64_t ms) {
    const std::int64_t until = session_->now_ms() + ms;
    while (nextTick_ <= until) {
        ++report_.ticks;
        refresh(nextTick_);  // with the battery as it is now
    }
    session_->advance(ms);
}

void SoakRun::refresh(std::int64_t at) {
    // Levels round up to the next ten: 41 and 50 give 50, 1 gives 10. A level outside 1 to 100
    // keeps the previous code, so the charging picture stays if the charger is pulled at such a
    // level. 11 cannot be mistaken for a rounded level.
    if (charging_)
        statusCode_ = 11;
    else if (level_ >= 1 && level_ <= 100)
        statusCode_ = (level_ + 9) / 10 * 10;
    shownLevel_ = level_;
    // Every refresh arms the timer again from the moment it runs.
    nextTick_ = at + kPeriodMs;
    ++report_.refreshes;
}

// At 60, Green gives /Res/60.png and Red gives /Res/Red/60%.png; while charging the scheme makes
// no difference.
std::string SoakRun::expected_picture() const {
    if (statusCode_ == 11) return "/Res/charging.png";
    if (scheme_ == "Green") return "/Res/" + std::to_string(statusCode_) + ".png";
    return "/Res/" + scheme_ + "/" + std::to_string(statusCode_) + "%.png";
}

nlohmann::json SoakRun::form(const nlohmann::json& screen, const std::string& name) const {
    for (const auto& f : screen["forms"]) {
        if (f["name"] == name) return f;
    }
    return nlohmann::json::object();
}

bool SoakRun::check(const char* when) {
    if (!report_.ok) return false;
    const nlohmann::json screen = nlohmann::json::parse(session_->describe());
    if (screen["current"] != "Zelvora") return fail(std::string("the status screen is not current ") + when);
    const nlohmann::json status = form(screen, "Zelvora");
    const nlohmann::json& lists = status["lists"];
    if (!lists.is_array() || lists.size() != 1)
        return fail(std::to_string(lists.size()) + " lists on the status form " + when);
    const nlohmann::json& items = lists[0]["items"];
    if (items.size() != 6) return fail(std::to_string(items.size()) + " rows in the estimates list " + when);
    const std::string talk = items[0]["texts"][1].get<std::string>();
    if (talk != duration_text(5 * shownLevel_))
        return fail("talk time " + talk + " " + when + ", the level was " + std::to_string(shownLevel_));
    const std::string picture = status["picture"].is_string() ? status["picture"].get<std::string>() : "null";
    if (picture != expected_picture())
        return fail("picture " + picture + " " + when + ", expected " + expected_picture());
    const nlohmann::json timers = screen["timers"];
    // Exactly one timer may be pending, with just the time the model has left. A refresh that
    // armed a new timer without dropping the old one would show up here.
    const nlohmann::json expectedTimers = nlohmann::json::array({nextTick_ - session_->now_ms()});
    if (timers != expectedTimers)
        return fail("pending timers " + timers.dump() + " " + when + ", expected " + expectedTimers.dump());
    return true;
}

// Keeps the first failure, as later ones may only follow from it. It returns false so that check()
// can return its result directly.
bool SoakRun::fail(const std::string& what) {
    if (report_.failure.empty())
        report_.failure =
            "step " + std::to_string(stepIndex_) + " (seed " + std::to_string(options_.seed) + "): " + what;
    report_.ok = false;
    return false;
}
