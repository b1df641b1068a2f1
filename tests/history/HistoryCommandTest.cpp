// SPDX-License-Identifier: MIT
// zelvora --history, --since and --full-at: how they parse (a table), and
// what the command does with logs it finds, lacks or cannot read.
#include "Options.h"
#include "Process.h"
#include "TempDir.h"

#include "draw/Png.h"
#include "services/history/HistoryLog.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

using osp::launcher::HistoryFormat;
using osp::launcher::Options;
using osp::launcher::parse_options;

namespace {

// Each row is parsed into a fresh Options. A row with an error text checks only that parsing fails
// and that the message begins with that text, so its format, file, since and fullAt columns are
// not compared.
TEST(HistoryOptions, ParseOrSayWhy) {
    struct Case {
        std::vector<std::string> args;
        HistoryFormat format;
        std::string file;
        // In seconds whatever unit was typed: 90min is 90 * 60 = 5400 and 2w is 14 * 86400 =
        // 1209600. 0 stands for no --since, which is why 0h has to be refused and not taken as a
        // value.
        std::int64_t since;
        std::optional<int> fullAt;
        std::string error;  // empty: parses
    } cases[] = {
        {{"--history"}, HistoryFormat::Text, "", 0, {}, ""},
        {{"--history=json", "--since=90min"}, HistoryFormat::Json, "", 5400, {}, ""},
        {{"--history=csv", "--since", "2h"}, HistoryFormat::Csv, "", 7200, {}, ""},
        {{"--history=png", "week.png", "--since=7d"}, HistoryFormat::Png, "week.png", 7 * 86400, {}, ""},
        {{"--history=graph", "--since=2w"}, HistoryFormat::Graph, "", 14 * 86400, {}, ""},
        {{"--since=45m"}, HistoryFormat::None, "", 2700, {}, ""},
        {{"--full-at=80"}, HistoryFormat::None, "", 0, 80, ""},
        {{"--history=xml"}, HistoryFormat::None, "", 0, {}, "bad value 'xml' for --history"},
        {{"--history", "json"}, HistoryFormat::None, "", 0, {}, "unexpected argument 'json'"},
        {{"--history=png"}, HistoryFormat::None, "", 0, {}, "--history=png needs the picture's FILE after it"},
        {{"--history=png", "--since=2h"}, HistoryFormat::None, "", 0, {}, "--history=png needs the picture's FILE"},
        {{"--since=2"}, HistoryFormat::None, "", 0, {}, "bad value '2' for --since"},
        {{"--since=0h"}, HistoryFormat::None, "", 0, {}, "bad value '0h' for --since"},
        {{"--since=3y"}, HistoryFormat::None, "", 0, {}, "bad value '3y' for --since"},
        {{"--since=h"}, HistoryFormat::None, "", 0, {}, "bad value 'h' for --since"},
        {{"--full-at=0"}, HistoryFormat::None, "", 0, {}, "bad value '0' for --full-at (expected a level from 1"},
        {{"--full-at=101"}, HistoryFormat::None, "", 0, {}, "bad value '101' for --full-at"},
    };
    for (const Case& c : cases) {
        Options o;
        std::string error;
        const bool ok = parse_options(c.args, false, o, error);
        // Names the row in a failure by its first two arguments at most.
        const std::string what = c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : "");
        if (!c.error.empty()) {
            EXPECT_FALSE(ok) << what;
            // With position 0, rfind can match only at the very start, so this is a prefix test;
            // the rest of the message may change without breaking the row.
            EXPECT_EQ(error.rfind(c.error, 0), 0u) << what << ": " << error;
            continue;
        }
        // Stops the whole table at the first row that should parse and does not, since the fields
        // of o would mean nothing then.
        ASSERT_TRUE(ok) << what << ": " << error;
        EXPECT_EQ(o.history, c.format) << what;
        EXPECT_EQ(o.historyFile, c.file) << what;
        EXPECT_EQ(o.sinceSeconds, c.since) << what;
        EXPECT_EQ(o.fullAt, c.fullAt) << what;
    }
    Options o;
    std::string error;
    // The same parser with its flag set to true takes the application's path first and treats
    // --history as an option it has never heard of.
    EXPECT_FALSE(parse_options({"app.so", "--history"}, true, o, error)) << "osp-run keeps no history";
    EXPECT_EQ(error, "unknown option --history (see --help)");
}

class HistoryCommand : public ::testing::Test {
protected:
    // The command runs as a process of its own and finds its logs through this variable, so it has
    // to be set before run_process; it keeps the tests away from the user's own history.
    void SetUp() override { setenv("XDG_STATE_HOME", state.path().c_str(), 1); }
    void TearDown() override { unsetenv("XDG_STATE_HOME"); }
    std::string dir() const { return state.file("zelvora"); }
    // An hour of samples up to now.
    void write_hour() {
        // The writer is gone when this function returns, so its lock is free and its lines are in
        // the file before a test starts the command.
        auto w = osp::rt::history::HistoryWriter::open(dir(), "zelvora", nullptr);
        // The real clock, because the command is another process that reckons --since from its own
        // present: the samples run from an hour ago (i = 0) to now (i = 6).
        const std::int64_t now = std::time(nullptr);
        for (int i = 0; i <= 6; ++i) {
            osp::rt::history::Sample s;
            s.time = now - 3600 + i * 600;
            s.level = 80 - i;
            s.state = osp::rt::power::PowerState::Discharging;
            // The figures agree with each other: 500000 is 1 % of full, so the level falls a point
            // each ten minutes (40000000 is 80 %, 39500000 is 79 %), and six such steps make the
            // 3000000 an hour given as the rate.
            s.now = 40000000 - i * 500000;
            s.full = 50000000;
            s.rate = 3000000;
            w->append("BAT0", s);
        }
    }
    osp::test::TempDir state{"osp-history-cmd"};
};

TEST_F(HistoryCommand, WithoutALogSaysWhereItLooked) {
    // Nothing has been written, so even the zelvora folder is absent; that is a failure (1) with
    // one line on standard error, not an empty listing.
    ProcessResult r = run_process({ZELVORA_EXE, "--history"});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zelvora: no battery history in " + dir() +
                         " (it is written while Zelvora runs on the machine's battery)\n");
    EXPECT_EQ(r.out, "");
}

TEST_F(HistoryCommand, OptionsThatDoNotBelongAreRefused) {
    // Code 2 marks a wrong command line, as against 1 for a history that could not be read or
    // written. --since by itself passes parse_options in the table above, so its refusal here
    // comes from a check after parsing.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--history", "--display=window"}, {"--history", "--status"}, {"--since=2h"}}) {
        std::vector<std::string> argv{ZELVORA_EXE};
        argv.insert(argv.end(), args.begin(), args.end());
        ProcessResult r = run_process(argv);
        EXPECT_EQ(r.exitCode, 2) << args[0] << " " << (args.size() > 1 ? args[1] : "");
        EXPECT_EQ(r.errLines(), 1) << r.err;
    }
}

TEST_F(HistoryCommand, DrawsThePictureAndTheTerminalGraph) {
    write_hour();
    const std::string png = state.file("day.png");
    ProcessResult r = run_process({ZELVORA_EXE, "--history=png", png, "--since=2h"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    osp::rt::Pixmap p;
    std::string why;
    ASSERT_TRUE(osp::rt::decode_png_file(png, p, &why)) << why;
    // The size of the picture when the command line names none.
    EXPECT_EQ(p.width, 960);
    EXPECT_EQ(p.height, 540);

    r = run_process({ZELVORA_EXE, "--history=graph"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Without --since the graph covers the last 24 hours. The bytes are an em dash in UTF-8, and
    // those looked for below are the upper half block the cells are drawn with.
    EXPECT_EQ(r.out.rfind("BAT0 \xE2\x80\x94 last 24 hours", 0), 0u) << r.out;
    EXPECT_NE(r.out.find("\xE2\x96\x80"), std::string::npos);

    // A missing folder is not created for the picture; the message has to name the path, and the
    // system's reason after it is left unchecked.
    r = run_process({ZELVORA_EXE, "--history=png", state.file("no/such/folder.png")});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err.rfind("zelvora: cannot write " + state.file("no/such/folder.png"), 0), 0u) << r.err;
}

TEST_F(HistoryCommand, AnUnreadableLogIsReportedAndTheOthersPrinted) {
    write_hour();
    state.write("zelvora/BAT1.history", "not a history\n");
    ProcessResult r = run_process({ZELVORA_EXE, "--history=json"});
    // One bad log makes the exit code 1 even though BAT0 is still printed in full.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "zelvora: cannot read the battery history " + dir() +
                         "/BAT1.history: not a battery history (no header line)\n");
    // Only the beginning is compared, as the times that follow come from the real clock.
    EXPECT_EQ(r.out.rfind("{\"battery\": \"BAT0\", \"skipped\": 0, \"samples\": [{\"time\": ", 0), 0u) << r.out;
    // Moving a broken log aside is left to a writer's append; the command only reads.
    EXPECT_EQ(state.read("zelvora/BAT1.history"), "not a history\n") << "reading never changes a log";
}

}  // namespace
