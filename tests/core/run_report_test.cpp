// The report of a run, read back as JSON and held against what the run did: a success, a skip,
// an error and a cancel in one batch, with the totals.
#include "core/batch/RunReport.h"
#include "support/RunLatch.h"
#include "support/TestFiles.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>

namespace fs = std::filesystem;
using namespace tsln::test;
using nlohmann::json;

namespace {

TEST(RunReport, JsonSaysWhatTheRunDid) {
    TempDir dir;
    WriteFile(dir / "a.wav", CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 0.5)));
    WriteFile(dir / "b.wav", CanonicalWav(2, 44100, 16, ToneS16(440, 44100, 2, 0.5)));
    WriteFile(dir / "c.mp3", {'o', 'l', 'd'});                 // not for this action: skipped
    WriteFile(dir / "d.wav", std::vector<uint8_t>(600, 0xFF)); // no WAV: an error
    TBatchRequest request;
    request.Action = TBatchAction::WavToMp3;
    for (const char* name : {"a.wav", "c.mp3", "d.wav", "b.wav"})
        request.Items.push_back({(dir / name).string(), {}});
    RunLatch latch(50);
    latch.HoldOnly({"b.wav"});
    TConversionRun run(PlanBatch(request), TOptionRecord{}, 1, latch.Encoder());
    run.Start();
    ASSERT_TRUE(latch.WaitHeld(1));
    run.CancelItem(3);
    latch.Release();
    run.Wait();

    const fs::path path = dir / "report.json";
    ASSERT_EQ(WriteReport(path.string(), ReportOf(run)), "");
    const json report = json::parse(ReadText(path));
    const json& items = report.at("items");
    ASSERT_EQ(items.size(), 4u);
    struct Expect {
        const char* input;
        const char* result;
        bool hasReason;
        bool hasOutput;
    } expect[] = {{"a.wav", "success", false, true},
                  {"c.mp3", "skipped", false, false},
                  {"d.wav", "error", true, false},
                  {"b.wav", "cancelled", false, false}};
    for (size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(expect[i].input);
        const json& item = items[i];
        EXPECT_EQ(item.at("input"), (dir / expect[i].input).string());
        EXPECT_EQ(item.at("result"), expect[i].result);
        EXPECT_EQ(!item.at("reason").get<std::string>().empty(), expect[i].hasReason);
        EXPECT_EQ(item.at("input_bytes"), fs::file_size(dir / expect[i].input));
        EXPECT_EQ(item.at("output_bytes").get<uint64_t>() > 0, expect[i].hasOutput);
        EXPECT_GE(item.at("seconds").get<double>(), 0.0);
        // Measured for what was converted (the default measures), nothing for the rest.
        EXPECT_EQ(item.at("loudness_lufs").is_number(), expect[i].hasOutput);
        EXPECT_EQ(item.at("source_trashed"), false);
    }
    EXPECT_EQ(items[0].at("output"), (dir / "a.mp3").string());
    EXPECT_EQ(items[0].at("output_bytes"), fs::file_size(dir / "a.mp3"));
    EXPECT_NEAR(items[0].at("length_seconds").get<double>(), 0.5, 1e-3);
    EXPECT_EQ(items[2].at("reason"), run.Items()[2].Reason);
    EXPECT_FALSE(fs::exists(dir / "b.mp3"));

    const json& totals = report.at("totals");
    EXPECT_EQ(totals.at("items"), 4);
    EXPECT_EQ(totals.at("converted"), 1);
    EXPECT_EQ(totals.at("skipped"), 1);
    EXPECT_EQ(totals.at("failed"), 1);
    EXPECT_EQ(totals.at("cancelled"), 1);
    EXPECT_EQ(totals.at("output_bytes"), fs::file_size(dir / "a.mp3"));
}

// A file converted with a warning is still converted: "converted" counts it as before, and the
// run's totals and the report count it apart too, with the warning as its reason.
TEST(RunReport, AWarningIsCountedApartFromTheConversions) {
    TempDir dir;
    TBatchRequest request;
    for (const char* name : {"plain.wav", "cut.wav"}) {
        WriteFile(dir / name, CanonicalWav(1, 8000, 16, ToneS16(440, 8000, 1, 0.1)));
        request.Items.push_back({(dir / name).string(), {}});
    }
    TConversionRun run(PlanBatch(request), TOptionRecord{}, 1,
                       [](const TPlannedItem& item, const TOptionRecord&,
                          const std::function<void(uint16_t)>&, const std::atomic<bool>&,
                          unsigned) {
                           TRunItem r;
                           r.Result = TRunResult::Success;
                           if (fs::path(item.Source).filename() == "cut.wav")
                               r.Warning = "the file is cut short";
                           return r;
                       });
    run.Start();
    run.Wait();
    EXPECT_EQ(run.Totals().Converted, 2u);
    EXPECT_EQ(run.Totals().Warned, 1u);
    const json report = json::parse(ReportJson(ReportOf(run)));
    EXPECT_EQ(report.at("totals").at("converted"), 2);
    EXPECT_EQ(report.at("totals").at("converted_with_warnings"), 1);
    EXPECT_EQ(report.at("items")[1].at("reason"), "the file is cut short");
}

// A name that is not UTF-8 still gives a report that parses, and a report that cannot be written
// says why and leaves no file.
TEST(RunReport, BrokenNamesAndUnwritablePlaces) {
    TRunReport report;
    TReportItem item;
    item.Input = "/music/caf\xE9.wav";
    item.Result = "error";
    report.Items.push_back(item);
    const json parsed = json::parse(ReportJson(report));
    EXPECT_EQ(parsed.at("items")[0].at("input"), "/music/caf\xEF\xBF\xBD.wav");

    TempDir dir;
    const std::string why = WriteReport((dir / "missing" / "r.json").string(), report);
    EXPECT_NE(why.find("Cannot create file"), std::string::npos) << why;
    EXPECT_FALSE(fs::exists(dir / "missing"));
}

} // namespace
