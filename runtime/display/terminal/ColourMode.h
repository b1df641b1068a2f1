// SPDX-License-Identifier: MIT
// How much colour the terminal shows, and the SGR codes for a pixel colour.
#pragma once

#include <cstdint>
#include <string>

namespace osp::rt::term {

enum class ColourMode {
    None,        // plain text: TERM=dumb, NO_COLOR, or no TERM at all
    Basic,       // the 16 ANSI colours
    Palette256,  // xterm's 256-colour palette
    TrueColour,  // 24-bit
};

// From the values of TERM, COLORTERM and NO_COLOR (null when unset).
ColourMode colour_mode_from(const char* term, const char* colorterm, const char* noColor);
ColourMode colour_mode_from_env();

// The SGR sequence that sets the foreground (or background) nearest to the
// colour of argb that the mode can show; empty for None.
std::string colour_sgr(ColourMode mode, std::uint32_t argb, bool background);

}  // namespace osp::rt::term
