// The screen description: one line of JSON naming the current form, each
// form's title, softkeys, last picture, lists, check buttons, the pending
// timers and, while one is shown, the system's notice.
#pragma once

#include <string>

namespace osp::rt {

class Host;

std::string describe_screen(const Host& rt, bool running);

} // namespace osp::rt
