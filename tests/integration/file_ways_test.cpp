#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "base/process_services.h"
#include "base/sha256.h"
#include "support/recording_log.h"
#include "support/recording_progress.h"
#include "support/release_fixture.h"
#include "support/zstd_frames.h"
#include "update/blocks/block_index.h"
#include "update/update_client_files.h"

namespace velmor::update {
namespace {

using nlohmann::json;
using test::read_file;
using test::write_file;

constexpr const char* kPath = "bin/a.dat";

// Text that compresses, long enough to span several frames' worth of matches.
std::string text(std::string_view seed, int lines) {
    std::string content;
    for (int i = 0; i < lines; ++i)
        content += std::string(seed) + " line " + std::to_string(i) + ": the client's data\n";
    return content;
}

const std::string kOld = text("old", 4000);
const std::string kNew = text("old", 2000) + text("new", 300) + text("old", 1700);
const std::string kOther = text("other", 4000);

std::string object_path(std::string_view bytes) {
    return "/client/objects/" + sha256_hex(bytes);
}

// The frame of `content` made with a 1 KiB window, its window descriptor then raised to declare
// 2^`window_log`: libzstd never declares a window larger than the content it holds.
std::string with_declared_window(std::string_view content, int window_log) {
    std::string frame = test::zstd_frame_with_window(content, 10);
    // Magic number, frame header descriptor, then the window descriptor: exponent over 10 in its
    // top five bits, mantissa 0.
    frame[5] = static_cast<char>((window_log - 10) << 3);
    return frame;
}

json frame_record(std::string_view frame) {
    return {{"hash", sha256_hex(frame)}, {"size", frame.size()}};
}

// A release fetched by content whose file offers what a case puts in its record, served as the
// case serves it, and a folder that holds the client and the case's copy of the file.
struct WayRun {
    void publish(const json& offered, const std::map<std::string, std::string>& served) {
        auto manifest = test::make_manifest("2", {{"bin/vxc.bin", "client"}, {kPath, kNew}});
        manifest["objects"] = "sha256";
        for (const auto& [member, value] : offered.items())
            manifest["files"][kPath][member] = value;
        server.set_manifest(manifest);
        server.put(object_path("client"), "client");
        server.put(object_path(kNew), kNew);
        for (const auto& [path, content] : served)
            server.put(path, content);
    }

    Result<std::string> run(const std::string& local) {
        write_file(target.path() / "bin/vxc.bin", "client");
        write_file(target.path() / kPath, local);
        const ProcessServices services{.log = log};
        return update_client_files(progress, server.addresses(), services, target.path());
    }

    // The objects asked for beside the manifest, as names of what they hold.
    std::vector<std::string> fetched(const std::map<std::string, std::string>& names) const {
        std::vector<std::string> asked;
        for (const std::string& request : server.requests()) {
            if (!request.starts_with("/client/objects/")) continue;
            const auto name = names.find(request);
            asked.push_back(name == names.end() ? request : name->second);
        }
        return asked;
    }

    // Log entries about the file's ways.
    std::vector<std::string> way_entries() const {
        std::vector<std::string> entries;
        for (const std::string& entry : log->entries()) {
            if (entry.starts_with("patch ") || entry.starts_with("zstd ") ||
                entry.starts_with("blocos "))
                entries.push_back(entry);
        }
        return entries;
    }

    test::ReleaseServer server;
    test::TempDir target;
    test::RecordingProgress progress;
    std::shared_ptr<test::RecordingLog> log = std::make_shared<test::RecordingLog>();
};

TEST(FileWays, TakesThePatchFromTheLocalBytesAndFallsBackWayByWay) {
    const std::string patch = test::zstd_patch(kOld, kNew);
    const std::string compressed = test::zstd_frame(kNew);
    const std::string foreign_patch = test::zstd_patch(kOther, kNew);
    const std::string longer_patch = test::zstd_patch(kOld, kNew + "x");
    const std::string huge_window = with_declared_window(kNew, 31);
    std::string altered = patch;
    altered[altered.size() / 2] ^= 0x20;
    const std::string whole_sent = "/client/objects/" + sha256_hex(kNew);
    const std::string patch_url = object_path(patch);
    const std::string zstd_url = object_path(compressed);

    struct Case {
        std::string name;
        std::string local;
        json offered;
        std::map<std::string, std::string> served;
        std::vector<std::string> fetched;
        std::vector<std::string> log;
    };
    const json both = {
        {"patches",
         {{{"from", sha256_hex(kOld)}, {"hash", sha256_hex(patch)}, {"size", patch.size()}}}},
        {"zstd", frame_record(compressed)}};
    const std::string patch_size = std::to_string(patch.size());
    const std::string zstd_size = std::to_string(compressed.size());
    const std::string file_size = std::to_string(kNew.size());
    auto listed_patch = [&](std::string_view frame) {
        json offered = both;
        offered["patches"][0]["hash"] = sha256_hex(frame);
        offered["patches"][0]["size"] = frame.size();
        return offered;
    };
    const Case cases[] = {
        {"applies",
         kOld,
         both,
         {{patch_url, patch}, {zstd_url, compressed}},
         {"patch"},
         {"patch bin/a.dat: " + patch_size + " bytes baixados em vez de " + file_size}},
        {"local bytes of another file: no patch",
         kOther,
         both,
         {{patch_url, patch}, {zstd_url, compressed}},
         {"zstd"},
         {"zstd bin/a.dat: " + zstd_size + " bytes baixados em vez de " + file_size}},
        {"truncated",
         kOld,
         both,
         {{patch_url, patch.substr(0, patch.size() - 9)}, {zstd_url, compressed}},
         {"patch", "zstd"},
         {"patch bin/a.dat: quadro zstd: " + std::to_string(patch.size() - 9) +
              " bytes em vez de " + patch_size + "; baixando de outra forma",
          "zstd bin/a.dat: " + zstd_size + " bytes baixados em vez de " + file_size}},
        {"altered",
         kOld,
         both,
         {{patch_url, altered}, {zstd_url, compressed}},
         {"patch", "zstd"},
         {"patch bin/a.dat: quadro zstd: SHA-256 não confere com o manifest; baixando de outra "
          "forma",
          "zstd bin/a.dat: " + zstd_size + " bytes baixados em vez de " + file_size}},
        {"made against another reference",
         kOld,
         listed_patch(foreign_patch),
         {{object_path(foreign_patch), foreign_patch}, {zstd_url, compressed}},
         {"patch", "zstd"},
         {"patch bin/a.dat: quadro zstd: Restored data doesn't match checksum; baixando de outra "
          "forma",
          "zstd bin/a.dat: " + zstd_size + " bytes baixados em vez de " + file_size}},
        {"declares more output than the file",
         kOld,
         listed_patch(longer_patch),
         {{object_path(longer_patch), longer_patch}, {zstd_url, compressed}},
         {"patch", "zstd"},
         {"patch bin/a.dat: quadro zstd: tamanho declarado " + std::to_string(kNew.size() + 1) +
              " em vez de " + file_size + "; baixando de outra forma",
          "zstd bin/a.dat: " + zstd_size + " bytes baixados em vez de " + file_size}},
        {"huge declared window: the whole file",
         kOther,
         {{"zstd", frame_record(huge_window)}},
         {{object_path(huge_window), huge_window}},
         {"zstd", "whole"},
         {"zstd bin/a.dat: quadro zstd: janela de 2147483648 bytes acima do limite de 131072; "
          "baixando de outra forma"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WayRun f;
        f.publish(c.offered, c.served);
        auto version = f.run(c.local);
        ASSERT_TRUE(version.ok()) << version.error();
        EXPECT_EQ(version.value(), "2");
        EXPECT_EQ(read_file(f.target.path() / kPath), kNew);
        std::map<std::string, std::string> names = {{whole_sent, "whole"}};
        for (const auto& [path, content] : c.served)
            names[path] = path == zstd_url || path == object_path(huge_window) ? "zstd" : "patch";
        EXPECT_EQ(f.fetched(names), c.fetched);
        EXPECT_EQ(f.way_entries(), c.log);
        EXPECT_FALSE(test::path_exists(f.target.path() / "_frame.zst.tmp"));
    }
}

TEST(FileWays, GivesUpTheBlocksWhenTheirRangesWouldFetchMoreThanTheCompressedFile) {
    BlockIndexWriter writer(4096);
    writer.add({reinterpret_cast<const std::uint8_t*>(kNew.data()), kNew.size()});
    const std::string index = writer.finish();
    const std::string compressed = test::zstd_frame(kNew);
    WayRun run;
    run.publish({{"zstd", frame_record(compressed)}},
                {{object_path(index), index}, {object_path(compressed), compressed}});
    auto manifest = test::make_manifest("2", {{"bin/vxc.bin", "client"}, {kPath, kNew}});
    manifest["objects"] = "sha256";
    manifest["files"][kPath]["zstd"] = frame_record(compressed);
    manifest["block_indices"] = {
        {"block_size", 4096},
        {"files", {{kPath, {{"size", index.size()}, {"hash", sha256_hex(index)}}}}}};
    run.server.set_manifest(manifest);

    // Not one block of the copy there is the new file's.
    auto version = run.run(kOther);
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_EQ(read_file(run.target.path() / kPath), kNew);
    EXPECT_EQ(run.fetched({{object_path(index), "index"}, {object_path(compressed), "zstd"}}),
              (std::vector<std::string>{"index", "zstd"}));
    EXPECT_EQ(run.way_entries(),
              (std::vector<std::string>{
                  "blocos bin/a.dat: " + std::to_string(index.size() + kNew.size()) +
                      " bytes em intervalos, mais que os " + std::to_string(compressed.size()) +
                      " do arquivo comprimido; baixando o arquivo inteiro",
                  "zstd bin/a.dat: " + std::to_string(compressed.size()) +
                      " bytes baixados em vez de " + std::to_string(kNew.size())}));
}

}  // namespace
}  // namespace velmor::update
