// Damaged and hostile inputs through the two things a file meets on its way: the identification
// that decides whether it enters the list, and the coder that converts a listed .wav item beside
// itself. Each row must get its answer, and whatever the answer, the folder holds the input and at
// most a finished MP3 afterwards.
#include "core/Errors.h"
#include "core/batch/BatchPlan.h"
#include "core/batch/ConversionRun.h"
#include "core/batch/ConvertItem.h"
#include "core/encode/Mp3Encoder.h"
#include "core/identify/Identify.h"
#include "core/io/OutputPath.h"
#include "support/BadInputs.h"
#include "support/ChildProcess.h"
#include "support/Mp3Decode.h"
#include "support/RunLatch.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace tsln::test;
namespace fs = std::filesystem;

namespace {

struct Outcome {
    std::string typeText;
    std::string coderError;           // empty: converted
    std::string warning;              // of a converted file
    std::vector<std::string> entries; // the folder's names afterwards, input included
};

// Identification, then the coder with the output beside the input, as a list item is converted.
Outcome Walk(const fs::path& input) {
    Outcome o;
    o.typeText = IdentifyFile(input.string()).TypeText("Error");
    TMp3Encoder coder;
    coder.InputFiles() = {input.string()};
    coder.OutputFiles() = {OutputPathFor(input.string(), "")};
    try {
        coder.Encode();
        o.warning = coder.FileWarning;
    } catch (const TslnError& e) {
        o.coderError = e.what();
    }
    for (const auto& e : fs::directory_iterator(input.parent_path()))
        o.entries.push_back(e.path().filename().string());
    std::sort(o.entries.begin(), o.entries.end());
    return o;
}

// The same outcome through a child process's report: one field per line, names NUL-separated.
std::string Encode(const Outcome& o) {
    std::string s = o.typeText + '\n' + o.coderError + '\n' + o.warning + '\n';
    for (const auto& e : o.entries)
        s += e + '\0';
    return s;
}
Outcome Decode(const std::string& s) {
    Outcome o;
    const size_t a = s.find('\n');
    const size_t b = s.find('\n', a + 1);
    const size_t c = s.find('\n', b + 1);
    o.typeText = s.substr(0, a);
    o.coderError = s.substr(a + 1, b - a - 1);
    o.warning = s.substr(b + 1, c - b - 1);
    std::istringstream names(s.substr(c + 1));
    for (std::string n; std::getline(names, n, '\0');)
        o.entries.push_back(n);
    return o;
}

std::string WithPath(std::string text, const std::string& path) {
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, path);
    return text;
}

class BadInputPaths : public testing::TestWithParam<BadInput> {};

TEST_P(BadInputPaths, GetTheirAnswerAndLeaveNothingBehind) {
    const BadInput& row = GetParam();
    TempDir dir;
    const fs::path input = dir / (row.place == BadPlace::OddName ? OddFileName() : "in.wav");
    const fs::path output = OutputPathFor(input.string(), "");
    if (row.place == BadPlace::Directory)
        fs::create_directory(input);
    else
        WriteFile(input, row.bytes);

    Outcome o;
    if (row.place == BadPlace::Unreadable) {
        fs::permissions(input, fs::perms::owner_write);
        // The folder must be open to the unprivileged user, the file must not be.
        fs::permissions(dir.path(), fs::perms::all);
        const ChildOutcome child = RunUnprivileged([&] { return Encode(Walk(input)); });
        if (!child.ran) GTEST_SKIP() << child.text;
        ASSERT_FALSE(child.crashed) << child.text;
        o = Decode(child.text);
    } else {
        o = Walk(input);
    }

    EXPECT_EQ(o.typeText, row.typeText);
    EXPECT_EQ(o.coderError, WithPath(row.coderError, input.string()));
    EXPECT_EQ(o.warning, row.warning);
    std::vector<std::string> expected = {input.filename().string()};
    if (row.coderError.empty()) expected.push_back(output.filename().string());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(o.entries, expected) << "only the input and a finished output may be there";

    if (row.coderError.empty() && row.sound) {
        const DecodedAudio d = DecodeMp3(output);
        ASSERT_TRUE(d.ok);
        EXPECT_GE(d.frames(), 900u);
        EXPECT_GT(Peak(d.samples), 0.1) << "the input's sound is in the MP3";
    }
}

INSTANTIATE_TEST_SUITE_P(Rows, BadInputPaths, testing::ValuesIn(BadInputs()),
                         [](const auto& info) { return std::string(info.param.name); });

// An input cut while it is being converted: split across cores or not, the message names the file
// and what went wrong, and nothing is left.
TEST(BadInputMidRun, InputCutShortGivesTheSameMessageSplitOrNot) {
    for (const unsigned cores : {1u, 2u}) {
        SCOPED_TRACE(cores);
        TempDir dir;
        const fs::path wav = dir / "long.wav";
        WriteFile(wav, CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 25)));
        TBatchRequest request;
        request.Items = {{wav.string(), {}}};
        TOptionRecord options;
        options.SplitLong = cores > 1;
        // The cores the item gets, whatever the machine has.
        RunLatch latch(50, [cores](const TPlannedItem& item, const TOptionRecord& o,
                                   const std::function<void(uint16_t)>& progress,
                                   const std::atomic<bool>& cancel, unsigned) {
            return ConvertPlannedItem(item, o, progress, cancel, cores);
        });
        TConversionRun run(PlanBatch(request), options, 1, latch.Encoder());
        run.Start();
        ASSERT_TRUE(latch.WaitHeld(1));
        fs::resize_file(wav, 44100 * 4); // a second of the 25
        latch.Release();
        run.Wait();
        const TRunItem item = run.Items().at(0);
        EXPECT_EQ(item.Result, TRunResult::Failed);
        EXPECT_EQ(item.Reason, "Read Error: " + wav.string() + ": the file ended early");
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir.path()))
            names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"long.wav"});
    }
}

} // namespace
