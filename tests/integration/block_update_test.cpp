#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#include "base/sha256.h"
#include "base/utf8_path.h"
#include "support/range_answers.h"
#include "support/raw_tls_server.h"
#include "support/recording_log.h"
#include "support/recording_progress.h"
#include "support/release_fixture.h"
#include "support/test_server.h"
#include "update/blocks/advertised_indices.h"
#include "update/blocks/block_index.h"
#include "update/update_client_files.h"

namespace velmor::update {
namespace {

constexpr std::uint32_t kBlock = 1024;
constexpr const char* kPath = "bin/data/map.dat";
const std::string kFilePath = std::string("/client/files/") + kPath;
const std::string kIndexPath = std::string("/client/blocks/") + kPath + ".vxblocks";

// The old copy, and the new file: 300 bytes inserted at 5,000, block 40 changed.
const std::string kOld = test::noise(64 * kBlock + 200, 21);
const std::string kNew = [] {
    std::string content = kOld.substr(0, 5000) + test::noise(300, 22) + kOld.substr(5000);
    content[40 * kBlock + 10] ^= 0x77;
    return content;
}();

std::string index_of(const std::string& content) {
    BlockIndexWriter writer(kBlock);
    writer.add({reinterpret_cast<const std::uint8_t*>(content.data()), content.size()});
    return writer.finish();
}
const std::string kIndex = index_of(kNew);

using test::multipart_answer;
using test::parse_range_request;
using test::RangePart;
using test::Ranges;
using test::raw_answer;

std::string content_range(std::uint64_t first, std::uint64_t last) {
    return test::content_range_line(first, last, kNew.size());
}

std::string faithful_part(std::size_t index, std::uint64_t first, std::uint64_t last) {
    return test::faithful_part(kNew)(index, first, last);
}

std::string multipart(const Ranges& ranges, const RangePart& part = faithful_part,
                      const std::string& declared_boundary = test::kRangeBoundary) {
    return multipart_answer(ranges, part, declared_boundary);
}

std::string one_range(std::uint64_t first, std::uint64_t last) {
    return raw_answer("206 Partial Content", kNew.substr(first, last - first + 1),
                      content_range(first, last));
}

// How the server answers the index and the ranges; everything else it serves faithfully.
struct Faults {
    std::function<std::string()> index = [] { return raw_answer("200 OK", kIndex); };
    // A request for one range.
    std::function<std::string(std::uint64_t first, std::uint64_t last)> range = one_range;
    // A request for several.
    std::function<std::string(const Ranges& ranges)> ranges = [](const Ranges& ranges) {
        return multipart(ranges);
    };
    int file_status = 200;
    // Every range answer, head and body, arrives two bytes a second.
    bool ranges_crawl = false;
};

// Writes `answer` two bytes a second until it ends or the client has gone (for a few minutes
// at most).
void crawl(test::RawConnection& connection, const std::string& answer) {
    for (std::size_t at = 0; at < answer.size() && at < 600; ++at) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        if (!connection.write(answer.substr(at, 1))) return;
    }
}

// A server that gives only the first of several ranges asked for at once.
Faults one_range_at_a_time() {
    Faults faults;
    faults.ranges = [](const Ranges& ranges) {
        return one_range(ranges[0].first, ranges[0].second);
    };
    return faults;
}

nlohmann::json advertised(const nlohmann::json& files, std::uint64_t block_size = kBlock) {
    return {{"block_size", block_size}, {"files", files}};
}

nlohmann::json index_record(const std::string& index) {
    return {{kPath, {{"size", index.size()}, {"hash", sha256_hex(index)}}}};
}

// What the release holds besides the one indexed file.
struct Release {
    // The manifest's "objects" member: every piece is fetched from its object.
    std::optional<std::string> objects;
    // A second indexed file with the same old copy and new content, after the first.
    bool second_file = false;
    // More such files after those, bin/data/map3.dat and on.
    int more_files = 0;
};

std::string more_path(int index) {
    return "bin/data/map" + std::to_string(index + 3) + ".dat";
}

constexpr const char* kSecondPath = "bin/data/map2.dat";

std::string object_path(const std::string& content) {
    return "/client/objects/" + sha256_hex(content);
}

class BlockUpdate : public testing::Test {
protected:
    // Runs an update from kOld to kNew against a server with these faults.
    Result<std::string> run(
        const Faults& faults,
        std::optional<nlohmann::json> indices = advertised(index_record(kIndex)),
        const Release& release = {}) {
        std::map<std::string, std::string> files{{"bin/vxc.bin", "client"}, {kPath, kNew}};
        if (release.second_file) {
            files.emplace(kSecondPath, kNew);
            if (indices) (*indices)["files"][kSecondPath] = index_record(kIndex)[kPath];
        }
        std::vector<std::string> more_files;
        std::vector<std::string> more_indices;
        for (int i = 0; i < release.more_files; ++i) {
            files.emplace(more_path(i), kNew);
            if (indices) (*indices)["files"][more_path(i)] = index_record(kIndex)[kPath];
            more_files.push_back("/client/files/" + more_path(i));
            more_indices.push_back("/client/blocks/" + more_path(i) + ".vxblocks");
        }
        const auto listed = [](const std::vector<std::string>& paths, const std::string& path) {
            return std::find(paths.begin(), paths.end(), path) != paths.end();
        };
        nlohmann::json manifest = test::make_manifest("2", files);
        if (indices) manifest[kBlockIndicesMember] = *indices;
        if (release.objects) manifest["objects"] = *release.objects;
        const std::string second_file = std::string("/client/files/") + kSecondPath;
        const std::string second_index = std::string("/client/blocks/") + kSecondPath + ".vxblocks";
        test::RawTlsServer server([&, text = manifest.dump()](test::RawConnection& connection) {
            const test::RangeRequest request = parse_range_request(connection.request());
            {
                const std::lock_guard lock(m_mutex);
                m_requests.push_back(request.ranges.empty()
                                         ? request.path
                                         : request.path + " " + request.range_text);
            }
            const bool index = request.path == kIndexPath || request.path == second_index ||
                               request.path == object_path(kIndex) ||
                               listed(more_indices, request.path);
            const bool file = request.path == kFilePath || request.path == second_file ||
                              request.path == object_path(kNew) || listed(more_files, request.path);
            if (request.path == "/client/manifest.json") {
                connection.write(raw_answer("200 OK", text));
            } else if (index) {
                connection.write(faults.index());
            } else if (file && !request.ranges.empty() && faults.ranges_crawl) {
                crawl(connection,
                      request.ranges.size() == 1
                          ? faults.range(request.ranges[0].first, request.ranges[0].second)
                          : faults.ranges(request.ranges));
            } else if (file && request.ranges.size() == 1) {
                connection.write(faults.range(request.ranges[0].first, request.ranges[0].second));
            } else if (file && !request.ranges.empty()) {
                connection.write(faults.ranges(request.ranges));
            } else if (file && faults.file_status == 200) {
                connection.write(raw_answer("200 OK", kNew));
            } else {
                connection.write(raw_answer("404 Not Found", ""));
            }
        });
        {
            const std::lock_guard lock(m_mutex);
            m_requests.clear();
        }
        std::filesystem::remove_all(target.path() / "bin");
        test::write_file(target.path() / "bin/vxc.bin", "client");
        test::write_file(target.path() / kPath, kOld);
        if (release.second_file) test::write_file(target.path() / kSecondPath, kOld);
        for (int i = 0; i < release.more_files; ++i)
            test::write_file(target.path() / path_from_utf8(more_path(i)), kOld);
        const ServerAddresses addresses{server.base_url(), "", test::cert_path("ca.pem")};
        const ProcessServices services{.log = log};
        return update_client_files(progress, addresses, services, target.path());
    }

    std::vector<std::string> requests() {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }
    // The requests with those from `from` on sorted: ranges in flight at once arrive in any
    // order.
    std::vector<std::string> requests_sorted_from(std::size_t from) {
        std::vector<std::string> sent = requests();
        if (from < sent.size())
            std::sort(sent.begin() + static_cast<std::ptrdiff_t>(from), sent.end());
        return sent;
    }
    std::vector<std::string> block_entries() const {
        std::vector<std::string> entries;
        for (const std::string& entry : log->entries()) {
            if (entry.starts_with("blocos")) entries.push_back(entry);
        }
        return entries;
    }
    void expect_new_file_and_no_leftover() {
        EXPECT_EQ(test::read_file(target.path() / kPath), kNew);
        if (std::filesystem::exists(target.path() / kSecondPath)) {
            EXPECT_EQ(test::read_file(target.path() / kSecondPath), kNew);
        }
        for (const auto& entry : std::filesystem::recursive_directory_iterator(target.path()))
            EXPECT_NE(entry.path().extension(), ".vxtmp") << entry.path();
    }

    test::TempDir target;
    test::RecordingProgress progress;
    std::shared_ptr<test::RecordingLog> log = std::make_shared<test::RecordingLog>();

private:
    std::mutex m_mutex;
    std::vector<std::string> m_requests;
};

const std::string kLast = std::to_string(kNew.size() - 1);
// Block 4 holds the insertion, block 40 the change; the last, short one is always fetched.
const std::string kMissing = "4096-6143,40960-41983,65536-" + kLast;
const std::vector<std::string> kEachMissingRange = {"4096-6143", "40960-41983", "65536-" + kLast};

// Faults of a host that does not answer several ranges in one body.
Faults several_answered_with(std::string answer) {
    Faults faults;
    faults.ranges = [answer](const Ranges&) { return answer; };
    return faults;
}

TEST_F(BlockUpdate, FetchesOnlyTheBlocksTheOldCopyLacks) {
    const std::string asked = kFilePath + " " + kMissing;
    struct Case {
        const char* name;
        Faults faults;
        // After the manifest and the index: several ranges a request, then one a request.
        bool one_at_a_time;
        std::string switch_reason;  // in the log, when the host is asked one range a request
    };
    const Case cases[] = {
        {"ranges answered in one multipart body", {}, false, ""},
        {"several answered with one range", one_range_at_a_time(), true,
         "vários intervalos respondidos com uma parte só"},
        // nginx with max_ranges 1, Amazon S3, Google Cloud Storage.
        {"several answered with the whole body", several_answered_with(raw_answer("200 OK", kNew)),
         true, "vários intervalos respondidos com HTTP 200"},
        // Alibaba OSS, a Varnish edge.
        {"several refused", several_answered_with(raw_answer("416 Range Not Satisfiable", "")),
         true, "vários intervalos respondidos com HTTP 416"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        log = std::make_shared<test::RecordingLog>();
        const std::size_t earlier_events = progress.lines().size();
        auto version = run(c.faults);
        ASSERT_TRUE(version.ok()) << version.error();
        expect_new_file_and_no_leftover();
        // One a request: the first alone, then the others in flight together, in any order.
        std::vector<std::string> expected{"/client/manifest.json", kIndexPath, asked};
        if (c.one_at_a_time) {
            for (const std::string& range : kEachMissingRange)
                expected.push_back(kFilePath + " " + range);
        }
        EXPECT_EQ(requests_sorted_from(4), expected);
        const std::uint64_t ranges = 2 * kBlock + kBlock + (kNew.size() - 64 * kBlock);
        std::vector<std::string> entries;
        if (c.one_at_a_time)
            entries.push_back("blocos bin/data/map.dat: " + c.switch_reason +
                              "; um intervalo por pedido");
        entries.push_back("blocos bin/data/map.dat: " + std::to_string(kIndex.size() + ranges) +
                          " bytes baixados, " + std::to_string(kNew.size() - ranges) +
                          " reaproveitados da cópia anterior");
        EXPECT_EQ(block_entries(), entries);
        const auto events = progress.lines();
        EXPECT_EQ(
            std::vector(events.begin() + static_cast<std::ptrdiff_t>(earlier_events), events.end()),
            (std::vector<std::string>{"stage verificando arquivos…", "file 0/1", "files done 1"}));
    }
}

TEST_F(BlockUpdate, WhatTheHostShowedHoldsForTheRestOfTheRun) {
    const std::string second = std::string("/client/files/") + kSecondPath;
    const std::string second_index = std::string("/client/blocks/") + kSecondPath + ".vxblocks";
    {
        SCOPED_TRACE("several refused: the second file asks one range a request at once");
        log = std::make_shared<test::RecordingLog>();
        auto version =
            run(several_answered_with(raw_answer("416 Range Not Satisfiable", "")),
                advertised(index_record(kIndex)), {.objects = std::nullopt, .second_file = true});
        ASSERT_TRUE(version.ok()) << version.error();
        expect_new_file_and_no_leftover();
        const auto sent = requests();
        const auto second_at = std::find(sent.begin(), sent.end(), second_index);
        ASSERT_NE(second_at, sent.end());
        std::vector<std::string> second_requests(second_at + 1, sent.end());
        std::sort(second_requests.begin(), second_requests.end());
        std::vector<std::string> expected;
        for (const std::string& range : kEachMissingRange)
            expected.push_back(second + " " + range);
        EXPECT_EQ(second_requests, expected);
    }
    {
        // A host that ignores ranges: the answer to the first is the file, and the second file
        // is fetched whole without its index.
        SCOPED_TRACE("a single range answered with the whole body");
        log = std::make_shared<test::RecordingLog>();
        Faults faults = one_range_at_a_time();
        faults.range = [](std::uint64_t, std::uint64_t) { return raw_answer("200 OK", kNew); };
        auto version = run(faults, advertised(index_record(kIndex)),
                           {.objects = std::nullopt, .second_file = true});
        ASSERT_TRUE(version.ok()) << version.error();
        expect_new_file_and_no_leftover();
        EXPECT_EQ(requests(), (std::vector<std::string>{
                                  "/client/manifest.json", kIndexPath, kFilePath + " " + kMissing,
                                  kFilePath + " " + kEachMissingRange[0], second}));
        EXPECT_EQ(block_entries(),
                  (std::vector<std::string>{
                      "blocos bin/data/map.dat: vários intervalos respondidos com uma parte só; "
                      "um intervalo por pedido",
                      "blocos bin/data/map.dat: intervalo respondido com HTTP 200; a resposta é "
                      "o arquivo inteiro",
                      "blocos bin/data/map2.dat: intervalo respondido com HTTP 200; baixando o "
                      "arquivo inteiro"}));
    }
}

TEST_F(BlockUpdate, WithObjectsEveryPieceComesFromItsObject) {
    const std::string file_object = object_path(kNew);
    const std::string index_object = object_path(kIndex);
    {
        SCOPED_TRACE("ranges of the file's object");
        auto version = run({}, advertised(index_record(kIndex)), {.objects = "sha256"});
        ASSERT_TRUE(version.ok()) << version.error();
        expect_new_file_and_no_leftover();
        EXPECT_EQ(requests(), (std::vector<std::string>{"/client/manifest.json", index_object,
                                                        file_object + " " + kMissing}));
    }
    {
        SCOPED_TRACE("the whole object once the index is missing");
        Faults faults;
        faults.index = [] { return raw_answer("404 Not Found", ""); };
        auto version = run(faults, advertised(index_record(kIndex)), {.objects = "sha256"});
        ASSERT_TRUE(version.ok()) << version.error();
        expect_new_file_and_no_leftover();
        EXPECT_EQ(requests(),
                  (std::vector<std::string>{"/client/manifest.json", index_object, file_object}));
    }
    {
        // The files' own paths are always published too.
        SCOPED_TRACE("a naming this launcher does not read");
        log = std::make_shared<test::RecordingLog>();
        auto version = run({}, advertised(index_record(kIndex)), {.objects = "blake3"});
        ASSERT_TRUE(version.ok()) << version.error();
        expect_new_file_and_no_leftover();
        EXPECT_EQ(requests(), (std::vector<std::string>{"/client/manifest.json", kIndexPath,
                                                        kFilePath + " " + kMissing}));
        const auto entries = log->entries();
        EXPECT_NE(std::find(entries.begin(), entries.end(),
                            "objects: endereçamento desconhecido; arquivos pelos seus caminhos"),
                  entries.end());
    }
}

struct FallbackCase {
    const char* name;
    Faults faults;
    std::optional<nlohmann::json> indices;
    std::string reason;  // in the log entry
};

// A server whose multipart answers carry these parts and declare this boundary.
Faults faults_with_parts(const RangePart& part,
                         const std::string& boundary = test::kRangeBoundary) {
    Faults faults;
    faults.ranges = [part, boundary](const Ranges& ranges) {
        return multipart(ranges, part, boundary);
    };
    return faults;
}

// The first `kept` bytes of an answer that declares more: the connection closes mid-body.
std::string cut_after(const std::string& answer, std::size_t kept) {
    return answer.substr(0, kept);
}

std::vector<FallbackCase> fallback_cases() {
    const std::string other_index = index_of(kOld + test::noise(300, 23));
    auto faults_with_range = [](auto range) {
        Faults faults = one_range_at_a_time();
        faults.range = range;
        return faults;
    };
    auto faults_with_index = [](std::string body) {
        Faults faults;
        faults.index = [body] { return raw_answer("200 OK", body); };
        return faults;
    };
    const auto advertised_index = advertised(index_record(kIndex));
    return {
        {"index missing",
         [] {
             Faults faults;
             faults.index = [] { return raw_answer("404 Not Found", ""); };
             return faults;
         }(),
         advertised_index, "índice: HTTP 404"},
        {"index not the advertised one", faults_with_index(other_index), advertised_index,
         "índice não confere com o manifest"},
        {"index longer than advertised", faults_with_index(kIndex + "x"), advertised_index,
         "índice: "},
        {"index advertised with another length",
         {},
         advertised(index_record(kIndex + "x")),
         "índice anunciado com tamanho errado"},
        // Authentic, but its sums describe other bytes: blocks are taken from the wrong places.
        {"index lying about the blocks", faults_with_index(other_index),
         advertised(index_record(other_index)), "montado não confere com o manifest"},
        {"index of a huge file",
         {},
         advertised(
             {{kPath, {{"size", 24 + 7 * (kMaxIndexedBlocks + 1)}, {"hash", sha256_hex(kIndex)}}}}),
         "índice anunciado com tamanho errado"},
        {"wrong Content-Range", faults_with_range([](std::uint64_t first, std::uint64_t last) {
             return raw_answer("206 Partial Content", kNew.substr(first, last - first + 1),
                               content_range(first + 1, last + 1));
         }),
         advertised_index, "Content-Range errado: bytes 4097-6144/"},
        {"206 for another range", faults_with_range([](std::uint64_t first, std::uint64_t last) {
             return raw_answer("206 Partial Content", kNew.substr(first + 1, last - first + 1),
                               content_range(first + 1, last + 1));
         }),
         advertised_index, "Content-Range errado"},
        {"short range", faults_with_range([](std::uint64_t first, std::uint64_t last) {
             return raw_answer("206 Partial Content", kNew.substr(first, last - first),
                               content_range(first, last));
         }),
         advertised_index, "intervalo curto"},
        {"long range", faults_with_range([](std::uint64_t first, std::uint64_t last) {
             return raw_answer("206 Partial Content", kNew.substr(first, last - first + 2),
                               content_range(first, last));
         }),
         advertised_index, "intervalo longo demais"},
    };
}

TEST_F(BlockUpdate, AnyTroubleFetchesTheFileWholeOnce) {
    for (const FallbackCase& c : fallback_cases()) {
        SCOPED_TRACE(c.name);
        log = std::make_shared<test::RecordingLog>();
        auto version = run(c.faults, c.indices);
        ASSERT_TRUE(version.ok()) << version.error();
        expect_new_file_and_no_leftover();
        const auto sent = requests();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back(), kFilePath);
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kFilePath), 1);
        // A host asked one range a request says so first.
        auto entries = block_entries();
        if (entries.size() == 2 && entries[0].ends_with("; um intervalo por pedido"))
            entries.erase(entries.begin());
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].starts_with("blocos bin/data/map.dat: " + c.reason)) << entries[0];
        EXPECT_TRUE(entries[0].ends_with("; baixando o arquivo inteiro")) << entries[0];
    }
}

// Answers that fail in the range phase, then succeed when asked again one range a request.
std::vector<FallbackCase> resumed_cases() {
    const auto advertised_index = advertised(index_record(kIndex));
    return {
        {"a part naming another range",
         faults_with_parts([](std::size_t i, std::uint64_t first, std::uint64_t last) {
             return i == 1 ? faithful_part(i, first + 1, last + 1) : faithful_part(i, first, last);
         }),
         advertised_index, "Content-Range errado na parte 1"},
        // The part's own bytes are short: the delimiter's first byte was taken for data, which
        // only the whole file's digest can tell, so the rebuild fails after all.
        {"a part cut short",
         faults_with_parts([](std::size_t i, std::uint64_t first, std::uint64_t last) {
             const std::string part = faithful_part(i, first, last);
             return i == 0 ? part.substr(0, part.size() - 1) : part;
         }),
         advertised_index, ""},
        {"a part missing",
         [] {
             Faults faults;
             faults.ranges = [](const Ranges& ranges) {
                 return multipart(Ranges(ranges.begin(), ranges.end() - 1));
             };
             return faults;
         }(),
         advertised_index, "partes faltando"},
        {"parts in another order",
         [] {
             Faults faults;
             faults.ranges = [](const Ranges& ranges) {
                 return multipart(Ranges(ranges.rbegin(), ranges.rend()));
             };
             return faults;
         }(),
         advertised_index, "Content-Range errado na parte 0"},
        {"another boundary declared", faults_with_parts(faithful_part, "other"), advertised_index,
         "delimitador errado"},
        {"connection cut in the first part",
         several_answered_with(
             cut_after(multipart({{4096, 6143}, {40960, 41983}, {65536, kNew.size() - 1}}), 300)),
         advertised_index, "intervalos: "},
    };
}

TEST_F(BlockUpdate, AFailureOfTheAnswersIsTriedOnceMoreFromWhatWasWritten) {
    for (const FallbackCase& c : resumed_cases()) {
        SCOPED_TRACE(c.name);
        log = std::make_shared<test::RecordingLog>();
        auto version = run(c.faults, c.indices);
        ASSERT_TRUE(version.ok()) << version.error();
        expect_new_file_and_no_leftover();
        const auto sent = requests();
        const auto entries = block_entries();
        ASSERT_GE(entries.size(), 2u);
        EXPECT_TRUE(
            entries[0].starts_with("blocos bin/data/map.dat: vários intervalos: " + c.reason))
            << entries[0];
        EXPECT_TRUE(entries[0].ends_with("; um intervalo por pedido")) << entries[0];
        if (std::string_view(c.name) == "a part cut short") {
            EXPECT_EQ(entries.back(),
                      "blocos bin/data/map.dat: montado não confere com o manifest; "
                      "baixando o arquivo inteiro");
            EXPECT_EQ(sent.back(), kFilePath);
            continue;
        }
        // No whole download: what the first answer wrote stays, the rest comes a range a request.
        EXPECT_EQ(std::count(sent.begin(), sent.end(), kFilePath), 0);
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_TRUE(entries[1].starts_with("blocos bin/data/map.dat: " + c.reason)) << entries[1];
        EXPECT_TRUE(entries[1].ends_with("; continuando do que já foi escrito")) << entries[1];
        EXPECT_TRUE(entries[2].ends_with(" reaproveitados da cópia anterior")) << entries[2];
        if (std::string_view(c.name) == "connection cut in the first part") {
            // The first range goes on from the byte its cut answer reached.
            ASSERT_GE(sent.size(), 4u);
            const std::string resumed = sent[3];
            ASSERT_TRUE(resumed.starts_with(kFilePath + " ")) << resumed;
            const std::uint64_t from = std::stoull(resumed.substr(kFilePath.size() + 1));
            EXPECT_GT(from, 4096u) << resumed;
            EXPECT_TRUE(resumed.ends_with("-6143")) << resumed;
        }
    }
}

TEST_F(BlockUpdate, ASecondFailureOfTheAnswersFetchesTheFileWhole) {
    Faults faults = several_answered_with(
        cut_after(multipart({{4096, 6143}, {40960, 41983}, {65536, kNew.size() - 1}}), 300));
    faults.range = [](std::uint64_t first, std::uint64_t last) {
        const std::string answer = one_range(first, last);
        return cut_after(answer, answer.size() - 10);
    };
    log = std::make_shared<test::RecordingLog>();
    auto version = run(faults);
    ASSERT_TRUE(version.ok()) << version.error();
    expect_new_file_and_no_leftover();
    const auto sent = requests();
    EXPECT_EQ(sent.back(), kFilePath);
    EXPECT_EQ(std::count(sent.begin(), sent.end(), kFilePath), 1);
    const auto entries = block_entries();
    ASSERT_FALSE(entries.empty());
    EXPECT_TRUE(entries.back().starts_with("blocos bin/data/map.dat: intervalo: "))
        << entries.back();
    EXPECT_TRUE(entries.back().ends_with("; baixando o arquivo inteiro")) << entries.back();
}

// A host whose every range answer crawls (two bytes a second, head and body) costs the run one
// window of the download client's minimum-rate rule, not two per file: before, each file waited
// out its multipart answer and then its first single range, 60 s each, before it came whole
// (three such files took 361 s in an outside run). Four such files, the real 60 s window: the
// run ends well within 3 minutes (here some 65 s) where the old rule took 8.
TEST_F(BlockUpdate, AHostWhoseRangesCrawlCostsTheRunOneWindowWhateverItsFiles) {
    Faults faults;
    faults.ranges_crawl = true;
    const auto started = std::chrono::steady_clock::now();
    auto version = run(faults, advertised(index_record(kIndex)),
                       {.objects = std::nullopt, .second_file = true, .more_files = 2});
    const auto elapsed = std::chrono::steady_clock::now() - started;
    ASSERT_TRUE(version.ok()) << version.error();
    EXPECT_LT(elapsed, std::chrono::minutes(3));
    expect_new_file_and_no_leftover();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(test::read_file(target.path() / more_path(i)), kNew);
    // One crawl; every file then came whole, the later ones without asking for a range.
    const auto sent = requests();
    const auto ranged = std::count_if(sent.begin(), sent.end(), [](const std::string& request) {
        return request.find(' ') != std::string::npos;
    });
    EXPECT_EQ(ranged, 1) << testing::PrintToString(sent);
    const auto entries = block_entries();
    ASSERT_EQ(entries.size(), 4u) << testing::PrintToString(entries);
    EXPECT_TRUE(entries[0].starts_with("blocos bin/data/map.dat: ")) << entries[0];
    EXPECT_TRUE(entries[0].ends_with("; baixando o arquivo inteiro")) << entries[0];
    for (const std::string& path : {std::string(kSecondPath), more_path(0), more_path(1)}) {
        EXPECT_THAT(entries, testing::Contains("blocos " + path +
                                               ": respostas lentas demais; baixando o arquivo "
                                               "inteiro"));
    }
}

TEST_F(BlockUpdate, AFailedWholeDownloadAfterTroubleEndsWithTodaysText) {
    Faults faults;
    faults.index = [] { return raw_answer("404 Not Found", ""); };
    faults.file_status = 404;
    auto version = run(faults);
    ASSERT_FALSE(version.ok());
    EXPECT_EQ(version.error(), "bin/data/map.dat HTTP 404 Not Found");
    EXPECT_EQ(test::read_file(target.path() / kPath), kOld);
}

TEST_F(BlockUpdate, WithoutAnAdvertisementTheRequestsAreThoseOfAWholeFileUpdate) {
    const std::vector<std::string> whole = {"/client/manifest.json", kFilePath};
    for (const auto& indices :
         {std::optional<nlohmann::json>(), std::optional(advertised(index_record(kIndex), 0))}) {
        log = std::make_shared<test::RecordingLog>();
        auto version = run({}, indices);
        ASSERT_TRUE(version.ok()) << version.error();
        expect_new_file_and_no_leftover();
        EXPECT_EQ(requests(), whole);
        if (indices) {
            EXPECT_EQ(block_entries(),
                      (std::vector<std::string>{
                          "blocos: block_indices: tamanho de bloco inválido; arquivos inteiros"}));
        } else {
            EXPECT_TRUE(block_entries().empty());
        }
    }
}

}  // namespace
}  // namespace velmor::update
