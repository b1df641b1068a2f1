/*
 * Writes a count of minutes as text, taking negatives as 0: 59 gives "59 min", 60 gives "1 h 00
 * min".
 */
#include "services/TimeText.h"

#include <cstdio>

namespace osp::rt {

std::string time_text(int minutes) {
    if (minutes < 0) minutes = 0;
    char text[32];
    if (minutes < 60) std::snprintf(text, sizeof text, "%d min", minutes);
    else std::snprintf(text, sizeof text, "%d h %02d min", minutes / 60, minutes % 60);
    return text;
}

} // namespace osp::rt
