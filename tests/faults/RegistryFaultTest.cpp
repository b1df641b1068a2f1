// SPDX-License-Identifier: MIT
// A full disk (ENOSPC) or a failing one (EIO) at each file operation of a
// save: the old file stays whole, the save says so in one line and returns
// the error, and the next save works. failio.so injects the fault into a
// helper process.
#include "SaveContents.h"
#include "Scratch.h"
#include "Spawn.h"
#include "registry/RegistryStore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <link.h>
#include <set>
#include <sstream>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#define FAULTS_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define FAULTS_ASAN 1
#endif
#endif

namespace {

using faults::Values;

// Under ASan the sanitizer runtime has to come first among the preloaded
// libraries; failio.so then sits behind its interceptors and still sees
// every call they pass on.
std::string preload_list() {
    std::string list;
#ifdef FAULTS_ASAN
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* name = info->dlpi_name;
            if (name && std::strstr(name, "libasan.so")) *static_cast<std::string*>(data) = name;
            return 0;
        },
        &list);
    if (list.empty()) return "";
    list += ":";
#endif
    return list + FAILIO_PATH;
}

int line_count(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

struct Outcome {
    int first = -1, reached = 0, second = -1;
};

bool parse_outcome(const std::string& out, Outcome& o) {
    std::istringstream in(out);
    return static_cast<bool>(in >> o.first >> o.reached >> o.second);
}

}  // namespace

TEST(RegistryFault, EachFileOperationFailingLeavesTheOldFileAndOneMessage) {
    const std::string preload = preload_list();
    if (preload.empty())
        GTEST_SKIP() << "ASan build, but its runtime library was not found to preload before failio.so";

    const char* kinds[] = {"open", "write", "fsync", "fdatasync", "close", "rename"};
    const int errnos[] = {ENOSPC, EIO};
    // The kinds a save must use and report; fdatasync is wrapped but unused.
    std::set<std::string> keptOldAndFailed;
    for (const char* kind : kinds) {
        for (const int err : errnos) {
            for (int nth = 1;; ++nth) {
                SCOPED_TRACE(std::string(kind) + " #" + std::to_string(nth) + " fails with " + std::strerror(err));
                ASSERT_LT(nth, 50) << "the fault never stops being reached";
                Scratch dir;
                {
                    osp::rt::RegistryStore before(dir.path());
                    for (const auto& [key, value] : faults::old_content()) before.add(key, value);
                    ASSERT_EQ(before.save(), 0);
                }
                const SpawnResult run =
                    spawn_and_wait({HELPER_PATH, dir.path()}, {{"LD_PRELOAD", preload},
                                                               {"FAILIO_CALL", kind},
                                                               {"FAILIO_NTH", std::to_string(nth)},
                                                               {"FAILIO_ERRNO", std::to_string(err)}});
                ASSERT_TRUE(run.exited_ok()) << "status " << run.status << "\n" << run.out << run.err;
                Outcome o;
                ASSERT_TRUE(parse_outcome(run.out, o)) << run.out << run.err;
                if (!o.reached) {
                    EXPECT_EQ(o.first, 0);
                    break;  // past the last call of this kind in a save
                }

                // The second save ran without the fault and must have worked.
                Values now;
                EXPECT_EQ(o.second, 0);
                EXPECT_TRUE(dir.registry(now));
                EXPECT_EQ(now, faults::newer_content());
                EXPECT_TRUE(dir.temporaries().empty());

                if (o.first == 0) {
                    // Only a descriptor that carried no data may fail to close unnoticed.
                    EXPECT_STREQ(kind, "close");
                    EXPECT_EQ(line_count(run.err), 0) << run.err;
                    continue;
                }
                EXPECT_EQ(o.first, err);
                EXPECT_EQ(line_count(run.err), 1) << run.err;
                EXPECT_NE(run.err.find(std::strerror(err)), std::string::npos) << run.err;
                EXPECT_NE(run.err.find("registry"), std::string::npos) << run.err;

                // Rerun to the failure alone, to see what it left behind.
                Scratch again;
                {
                    osp::rt::RegistryStore before(again.path());
                    for (const auto& [key, value] : faults::old_content()) before.add(key, value);
                    ASSERT_EQ(before.save(), 0);
                }
                const SpawnResult stopped =
                    spawn_and_wait({HELPER_PATH, again.path()}, {{"LD_PRELOAD", preload},
                                                                 {"FAILIO_CALL", kind},
                                                                 {"FAILIO_NTH", std::to_string(nth)},
                                                                 {"FAILIO_ERRNO", std::to_string(err)},
                                                                 {"SAVE_HELPER_ONCE", "1"}});
                ASSERT_TRUE(stopped.exited_ok()) << stopped.out << stopped.err;
                Values left;
                ASSERT_TRUE(again.registry(left)) << "the file does not read whole";
                EXPECT_TRUE(again.temporaries().empty());
                if (left == faults::old_content()) {
                    keptOldAndFailed.insert(kind);
                } else {
                    // Failing after the rename (syncing the folder) leaves the new file.
                    EXPECT_EQ(left, faults::new_content());
                    EXPECT_TRUE(std::strcmp(kind, "open") == 0 || std::strcmp(kind, "fsync") == 0) << kind;
                }
            }
        }
    }
    EXPECT_EQ(keptOldAndFailed, (std::set<std::string>{"open", "write", "fsync", "close", "rename"}));
}

// The rename lasts only once its folder is flushed: the trace must show the
// temporary file flushed, then renamed over registry.ini, then the folder
// that holds the result flushed, in that order. A registry.ini that is a
// symbolic link is renamed over, and flushed in, its target's folder.
TEST(RegistryFault, TheFolderIsFlushedAfterTheRename) {
    const std::string preload = preload_list();
    if (preload.empty())
        GTEST_SKIP() << "ASan build, but its runtime library was not found to preload before failio.so";

    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "registry.ini is a link" : "registry.ini is a file");
        Scratch dir, other, traces;
        const std::string folder = std::filesystem::canonical(linked ? other.path() : dir.path()).string();
        if (linked) {
            ASSERT_EQ(::symlink((other.path() + "/kept.ini").c_str(), dir.file("registry.ini").c_str()), 0);
        }
        const std::string target = folder + (linked ? "/kept.ini" : "/registry.ini");
        const std::string trace = traces.file("trace");
        const SpawnResult run = spawn_and_wait(
            {HELPER_PATH, dir.path()}, {{"LD_PRELOAD", preload}, {"FAILIO_TRACE", trace}, {"SAVE_HELPER_ONCE", "1"}});
        ASSERT_TRUE(run.exited_ok()) << run.out << run.err;
        Outcome o;
        ASSERT_TRUE(parse_outcome(run.out, o)) << run.out << run.err;
        EXPECT_EQ(o.first, 0) << run.err;

        std::ifstream in(trace);
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        std::string all;
        for (const std::string& line : lines) all += line + "\n";
        auto find = [&](auto match, std::size_t from) {
            for (std::size_t i = from; i < lines.size(); ++i)
                if (match(lines[i])) return i;
            return lines.size();
        };
        // Paths in the trace as the kernel or the save named them; compared resolved.
        auto canonical = [](const std::string& p) { return std::filesystem::weakly_canonical(p).string(); };
        std::string temp;
        const std::size_t rename = find(
            [&](const std::string& l) {
                std::istringstream words(l);
                std::string kind, from, to;
                if (!(words >> kind >> from >> to) || kind != "rename" || canonical(to) != target) return false;
                temp = canonical(from);
                return true;
            },
            0);
        ASSERT_LT(rename, lines.size()) << all;
        EXPECT_LT(find([&](const std::string& l) { return l == "fsync file " + temp; }, 0), rename) << all;
        EXPECT_LT(find([&](const std::string& l) { return l == "fsync dir " + folder; }, rename + 1), lines.size())
            << all;
        Values now;
        ASSERT_TRUE(dir.registry(now));
        EXPECT_EQ(now, faults::new_content());
    }
}
