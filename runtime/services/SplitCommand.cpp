// SPDX-License-Identifier: MIT
#include "services/Services.h"

#include "base/Translate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace osp::rt {

// The quoting of the POSIX shell's word splitting, and nothing else: no
// variables, globs, redirections or operators, since no shell runs.
std::vector<std::string> split_command(const std::string& text, std::string* error) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;  // '' makes an empty word, as in a shell
    auto fail = [&](const char* why) {
        if (error) *error = why;
        return std::vector<std::string>{};
    };
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(std::move(word));
            word.clear();
            inWord = false;
        } else if (c == '\\') {
            if (++i == text.size()) return fail("a backslash at the end escapes nothing");
            if (text[i] != '\n') {  // backslash-newline joins lines
                word += text[i];
                inWord = true;
            }
        } else if (c == '\'') {
            const std::size_t close = text.find('\'', i + 1);
            if (close == std::string::npos) return fail("a single quote is not closed");
            word.append(text, i + 1, close - i - 1);
            i = close;
            inWord = true;
        } else if (c == '"') {
            for (++i;; ++i) {
                if (i == text.size()) return fail("a double quote is not closed");
                if (text[i] == '"') break;
                // Inside double quotes a backslash escapes only these.
                if (text[i] == '\\' && i + 1 < text.size() && std::strchr("$`\"\\\n", text[i + 1])) {
                    if (text[++i] != '\n') word += text[i];
                } else {
                    word += text[i];
                }
            }
            inWord = true;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord) words.push_back(std::move(word));
    if (error) error->clear();
    return words;
}

std::string command_not_runnable(const std::string& program) {
    auto runnable = [](const std::string& path) {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? ENOENT : errno;
        if (S_ISDIR(st.st_mode)) return EISDIR;
        return ::access(path.c_str(), X_OK) == 0 ? 0 : errno;
    };
    if (program.empty()) return tr("the program's name is empty");
    // A name with a slash is a path; a plain name is looked up in PATH, as
    // posix_spawnp will (with its default when PATH is unset).
    if (program.find('/') != std::string::npos) {
        const int err = runnable(program);
        return err == 0 ? std::string() : program + ": " + std::strerror(err);
    }
    const char* path = std::getenv("PATH");
    const std::string dirs = path ? path : "/bin:/usr/bin";
    int found = ENOENT;
    for (std::size_t start = 0;;) {
        const std::size_t colon = dirs.find(':', start);
        std::string dir = dirs.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
        if (dir.empty()) dir = ".";
        const int err = runnable(dir + "/" + program);
        if (err == 0) return {};
        if (err != ENOENT) found = err;  // there, but not to be run
        if (colon == std::string::npos) break;
        start = colon + 1;
    }
    return found == ENOENT ? format_text(tr("%s: not found in PATH"), program.c_str())
                           : program + ": " + std::strerror(found);
}

}  // namespace osp::rt
