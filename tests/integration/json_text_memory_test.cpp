// What a body read whole takes in memory, counted allocation by allocation: this program replaces
// the global operator new and delete with ones that keep the bytes held and their peak, so that
// the test sees every byte the text takes, not only what the budget was told of.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <memory>
#include <new>
#include <optional>
#include <string>

#include "app/json_memory.h"
#include "base/memory_budget.h"
#include "net/http_client.h"
#include "support/test_server.h"

namespace {

std::atomic<std::int64_t> g_held{0};
std::atomic<std::int64_t> g_peak{0};

// Each allocation carries its length in front of it.
constexpr std::size_t kHeader = alignof(std::max_align_t);

void* counted_new(std::size_t size) {
    void* block = std::malloc(size + kHeader);
    if (block == nullptr) throw std::bad_alloc();
    *static_cast<std::size_t*>(block) = size;
    const std::int64_t held =
        g_held.fetch_add(static_cast<std::int64_t>(size)) + static_cast<std::int64_t>(size);
    std::int64_t peak = g_peak.load();
    while (held > peak && !g_peak.compare_exchange_weak(peak, held)) {
    }
    return static_cast<char*>(block) + kHeader;
}

void counted_delete(void* pointer) noexcept {
    if (pointer == nullptr) return;
    void* block = static_cast<char*>(pointer) - kHeader;
    g_held.fetch_sub(static_cast<std::int64_t>(*static_cast<std::size_t*>(block)));
    std::free(block);
}

}  // namespace

void* operator new(std::size_t size) {
    return counted_new(size);
}
void* operator new[](std::size_t size) {
    return counted_new(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return counted_new(size);
    } catch (...) {
        return nullptr;
    }
}
void operator delete(void* pointer) noexcept {
    counted_delete(pointer);
}
void operator delete[](void* pointer) noexcept {
    counted_delete(pointer);
}
void operator delete(void* pointer, std::size_t) noexcept {
    counted_delete(pointer);
}
void operator delete[](void* pointer, std::size_t) noexcept {
    counted_delete(pointer);
}
void operator delete(void* pointer, const std::nothrow_t&) noexcept {
    counted_delete(pointer);
}
void operator delete[](void* pointer, const std::nothrow_t&) noexcept {
    counted_delete(pointer);
}

namespace velmor::net {
namespace {

constexpr std::int64_t kMiB = 1 << 20;
constexpr std::size_t kPiece = 64 * 1024;

// A body that never ends, in chunks of spaces after the start of a manifest.
void serve_endless(test::TestServer& server) {
    server.http().Get("/endless", [](const httplib::Request&, httplib::Response& response) {
        auto first = std::make_shared<bool>(true);
        response.set_chunked_content_provider(
            "application/json", [first](std::size_t, httplib::DataSink& sink) {
                const std::string piece =
                    *first ? std::string(R"({"version":"1","files":)") : std::string(kPiece, ' ');
                *first = false;
                return sink.write(piece.data(), piece.size());
            });
    });
}

// Reads the endless body whole as the manifest is read, drawing on `budget`: refused at the
// byte cap.
std::string read_endless(const std::string& url, const std::shared_ptr<MemoryBudget>& budget) {
    auto client = build_query_client({.ca_file = test::cert_path("ca.pem")});
    if (!client) return "no client";
    auto response = client->get(url);
    if (!response) return response.error().display_text();
    MemoryShare share(budget);
    auto text = response->read_text(kMaxJsonBody, &share);
    return text ? "read whole" : text.error().diagnostic_text();
}

// Beyond what the transfers themselves take (the client's and the server's buffers, TLS), which
// is this much at most.
constexpr std::int64_t kTransferSlack = 8 * kMiB;

class JsonTextMemory : public testing::Test {
protected:
    void SetUp() override {
        serve_endless(server);
        server.start();
    }
    // The most held at once while `reads` run, above what was held before.
    template <class Reads>
    std::int64_t peak_above_start(Reads reads) {
        const std::int64_t before = g_held.load();
        g_peak = before;
        reads();
        return g_peak.load() - before;
    }

    test::TestServer server;
    std::shared_ptr<MemoryBudget> budget = app::make_json_memory_budget();
};

// A text of the whole byte cap takes that much and no more: before, the string it grew in moved
// to storage twice as large on the way, holding 32 MiB and 64 MiB at once (96 MiB of which the
// budget knew 32).
TEST_F(JsonTextMemory, ATextTakesWhatItDrewFromTheBudget) {
    std::string outcome;
    const std::int64_t peak =
        peak_above_start([&] { outcome = read_endless(server.url("/endless"), budget); });
    EXPECT_NE(outcome.find("body longer than 67108864 bytes"), std::string::npos) << outcome;
    std::cout << "[ measured ] one reader: peak " << peak / 1024 << " KiB above the start\n";
    EXPECT_LT(peak, static_cast<std::int64_t>(kMaxJsonBody) + kTransferSlack);
    EXPECT_EQ(budget->in_use(), 0u);
}

// The page's status and the self-test reading it at once: both texts within what the two drew.
TEST_F(JsonTextMemory, TwoTextsReadAtOnceTakeWhatTheyDrew) {
    std::string first;
    std::string second;
    const std::int64_t peak = peak_above_start([&] {
        auto beside = std::async(std::launch::async,
                                 [&] { return read_endless(server.url("/endless"), budget); });
        first = read_endless(server.url("/endless"), budget);
        second = beside.get();
    });
    for (const std::string& outcome : {first, second})
        EXPECT_NE(outcome.find("body longer than 67108864 bytes"), std::string::npos) << outcome;
    std::cout << "[ measured ] two readers: peak " << peak / 1024 << " KiB above the start\n";
    EXPECT_LT(peak, 2 * static_cast<std::int64_t>(kMaxJsonBody) + 2 * kTransferSlack);
    EXPECT_EQ(budget->in_use(), 0u);
}

}  // namespace
}  // namespace velmor::net
