#include "app/terminal_progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <memory>

#include "support/recording_log.h"

namespace velmor::app {
namespace {

constexpr std::uint64_t kMebibyte = 1024 * 1024;

// What the progress wrote to its stream, from its first call until it went.
std::string drawn(ProgressLines lines, const std::function<void(Progress&)>& calls,
                  LogPtr log = nullptr) {
    const std::unique_ptr<std::FILE, decltype(&std::fclose)> file(std::tmpfile(), &std::fclose);
    {
        TerminalProgress progress(file.get(), lines, std::move(log));
        calls(progress);
    }
    std::rewind(file.get());
    std::string text;
    for (int c = std::fgetc(file.get()); c != EOF; c = std::fgetc(file.get()))
        text += static_cast<char>(c);
    return text;
}

// An update of two files, the first with its length declared, the second without, then a stage.
void update_of_two_files(Progress& progress) {
    progress.stage("verificando arquivos…");
    progress.file_started(0, 2);
    progress.download_started(3 * kMebibyte);
    progress.bytes_written(kMebibyte / 2);
    progress.bytes_written(1);  // the same tenth: not drawn again
    progress.bytes_written(3 * kMebibyte - kMebibyte / 2 - 1);
    progress.file_started(1, 2);
    progress.download_started(0);
    progress.bytes_written(12 * kMebibyte + kMebibyte / 4);
    progress.files_done(2);
    progress.stage("iniciando o jogo…");
}

TEST(TerminalProgress, DrawsBytesInPlaceOnATerminalAndWholeLinesElsewhere) {
    struct Case {
        ProgressLines lines;
        std::string expected;
    };
    const Case cases[] = {
        {ProgressLines::InPlace,
         "verificando arquivos…\n"
         "\rarquivo 1 de 2"
         "\rarquivo 1 de 2: 0.0 MB de 3.0 MB"
         "\rarquivo 1 de 2: 0.5 MB de 3.0 MB"
         "\rarquivo 1 de 2: 3.0 MB de 3.0 MB"
         "\rarquivo 2 de 2                  "
         "\rarquivo 2 de 2: 0.0 MB"
         "\rarquivo 2 de 2: 12.2 MB"
         "\narquivos atualizados: 2\n"
         "iniciando o jogo…\n"},
        {ProgressLines::Whole,
         "verificando arquivos…\n"
         "arquivo 1 de 2\n"
         "arquivo 2 de 2\n"
         "arquivos atualizados: 2\n"
         "iniciando o jogo…\n"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(drawn(c.lines, update_of_two_files), c.expected);
    }
}

// A package's download has no file number; whatever follows a line drawn in place starts a line
// of its own, even when the operation ends in the middle.
TEST(TerminalProgress, EndsALineDrawnInPlaceBeforeAnyOtherOutput) {
    EXPECT_EQ(drawn(ProgressLines::InPlace,
                    [](Progress& progress) {
                        progress.stage("baixando pacote inicial…");
                        progress.download_started(2 * kMebibyte);
                        progress.bytes_written(kMebibyte);
                    }),
              "baixando pacote inicial…\n"
              "\r0.0 MB de 2.0 MB"
              "\r1.0 MB de 2.0 MB\n");
}

TEST(TerminalProgress, LogsWhatARunFromThePageLogs) {
    const auto log = std::make_shared<test::RecordingLog>();
    static_cast<void>(drawn(ProgressLines::Whole, update_of_two_files, log));
    const std::vector<std::string> expected = {
        "stage: verificando arquivos…",       "download started: 3145728 bytes declared",
        "download started: 0 bytes declared", "files in place: 2",
        "stage: iniciando o jogo…",
    };
    EXPECT_EQ(log->entries(), expected);
}

}  // namespace
}  // namespace velmor::app
