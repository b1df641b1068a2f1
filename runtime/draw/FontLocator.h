// Finds the font files for text drawing: OSP_FONT when it names a readable
// file, else Debian's DejaVu Sans files when both are readable, else
// fontconfig's match for DejaVu Sans, else Debian's DejaVu path.
#pragma once

#include "draw/Text.h"
#include <string>

namespace osp::rt {

struct FontFiles {
    std::string regular;
    std::string bold;  // the same file as regular when OSP_FONT chose it
};

// Never fails: the last resort is the Debian path, which the caller opens
// and reports if it is missing.
FontFiles locate_fonts();

} // namespace osp::rt
