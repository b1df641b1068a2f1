// SPDX-License-Identifier: MIT
// The registry file reader on arbitrary bytes, and the writer on arbitrary
// strings. Whatever reads must write back to text that reads the same; any
// map of 16-bit strings must survive a write and a read.
#include "FuzzCheck.h"
#include "registry/RegistryStore.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

using osp::rt::RegistryStore;
using Values = std::map<std::u16string, std::u16string>;

namespace {

void require_round_trip(const Values& values) {
    const std::string text = RegistryStore::serialise(values);
    Values back;
    FUZZ_REQUIRE(RegistryStore::parse(text, back));
    FUZZ_REQUIRE(back == values);
    FUZZ_REQUIRE(RegistryStore::serialise(back) == text);
}

// The bytes as entries: a length byte and that many little-endian 16-bit
// units for the key, the same for the value, and again until they run out.
Values values_from_units(const std::uint8_t* data, std::size_t size) {
    Values values;
    std::size_t pos = 0;
    auto take = [&] {
        std::u16string s;
        const std::size_t n = pos < size ? data[pos++] : 0;
        for (std::size_t k = 0; k < n && pos + 1 < size; ++k, pos += 2)
            s.push_back(char16_t(data[pos] | (data[pos + 1] << 8)));
        return s;
    };
    while (pos < size) {
        std::u16string key = take();
        values.emplace(std::move(key), take());
    }
    return values;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    Values parsed;
    if (RegistryStore::parse(text, parsed)) require_round_trip(parsed);
    require_round_trip(values_from_units(data, size));
    return 0;
}
