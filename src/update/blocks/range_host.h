#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "base/result.h"
#include "net/http_client.h"

namespace velmor::update {

// What a run learns of how its host answers range requests, and the connections it asks them
// on. Every block update of the run shares it: a host that answered one file's ranges one way
// answers the next file's the same, so no file pays again to find out.
class RangeHost {
public:
    enum class Answers {
        // Several ranges in one multipart body, until the host shows otherwise.
        Several,
        // One range a request: it answered several with a 200, a 416 or a single part.
        OneAtATime,
        // No ranges at all: it answered a single range with the whole body.
        None,
    };
    using ClientMaker = std::function<Result<net::HttpClient>()>;

    // `client` is the run's own connection; `make_client` makes more of the same kind.
    RangeHost(net::HttpClient& client, ClientMaker make_client);

    [[nodiscard]] Answers answers() const { return m_answers; }
    // What the host did that showed it answers as it does.
    [[nodiscard]] const std::string& why_one_at_a_time() const { return m_why_one_at_a_time; }
    [[nodiscard]] const std::string& why_none() const { return m_why_none; }
    void answers_one_at_a_time(std::string why);
    void answers_none(std::string why);
    // A transfer of a block update (the index, a range, several ranges) failed the download
    // client's minimum rate: the host's answers crawl, and a crawl holds for the run like any
    // other way of answering. No more ranges are asked in this run: the file under way is not
    // tried again from what was written, and the run's other files are fetched whole, so that
    // crawling answers cost the run one window of the minimum-rate rule, not one per file.
    void crawled(std::string why);
    [[nodiscard]] bool has_crawled() const { return m_crawled; }

    // Whether it has answered a single range with a 206 in this run: until then, a first single
    // range goes alone, so that a whole body in answer costs one transfer, not one per connection.
    [[nodiscard]] bool answered_a_single_range() const { return m_single_range_seen; }
    void saw_a_single_range() { m_single_range_seen = true; }

    // The run's connection and up to `wanted` - 1 more, made on first use and kept for the run;
    // fewer when no more can be made.
    [[nodiscard]] std::span<net::HttpClient* const> connections(std::size_t wanted);
    [[nodiscard]] net::HttpClient& client() { return m_client; }

    // What the link costs, learnt as the run goes: the time from a request to its answer's head,
    // and bytes over the time a body took.
    void observe_round_trip(std::chrono::nanoseconds elapsed);
    void observe_transfer(std::uint64_t bytes, std::chrono::nanoseconds elapsed);
    // The longest stretch of reusable bytes that is cheaper to fetch with the ranges around it
    // than to ask for apart: what the link carries in the share of a round trip that one of
    // `in_flight` concurrent requests costs. 0 until both costs are known.
    [[nodiscard]] std::uint64_t coalescing_gap(std::size_t in_flight) const;

private:
    net::HttpClient& m_client;
    ClientMaker m_make_client;
    std::deque<net::HttpClient> m_more;  // a deque: the clients made stay where they are
    std::vector<net::HttpClient*> m_connections;
    bool m_cannot_make_more = false;
    Answers m_answers = Answers::Several;
    std::string m_why_one_at_a_time;
    std::string m_why_none;
    bool m_single_range_seen = false;
    bool m_crawled = false;
    std::optional<std::chrono::nanoseconds> m_round_trip;
    std::optional<double> m_bytes_per_second;
};

}  // namespace velmor::update
