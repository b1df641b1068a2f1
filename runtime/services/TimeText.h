// Minutes as the tooltip and the warnings write them: "2 h 05 min", "45 min".
#pragma once

#include <string>

namespace osp::rt {

std::string time_text(int minutes);

} // namespace osp::rt
