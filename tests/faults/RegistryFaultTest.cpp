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
#include <link.h>
#include <set>
#include <sstream>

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
std::string preload_list()
{
    std::string list;
#ifdef FAULTS_ASAN
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            const char* name = info->dlpi_name;
            if (name && std::strstr(name, "libasan.so"))
                *static_cast<std::string*>(data) = name;
            return 0;
        },
        &list);
    if (list.empty())
        return "";
    list += ":";
#endif
    return list + FAILIO_PATH;
}

int line_count(const std::string& text) { return static_cast<int>(std::count(text.begin(), text.end(), '\n')); }

struct Outcome {
    int first = -1, reached = 0, second = -1;
};

bool parse_outcome(const std::string& out, Outcome& o)
{
    std::istringstream in(out);
    return static_cast<bool>(in >> o.first >> o.reached >> o.second);
}

} // namespace

TEST(RegistryFault, EachFileOperationFailingLeavesTheOldFileAndOneMessage)
{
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
                    for (const auto& [key, value] : faults::old_content())
                        before.add(key, value);
                    ASSERT_EQ(before.save(), 0);
                }
                const SpawnResult run = spawn_and_wait(
                    {HELPER_PATH, dir.path()},
                    {{"LD_PRELOAD", preload}, {"FAILIO_CALL", kind}, {"FAILIO_NTH", std::to_string(nth)},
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
                    for (const auto& [key, value] : faults::old_content())
                        before.add(key, value);
                    ASSERT_EQ(before.save(), 0);
                }
                const SpawnResult stopped = spawn_and_wait(
                    {HELPER_PATH, again.path()},
                    {{"LD_PRELOAD", preload}, {"FAILIO_CALL", kind}, {"FAILIO_NTH", std::to_string(nth)},
                     {"FAILIO_ERRNO", std::to_string(err)}, {"SAVE_HELPER_ONCE", "1"}});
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
