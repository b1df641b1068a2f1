// SPDX-License-Identifier: MIT
// The runtime's own texts (the tray menu, notifications, the hint line,
// "simulated", notices, the launcher's messages) in the user's language,
// through gettext's catalogue "osp". The application's texts are its own
// and never pass through here.
#pragma once

#include <string>

namespace osp::rt {

// The translation of english, or english itself.
const char* tr(const char* english) __attribute__((format_arg(1)));

// printf into a string, for translated texts with numbers in them.
std::string format_text(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Takes the language from the environment (LANGUAGE, LC_ALL, LC_MESSAGES,
// LANG) and the catalogues from dir (dir/LANG/LC_MESSAGES/osp.mo), as
// UTF-8. Only the messages' category is set: numbers keep their '.' in
// options, scripts, JSON and status lines whatever the language.
void use_translations(const std::string& dir);

}  // namespace osp::rt
