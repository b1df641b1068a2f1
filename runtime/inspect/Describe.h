// The screen description: one line of JSON naming the current form, each
// form's title, softkeys, last picture, lists, check buttons and the pending
// timers.
#pragma once

#include <string>

namespace osp::rt {

class Host;

std::string describe_screen(const Host& rt, bool running);

} // namespace osp::rt
