// SPDX-License-Identifier: MIT
// Every object a storm test hands to the runtime derives from Live, which
// keeps the set of live objects by address and generation. A callback asks
// alive() before anything else: a delivery to a destroyed object (or to an
// old one's address, reused) shows as a violation instead of passing unseen.
#pragma once

#include <cstdint>
#include <unordered_map>

class Live {
public:
    Live() : generation_(++next_) { live_[this] = generation_; }
    Live(const Live&) = delete;
    Live& operator=(const Live&) = delete;
    virtual ~Live() { live_.erase(this); }

    // Looks the address up before touching the object's own memory.
    bool alive() const {
        const auto it = live_.find(this);
        return it != live_.end() && it->second == generation_;
    }
    std::uint64_t generation() const { return generation_; }

    static std::size_t count() { return live_.size(); }
    // Callbacks that reached an object that was not alive.
    static inline int violations = 0;
    static void note(const Live* object) { violations += object->alive() ? 0 : 1; }

private:
    std::uint64_t generation_;
    static inline std::uint64_t next_ = 0;
    static inline std::unordered_map<const Live*, std::uint64_t> live_;
};
