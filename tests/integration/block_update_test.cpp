#include <gtest/gtest.h>

#include <functional>
#include <mutex>
#include <optional>
#include <regex>

#include "base/sha256.h"
#include "support/raw_tls_server.h"
#include "support/recording_log.h"
#include "support/recording_progress.h"
#include "support/release_fixture.h"
#include "support/test_server.h"
#include "update/advertised_indices.h"
#include "update/block_index.h"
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

struct Request {
    std::string path;
    std::optional<std::pair<std::uint64_t, std::uint64_t>> range;
};

Request parse(const std::string& head) {
    Request request;
    const auto space = head.find(' ');
    request.path = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
    static const std::regex kRange("\r\nRange: bytes=([0-9]+)-([0-9]+)\r\n");
    std::smatch match;
    if (std::regex_search(head, match, kRange))
        request.range = {std::stoull(match[1]), std::stoull(match[2])};
    return request;
}

std::string answer(const std::string& status, const std::string& body,
                   const std::string& extra = "", std::optional<std::size_t> length = {}) {
    return "HTTP/1.1 " + status +
           "\r\nContent-Length: " + std::to_string(length.value_or(body.size())) + "\r\n" + extra +
           "Connection: close\r\n\r\n" + body;
}

std::string content_range(std::uint64_t first, std::uint64_t last) {
    return "Content-Range: bytes " + std::to_string(first) + "-" + std::to_string(last) + "/" +
           std::to_string(kNew.size()) + "\r\n";
}

// How the server answers the index and the ranges; everything else it serves faithfully.
struct Faults {
    std::function<std::string()> index = [] { return answer("200 OK", kIndex); };
    std::function<std::string(std::uint64_t first, std::uint64_t last)> range =
        [](std::uint64_t first, std::uint64_t last) {
            return answer("206 Partial Content", kNew.substr(first, last - first + 1),
                          content_range(first, last));
        };
    int file_status = 200;
};

nlohmann::json advertised(const nlohmann::json& files, std::uint64_t block_size = kBlock) {
    return {{"block_size", block_size}, {"files", files}};
}

nlohmann::json index_record(const std::string& index) {
    return {{kPath, {{"size", index.size()}, {"hash", sha256_hex(index)}}}};
}

class BlockUpdate : public testing::Test {
protected:
    // Runs an update from kOld to kNew against a server with these faults.
    Result<std::string> run(const Faults& faults, std::optional<nlohmann::json> indices =
                                                      advertised(index_record(kIndex))) {
        nlohmann::json manifest =
            test::make_manifest("2", {{"bin/vxc.bin", "client"}, {kPath, kNew}});
        if (indices) manifest[kBlockIndicesMember] = *indices;
        test::RawTlsServer server([&, text = manifest.dump()](test::RawConnection& connection) {
            const Request request = parse(connection.request());
            {
                const std::lock_guard lock(m_mutex);
                m_requests.push_back(request.range ? request.path + " " +
                                                         std::to_string(request.range->first) +
                                                         "-" + std::to_string(request.range->second)
                                                   : request.path);
            }
            if (request.path == "/client/manifest.json") {
                connection.write(answer("200 OK", text));
            } else if (request.path == kIndexPath) {
                connection.write(faults.index());
            } else if (request.path == kFilePath && request.range) {
                connection.write(faults.range(request.range->first, request.range->second));
            } else if (request.path == kFilePath && faults.file_status == 200) {
                connection.write(answer("200 OK", kNew));
            } else {
                connection.write(answer("404 Not Found", ""));
            }
        });
        {
            const std::lock_guard lock(m_mutex);
            m_requests.clear();
        }
        std::filesystem::remove_all(target.path() / "bin");
        test::write_file(target.path() / "bin/vxc.bin", "client");
        test::write_file(target.path() / kPath, kOld);
        Endpoints endpoints{server.base_url(), "", test::cert_path("ca.pem")};
        endpoints.log = log;
        return update_client_files(progress, endpoints, target.path());
    }

    std::vector<std::string> requests() {
        const std::lock_guard lock(m_mutex);
        return m_requests;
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

TEST_F(BlockUpdate, FetchesOnlyTheBlocksTheOldCopyLacks) {
    auto version = run({});
    ASSERT_TRUE(version.ok()) << version.error();
    expect_new_file_and_no_leftover();
    // Block 4 holds the insertion, block 40 the change; the last, short one is always fetched.
    const std::uint64_t last = kNew.size() - 1;
    EXPECT_EQ(requests(),
              (std::vector<std::string>{"/client/manifest.json", kIndexPath,
                                        kFilePath + " 4096-6143", kFilePath + " 40960-41983",
                                        kFilePath + " 65536-" + std::to_string(last)}));
    const std::uint64_t fetched = kIndex.size() + 2 * kBlock + kBlock + (kNew.size() - 64 * kBlock);
    EXPECT_EQ(block_entries(),
              (std::vector<std::string>{"blocos bin/data/map.dat: " + std::to_string(fetched) +
                                        " bytes baixados, " +
                                        std::to_string(kNew.size() - (fetched - kIndex.size())) +
                                        " reaproveitados da cópia anterior"}));
    EXPECT_EQ(progress.lines(), (std::vector<std::string>{"stage verificando arquivos…", "file 0/1",
                                                          "files done 1"}));
}

struct FallbackCase {
    const char* name;
    Faults faults;
    std::optional<nlohmann::json> indices;
    std::string reason;  // in the log entry
};

std::vector<FallbackCase> fallback_cases() {
    const std::string other_index = index_of(kOld + test::noise(300, 23));
    auto faults_with_range = [](auto range) {
        Faults faults;
        faults.range = range;
        return faults;
    };
    auto faults_with_index = [](std::string body) {
        Faults faults;
        faults.index = [body] { return answer("200 OK", body); };
        return faults;
    };
    const auto advertised_index = advertised(index_record(kIndex));
    return {
        {"index missing",
         [] {
             Faults faults;
             faults.index = [] { return answer("404 Not Found", ""); };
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
        {"range answered with the whole body",
         faults_with_range([](std::uint64_t, std::uint64_t) { return answer("200 OK", kNew); }),
         advertised_index, "intervalo não atendido: HTTP 200"},
        {"wrong Content-Range", faults_with_range([](std::uint64_t first, std::uint64_t last) {
             return answer("206 Partial Content", kNew.substr(first, last - first + 1),
                           content_range(first + 1, last + 1));
         }),
         advertised_index, "Content-Range errado: bytes 4097-6144/"},
        {"206 for another range", faults_with_range([](std::uint64_t first, std::uint64_t last) {
             return answer("206 Partial Content", kNew.substr(first + 1, last - first + 1),
                           content_range(first + 1, last + 1));
         }),
         advertised_index, "Content-Range errado"},
        {"short range", faults_with_range([](std::uint64_t first, std::uint64_t last) {
             return answer("206 Partial Content", kNew.substr(first, last - first),
                           content_range(first, last));
         }),
         advertised_index, "intervalo curto"},
        {"long range", faults_with_range([](std::uint64_t first, std::uint64_t last) {
             return answer("206 Partial Content", kNew.substr(first, last - first + 2),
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
        const auto entries = block_entries();
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_TRUE(entries[0].starts_with("blocos bin/data/map.dat: " + c.reason)) << entries[0];
        EXPECT_TRUE(entries[0].ends_with("; baixando o arquivo inteiro")) << entries[0];
    }
}

TEST_F(BlockUpdate, AFailedWholeDownloadAfterTroubleEndsWithTodaysText) {
    Faults faults;
    faults.index = [] { return answer("404 Not Found", ""); };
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
