#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <thread>

#include "base/sha256.h"
#include "net/http_client.h"
#include "support/operation_process.h"
#include "support/release_fixture.h"
#include "support/test_server.h"

namespace velmor::net {
namespace {

using test::Certificate;

constexpr std::uint64_t kMiB = 1 << 20;
constexpr std::size_t kPiece = 64 * 1024;
const std::string kManifestPath = "/client/manifest.json";
const std::string kHash = sha256_hex("client");

// The i-th piece of a body made while it is sent, or nothing at its end.
using Pieces = std::function<std::optional<std::string>(std::size_t index)>;
using Serve = std::function<void(httplib::Server&)>;

// Serves `pieces` at `path` with chunked transfer: the body is never whole anywhere, and a
// client that hangs up ends it.
Serve generated(const std::string& path, Pieces pieces) {
    return [path, pieces](httplib::Server& http) {
        http.Get(path, [pieces](const httplib::Request&, httplib::Response& response) {
            auto index = std::make_shared<std::size_t>(0);
            response.set_chunked_content_provider(
                "application/octet-stream", [pieces, index](std::size_t, httplib::DataSink& sink) {
                    const std::optional<std::string> piece = pieces((*index)++);
                    if (!piece) {
                        sink.done();
                        return true;
                    }
                    return sink.write(piece->data(), piece->size());
                });
        });
    };
}

// `head`, then `count` pieces of `filler`, then `tail`.
Pieces padded(std::string head, char filler, std::size_t count, std::string tail) {
    return [=](std::size_t index) -> std::optional<std::string> {
        if (index == 0) return head;
        if (index <= count) return std::string(kPiece, filler);
        if (index == count + 1) return tail;
        return std::nullopt;
    };
}

Serve fixed(const std::string& path, const std::string& body) {
    return [path, body](httplib::Server& http) {
        http.Get(path, [body](const httplib::Request&, httplib::Response& response) {
            response.set_content(body, "application/json");
        });
    };
}

Serve both(Serve first, Serve second) {
    return [first, second](httplib::Server& http) {
        first(http);
        second(http);
    };
}

// A manifest of `count` files, the client last, made a thousand records at a time: each piece
// is one template with the file numbers written in, cheap enough to keep up with the launcher
// even in a sanitizer build.
Pieces many_files(std::size_t count) {
    constexpr std::size_t kRecords = 1000;
    constexpr std::size_t kDigits = 7;
    auto record_template = std::make_shared<std::string>();
    auto number_offsets = std::make_shared<std::vector<std::size_t>>();
    for (std::size_t i = 0; i < kRecords; ++i) {
        *record_template += "\"bin/data/f";
        number_offsets->push_back(record_template->size());
        *record_template +=
            std::string(kDigits, '0') + R"(.dat":{"size":1,"hash":")" + kHash + "\"},";
    }
    return [=](std::size_t index) -> std::optional<std::string> {
        const std::size_t data_files = count - 1;
        const std::size_t data_pieces = (data_files + kRecords - 1) / kRecords;
        if (index == 0) return std::string(R"({"version":"1","files":{)");
        if (index == data_pieces + 1) {
            return R"("bin/vxc.bin":{"size":6,"hash":")" + kHash + "\"}}}";
        }
        if (index > data_pieces) return std::nullopt;
        const std::size_t first = (index - 1) * kRecords;
        const std::size_t records = std::min(kRecords, data_files - first);
        std::string piece = record_template->substr(
            0, records == kRecords ? std::string::npos : (*number_offsets)[records] - 11);
        for (std::size_t i = 0; i < records; ++i) {
            std::size_t number = first + i;
            for (std::size_t digit = kDigits; digit-- > 0; number /= 10) {
                piece[(*number_offsets)[i] + digit] = static_cast<char>('0' + number % 10);
            }
        }
        return piece;
    };
}

// Keys long enough to need storage of their own (past a string's inner buffer).
constexpr std::size_t kLongKey = 58;
// The longest string a document may hold.
const std::string kLongestString = '"' + std::string(kMaxJsonToken, 's') + '"';

// `head`, then `count` records joined by commas, then `tail`; a thousand records a piece.
Pieces records(std::string head, std::size_t count,
               std::function<std::string(std::size_t index)> record, std::string tail) {
    constexpr std::size_t kRecords = 1000;
    return [=](std::size_t index) -> std::optional<std::string> {
        const std::size_t pieces = (count + kRecords - 1) / kRecords;
        if (index == 0) return head;
        if (index == pieces + 1) return tail;
        if (index > pieces) return std::nullopt;
        std::string piece;
        for (std::size_t i = (index - 1) * kRecords; i < std::min(count, index * kRecords); ++i) {
            if (i > 0) piece += ',';
            piece += record(i);
        }
        return piece;
    };
}

// A document holding nothing but `count` copies of `value` in one array.
Pieces array_of(std::string value, std::size_t count) {
    return records(
        "[", count, [value](std::size_t) { return value; }, "]");
}

// One object of `count` members with distinct keys of `key_length` bytes.
Pieces object_with_keys(std::size_t key_length, std::size_t count) {
    return records(
        "{", count,
        [key_length](std::size_t index) {
            std::string key = std::to_string(index);
            return '"' + std::string(key_length - key.size(), 'k') + key + "\":0";
        },
        "}");
}

// The manifest of a release whose client is the 6 bytes "client".
const std::string kManifest = test::make_manifest("1", {{"bin/vxc.bin", "client"}}).dump();

// The texts an operation may end with: one, or any of several bounded endings when which comes
// first depends on the machine's speed. "{base}" stands for the server's address.
class Outcomes {
public:
    Outcomes(const char* text) : m_texts{text} {}
    Outcomes(std::initializer_list<std::string> texts) : m_texts(texts) {}

    [[nodiscard]] std::vector<std::string> for_server(const std::string& base_url) const {
        std::vector<std::string> texts = m_texts;
        for (std::string& text : texts) {
            if (const auto at = text.find("{base}"); at != std::string::npos)
                text.replace(at, 6, base_url);
        }
        return texts;
    }

private:
    std::vector<std::string> m_texts;
};

struct Case {
    const char* name;
    Certificate certificate;
    const char* operation;  // of velmor-run-operation
    Serve serve;
    Outcomes outcome;
    std::uint64_t peak_bound;
};

// Nothing here may take longer, nor write more than a little to the disk.
constexpr std::chrono::seconds kTimeLimit{60};
constexpr std::uint64_t kWrittenBound = 1 * kMiB;

// Runs each case's operation in a process of its own against a server of its own, and checks the
// outcome, the time, the disk and (where the memory is the process's own) the peak.
void run_cases(std::span<const Case> cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        test::TestServer server(c.certificate);
        c.serve(server.http());
        server.start();
        test::TempDir target;
        std::vector<std::string> arguments{c.operation, server.base_url(),
                                           test::cert_path("ca.pem")};
        if (std::string_view(c.operation) != "launcher-info") {
            arguments.push_back(target.path().string());
        }

        const test::OperationRun run = test::run_operation(arguments, kTimeLimit);
        std::cout << "[ measured ] " << c.name << ": peak " << run.peak_rss / 1024 << " KiB, wrote "
                  << (run.written ? std::to_string(*run.written / 1024) : "?") << " KiB, "
                  << run.elapsed.count() << " ms\n";

        ASSERT_FALSE(run.killed);
        const std::vector<std::string> outcomes = c.outcome.for_server(server.base_url());
        if (outcomes.size() == 1) {
            EXPECT_EQ(run.outcome, outcomes.front());
        } else {
            EXPECT_THAT(outcomes, testing::Contains(run.outcome));
        }
        if (test::kMemoryIsOurs) {
            EXPECT_LT(run.peak_rss, c.peak_bound);
        }
        if (run.written) {
            EXPECT_LT(*run.written, kWrittenBound);
        }
    }
}

TEST(HostileServer, EveryAnswerEndsBoundedWithItsText) {
    const std::string package = test::make_zip({test::file_entry("bin/vxc.bin", "client")});
    nlohmann::json with_package = test::make_manifest("1", {{"bin/vxc.bin", "client"}});
    test::add_bootstrap(with_package, package);
    const std::uint64_t small = 32 * kMiB;
    // The body up to the cap, and once more should the growing text be copied.
    const std::uint64_t capped = small + 2 * kMaxJsonBody;
    const std::size_t gibibyte_pieces = 1024 * kMiB / kPiece;
    const Case cases[] = {
        {"manifest that never ends", Certificate::Trusted, "update",
         generated(kManifestPath,
                   [](std::size_t index) -> std::optional<std::string> {
                       return index == 0 ? R"({"version":"1","files":)" : std::string(kPiece, ' ');
                   }),
         // The body cap, or on a slow or loaded machine the query client's 15 s before it.
         {"manifest json: error decoding response body",
          "manifest json: request or response body error"},
         capped},
        {"manifest of 1,000,000 files", Certificate::Trusted, "update",
         generated(kManifestPath, many_files(1'000'000)),
         "manifest json: error decoding response body", capped},
        {"manifest nested 100,000 levels deep", Certificate::Trusted, "update",
         fixed(kManifestPath, std::string(100'000, '[') + std::string(100'000, ']')),
         "manifest json: error decoding response body", small},
        {"launcher record of 1 GiB", Certificate::Trusted, "launcher-info",
         generated("/client/files/launcher.json",
                   padded(R"({"version":"9","url":"https://)", 'a', gibibyte_pieces, "\"}")),
         "json: error decoding response body", capped},
        {"client file 1 GiB longer than listed", Certificate::Trusted, "update",
         both(fixed(kManifestPath, kManifest),
              generated("/client/files/bin/vxc.bin", padded("client", '\0', gibibyte_pieces, {}))),
         "integridade falhou em bin/vxc.bin — instalação anterior preservada, tente de novo", small},
        {"package 1 GiB longer than listed", Certificate::Trusted, "install",
         both(fixed(kManifestPath, with_package.dump()),
              generated("/client/files/VelmorOT-Client.zip",
                        padded(package, '\0', gibibyte_pieces, {}))),
         "pacote inicial não confere; tente novamente", small},
        // Slow but moving: no limit of the download client ends it.
        {"client file dripping one byte a second", Certificate::Trusted, "update",
         both(fixed(kManifestPath, test::make_manifest("1", {{"bin/vxc.bin", "vxc"}}).dump()),
              generated("/client/files/bin/vxc.bin",
                        [](std::size_t index) -> std::optional<std::string> {
                            if (index == 3) return std::nullopt;
                            std::this_thread::sleep_for(std::chrono::seconds(1));
                            return std::string(1, "vxc"[index]);
                        })),
         "ok", small},
        {"certificate for another host", Certificate::WrongHost, "launcher-info", [](auto&) {},
         "CERT/TLS: error sending request for url ({base}/client/files/launcher.json)", small},
        {"expired certificate", Certificate::Expired, "launcher-info", [](auto&) {},
         "CERT/TLS: error sending request for url ({base}/client/files/launcher.json)", small},
        {"redirect loop", Certificate::Trusted, "update",
         [](httplib::Server& http) {
             http.Get(kManifestPath, [](const httplib::Request&, httplib::Response& response) {
                 response.set_redirect(kManifestPath);
             });
         },
         "manifest GET: error following redirect for url ({base}/client/manifest.json)", small},
    };

    run_cases(cases);
}

// What a JSON body becomes once parsed, for the shapes that take the most memory per byte of
// text. Only the memory is at stake here, and it is measured only without a sanitizer (which
// also makes these bodies take minutes): the sanitizer stage leaves them to the full suite.
TEST(HostileServer, EveryJsonBodyTheCapsAdmitStaysUnderItsMemoryBound) {
    if (!test::kMemoryIsOurs) GTEST_SKIP() << "memory is measured without a sanitizer only";
    // Whatever shape a document the caps admit takes, the run stays this far above idle.
    const std::uint64_t worst_admitted = 32 * kMiB + 256 * kMiB;
    const Case cases[] = {
        // Each shape up to the byte cap: the document passes its memory limit on the way, the
        // most a document the caps admit can take.
        {"manifest of empty arrays", Certificate::Trusted, "update",
         generated(kManifestPath, array_of("[]", kMaxJsonBody / 3 - 1)),
         "manifest json: error decoding response body", worst_admitted},
        // The page's status and the self-test read it at once: they share one budget.
        {"manifest of empty arrays read by two runs at once", Certificate::Trusted, "update-twice",
         generated(kManifestPath, array_of("[]", kMaxJsonBody / 3 - 1)),
         "manifest json: error decoding response body", worst_admitted},
        {"manifest of empty objects", Certificate::Trusted, "update",
         generated(kManifestPath, array_of("{}", kMaxJsonBody / 3 - 1)),
         "manifest json: error decoding response body", worst_admitted},
        {"manifest of one-character strings", Certificate::Trusted, "update",
         generated(kManifestPath, array_of("\"a\"", kMaxJsonBody / 4 - 1)),
         "manifest json: error decoding response body", worst_admitted},
        {"manifest of long keys", Certificate::Trusted, "update",
         generated(kManifestPath, object_with_keys(kLongKey, kMaxJsonBody / (kLongKey + 5) - 1)),
         "manifest json: error decoding response body", worst_admitted},
        {"manifest of 1 MiB strings", Certificate::Trusted, "update",
         generated(kManifestPath, array_of(kLongestString, kMaxJsonBody / kMaxJsonToken - 2)),
         "manifest sem files", worst_admitted},
        {"manifest of 1 MiB strings for half the byte cap, then empty objects",
         Certificate::Trusted, "update",
         generated(kManifestPath,
                   records(
                       "[", kMaxJsonBody / kMaxJsonToken / 2 + kMaxJsonBody / 2 / 3 - 64,
                       [](std::size_t index) {
                           return index < kMaxJsonBody / kMaxJsonToken / 2 ? kLongestString
                                                                           : std::string("{}");
                       },
                       "]")),
         "manifest json: error decoding response body", worst_admitted},
        {"manifest that is one string of almost 64 MiB", Certificate::Trusted, "update",
         fixed(kManifestPath, '"' + std::string(kMaxJsonBody - 2, 'a') + '"'),
         "manifest json: error decoding response body", worst_admitted},
        {"launcher record of empty objects", Certificate::Trusted, "launcher-info",
         generated("/client/files/launcher.json", array_of("{}", kMaxJsonBody / 3 - 1)),
         "json: error decoding response body", worst_admitted},
        // A real client's manifest still reads: the run goes on to fetch the first file.
        {"manifest of 200,000 files", Certificate::Trusted, "update",
         generated(kManifestPath, many_files(200'000)), "bin/data/f0000000.dat HTTP 404 Not Found",
         worst_admitted},
    };
    run_cases(cases);
}

// The outside run's case: a manifest that never ends, read by the page's status and the
// self-test at once, after the page's status had read it once already (velmor-run-operation
// update-then-twice: the allocator then holds what the first read left it, as the launcher's
// does after its first status). Each text is refused at the byte cap, the two together within
// the process's budget; the process stays within what they drew (2 x 64 MiB) and 16 MiB above
// its idle peak, measured the same way. Before, the texts' storage as it grew and what the
// allocator kept of it came on top: 154 to 164 MiB above idle here, idle + 259 to 268 MiB in 3
// of 22 outside runs of the launcher.
TEST(HostileServer, AnEndlessManifestReadTwiceAtOnceStaysWithinWhatItDrew) {
    if (!test::kMemoryIsOurs) GTEST_SKIP() << "memory is measured without a sanitizer only";
    const auto peak_of = [](const Serve& serve, const char* operation) {
        test::TestServer server(Certificate::Trusted);
        serve(server.http());
        server.start();
        test::TempDir target;
        const test::OperationRun run = test::run_operation(
            {operation, server.base_url(), test::cert_path("ca.pem"), target.path().string()},
            kTimeLimit);
        EXPECT_FALSE(run.killed);
        return run;
    };
    const std::uint64_t idle = peak_of(fixed(kManifestPath, "[]"), "update").peak_rss;
    const Serve endless =
        generated(kManifestPath, [](std::size_t index) -> std::optional<std::string> {
            return index == 0 ? R"({"version":"1","files":)" : std::string(kPiece, ' ');
        });
    for (int run = 0; run < 4; ++run) {
        const test::OperationRun twice = peak_of(endless, "update-then-twice");
        std::cout << "[ measured ] manifest that never ends, then read by two runs at once: peak "
                  << twice.peak_rss / 1024 << " KiB, idle " << idle / 1024 << " KiB\n";
        EXPECT_THAT(twice.outcome, testing::AnyOf("manifest json: error decoding response body",
                                                  "manifest json: request or response body error"));
        EXPECT_LT(twice.peak_rss, idle + 2 * kMaxJsonBody + 16 * kMiB);
    }
}

}  // namespace
}  // namespace velmor::net
