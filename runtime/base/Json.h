// SPDX-License-Identifier: MIT
// A JSON writer for the screen description: one line, fields in the order
// they are written, strings escaped as JSON requires.
#pragma once

#include <osp/Base.h>

#include <cstdio>
#include <string>

namespace osp::rt {

class Json {
public:
    Json& raw(const char* s) {
        out += s;
        return *this;
    }
    Json& num(long long v) {
        out += std::to_string(v);
        return *this;
    }
    Json& boolean(bool b) {
        out += b ? "true" : "false";
        return *this;
    }
    Json& str(const std::string& s) {
        out += '"';
        for (unsigned char c : s) {
            switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += char(c);
                }
            }
        }
        out += '"';
        return *this;
    }
    Json& str16(const std::u16string& s) { return str(Osp::Base::String::FromUnits(s).ToUtf8()); }
    Json& key(const char* k, bool first = false) {
        if (!first) out += ", ";
        str(k);
        out += ": ";
        return *this;
    }
    // An element of an array: a separator before all but the first.
    Json& element() {
        if (elements_++) out += ", ";
        return *this;
    }
    template <class R>
    Json& rect(const R& r) {
        out += '[';
        num(r.x).raw(", ").num(r.y).raw(", ").num(r.w).raw(", ").num(r.h);
        out += ']';
        return *this;
    }
    std::string out;

private:
    int elements_ = 0;
};

}  // namespace osp::rt
