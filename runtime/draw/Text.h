// SPDX-License-Identifier: MIT
// Text drawing with FreeType and DejaVu Sans (OSP_FONT when it names the
// file, else Debian's path, else fontconfig's match). Glyphs are rendered
// once per size and cached. An OSP_FONT that cannot be used (unreadable, not
// a regular file, or no face FreeType can load) is reported in one line and
// DejaVu Sans used instead; only when that fails too is text unavailable
// (draw_text false).
#pragma once

#include "draw/Pixmap.h"
#include <string_view>

namespace osp::rt {

enum class Align { Left, Center, Right };
enum class Weight { Regular, Bold };

struct TextStyle {
    int pixelSize = 20;  // em height in pixels
    std::uint32_t argb = 0xFF000000u;
    Weight weight = Weight::Regular;
};

// Width in pixels of the text's advance.
int text_width(std::string_view utf8, const TextStyle& style);
// Ascent and descent of the font at the style's size.
int text_ascent(const TextStyle& style);
int text_descent(const TextStyle& style);
// Draws one line of text so that it is vertically centred in box and aligned
// horizontally within it; clipped to box and clip. Returns false when no
// font could be loaded (nothing is drawn then).
bool draw_text(Pixmap& dst, const Rect& box, std::string_view utf8, const TextStyle& style, Align align,
               const Rect& clip);
// True when a font file was found and opened.
bool text_available();
// Frees the glyph cache and FreeType (the runtime calls it as the application
// ends). Text used afterwards loads the font again, OSP_FONT read anew.
void text_shutdown();

}  // namespace osp::rt
