#include "update/blocks/range_host.h"

#include <algorithm>

namespace velmor::update {

namespace {

// A body shorter than this says more about the connection's start (TCP's slow start, the
// server's first write) than about the link: no rate is learnt from it.
constexpr std::uint64_t kShortestTransferSample = 256 << 10;

}  // namespace

RangeHost::RangeHost(net::HttpClient& client, ClientMaker make_client)
    : m_client(client), m_make_client(std::move(make_client)), m_connections{&client} {}

void RangeHost::answers_one_at_a_time(std::string why) {
    m_answers = Answers::OneAtATime;
    m_why_one_at_a_time = std::move(why);
}

void RangeHost::answers_none(std::string why) {
    m_answers = Answers::None;
    m_why_none = std::move(why);
}

void RangeHost::crawled(std::string why) {
    m_crawled = true;
    answers_none(std::move(why));
}

std::span<net::HttpClient* const> RangeHost::connections(std::size_t wanted) {
    while (m_connections.size() < wanted && !m_cannot_make_more) {
        auto made = m_make_client();
        if (!made) {
            m_cannot_make_more = true;
            break;
        }
        m_more.push_back(std::move(made).value());
        m_connections.push_back(&m_more.back());
    }
    return std::span(m_connections).first(std::min(wanted, m_connections.size()));
}

void RangeHost::observe_round_trip(std::chrono::nanoseconds elapsed) {
    // The shortest seen: a longer one waited for something besides the link (a handshake, a
    // busy server).
    if (!m_round_trip || elapsed < *m_round_trip) m_round_trip = elapsed;
}

void RangeHost::observe_transfer(std::uint64_t bytes, std::chrono::nanoseconds elapsed) {
    if (bytes < kShortestTransferSample || elapsed.count() <= 0) return;
    const double rate = static_cast<double>(bytes) / std::chrono::duration<double>(elapsed).count();
    // The fastest seen: the link carries at least that much.
    if (!m_bytes_per_second || rate > *m_bytes_per_second) m_bytes_per_second = rate;
}

std::uint64_t RangeHost::coalescing_gap(std::size_t in_flight) const {
    if (!m_round_trip || !m_bytes_per_second || in_flight == 0) return 0;
    const double seconds = std::chrono::duration<double>(*m_round_trip).count();
    return static_cast<std::uint64_t>(seconds * *m_bytes_per_second /
                                      static_cast<double>(in_flight));
}

}  // namespace velmor::update
