#include "app/page_events.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "app/page_progress.h"
#include "support/recording_app.h"
#include "support/recording_log.h"

namespace velmor::app {
namespace {

using Clock = ByteProgress::Clock;
using std::chrono::milliseconds;
using std::chrono::nanoseconds;

constexpr std::uint64_t kMiB = 1024 * 1024;

TEST(ProgressPayloadJson, MembersInByteOrderAndSpeedOptional) {
    EXPECT_EQ(to_json(ProgressPayload{4194304, 12, "3.1 MB/s", 33554432}).dump(),
              R"({"downloaded":4194304,"pct":12,"speed":"3.1 MB/s","total":33554432})");
    EXPECT_EQ(to_json(files_done(3)).dump(), R"({"downloaded":3,"pct":100,"total":3})");
}

TEST(StagePayloadJson, OnlyTheStageInRawUtf8) {
    EXPECT_EQ(to_json(StagePayload{"extraindo pacote…"}).dump(),
              "{\"stage\":\"extraindo pacote…\"}");
}

TEST(SpeedText, OneDecimalCorrectlyRoundedTiesToEven) {
    struct Case {
        double value;
        const char* text;
    };
    const Case cases[] = {
        {3.14, "3.1 MB/s"},       {3.0, "3.0 MB/s"},  {0.04999, "0.0 MB/s"}, {0.25, "0.2 MB/s"},
        {0.75, "0.8 MB/s"},       {0.35, "0.3 MB/s"},  // 0.35 is stored just below the tie
        {1024.96, "1025.0 MB/s"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(speed_text(c.value), c.text) << c.value;
}

TEST(ByteProfile, DeclaredLengthGivesOneEventAtTheEndOfASmallDownload) {
    const Clock::time_point start{};
    ByteProgress progress(3 * kMiB / 2, start);
    // 1.5 MiB in 256 KiB chunks: nothing until the declared length is reached.
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(progress.add(256 * 1024, start + milliseconds(100)));
    auto last = progress.add(256 * 1024, start + milliseconds(500));
    ASSERT_TRUE(last);
    EXPECT_EQ(to_json(*last).dump(),
              R"({"downloaded":1572864,"pct":100,"speed":"3.0 MB/s","total":1572864})");
}

TEST(ByteProfile, UndeclaredLengthReportsEvery2MiBWithPctZero) {
    const Clock::time_point start{};
    ByteProgress progress(0, start);
    std::vector<std::uint64_t> reported;
    // Seven chunks of 1 MiB minus one byte: the third and sixth pass 2 MiB since the last
    // event; nothing marks the end.
    for (int i = 0; i < 7; ++i) {
        if (auto event = progress.add(kMiB - 1, start + milliseconds(1000))) {
            EXPECT_EQ(event->pct, 0u);
            EXPECT_EQ(event->total, 0u);
            reported.push_back(event->downloaded);
        }
    }
    EXPECT_EQ(reported, (std::vector<std::uint64_t>{3 * (kMiB - 1), 6 * (kMiB - 1)}));
}

TEST(ByteProfile, ElapsedTimeIsAtLeastOneMillisecond) {
    const Clock::time_point start{};
    ByteProgress progress(4 * kMiB, start);
    auto event = progress.add(2 * kMiB, start + nanoseconds(10));
    ASSERT_TRUE(event);
    EXPECT_EQ(event->speed, "2000.0 MB/s");
    EXPECT_EQ(event->pct, 50u);
}

TEST(FileProfile, CountsFilesBeforeEachAndEndsWithoutSpeed) {
    std::vector<std::string> events;
    for (std::uint64_t i = 0; i < 3; ++i)
        events.push_back(to_json(file_progress(i, 3)).dump());
    events.push_back(to_json(files_done(3)).dump());
    EXPECT_EQ(events, (std::vector<std::string>{
                          R"({"downloaded":0,"pct":0,"speed":"arquivo 1/3","total":3})",
                          R"({"downloaded":1,"pct":33,"speed":"arquivo 2/3","total":3})",
                          R"({"downloaded":2,"pct":66,"speed":"arquivo 3/3","total":3})",
                          R"({"downloaded":3,"pct":100,"total":3})",
                      }));
    EXPECT_EQ(file_progress(1, 7).speed, "arquivo 2/7");
}

class FailingApp : public test::RecordingApp {
public:
    void emit(std::string_view, const nlohmann::json&) override {
        throw std::runtime_error("window closing");
    }
};

TEST(EmitStage, BroadcastsLaunchStatusAndIgnoresAFailedBroadcast) {
    auto app = std::make_shared<test::RecordingApp>();
    emit_stage(app, "verificando arquivos…");
    ASSERT_EQ(app->events().size(), 1u);
    EXPECT_EQ(app->events()[0].name, "launch-status");
    EXPECT_EQ(app->events()[0].payload, "{\"stage\":\"verificando arquivos…\"}");

    EXPECT_NO_THROW(emit_stage(std::make_shared<FailingApp>(), "x"));
    EXPECT_NO_THROW(emit_progress(std::make_shared<FailingApp>(), files_done(1)));
    EXPECT_NO_THROW(emit_stage(nullptr, "x"));
}

TEST(PageProgress, TurnsAnOperationsReportsIntoThePagesEventsAndItsStagesIntoTheLog) {
    auto app = std::make_shared<test::RecordingApp>();
    auto log = std::make_shared<test::RecordingLog>();
    PageProgress progress(app, log);
    progress.stage("baixando pacote inicial…");
    // A declared 1.5 MiB download: one event, when the last byte is written.
    progress.download_started(3 * kMiB / 2);
    for (int i = 0; i < 6; ++i)
        progress.bytes_written(256 * 1024);
    // An undeclared one: every 2 MiB, the end unmarked.
    progress.download_started(0);
    for (int i = 0; i < 5; ++i)
        progress.bytes_written(kMiB);
    progress.file_started(1, 7);
    progress.files_done(7);

    EXPECT_EQ(app->payloads("launch-status"),
              std::vector<std::string>{R"({"stage":"baixando pacote inicial…"})"});
    std::vector<std::string> shapes;
    for (const auto& text : app->payloads("download-progress")) {
        auto payload = nlohmann::json::parse(text);
        payload.erase("speed");  // the clock's
        shapes.push_back(payload.dump());
    }
    EXPECT_EQ(shapes, (std::vector<std::string>{
                          R"({"downloaded":1572864,"pct":100,"total":1572864})",
                          R"({"downloaded":2097152,"pct":0,"total":0})",
                          R"({"downloaded":4194304,"pct":0,"total":0})",
                          R"({"downloaded":1,"pct":14,"total":7})",
                          R"({"downloaded":7,"pct":100,"total":7})",
                      }));
    // Stages and the outline of the transfers; never a line per chunk or per file.
    EXPECT_EQ(log->entries(), (std::vector<std::string>{
                                  "stage: baixando pacote inicial…",
                                  "download started: 1572864 bytes declared",
                                  "download started: 0 bytes declared",
                                  "files in place: 7",
                              }));
}

TEST(PageProgress, AFailingBroadcastNeverReachesTheOperation) {
    PageProgress progress(std::make_shared<FailingApp>(), nullptr);
    progress.stage("x");
    progress.download_started(1);
    progress.bytes_written(1);
    progress.file_started(0, 1);
    progress.files_done(1);
    SUCCEED();
}

}  // namespace
}  // namespace velmor::app
