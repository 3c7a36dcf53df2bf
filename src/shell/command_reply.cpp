#include "shell/command_reply.h"

#include <atomic>
#include <nlohmann/json.hpp>

namespace velmor::shell {

namespace {

// Texts come from libraries and the system too; a stray invalid byte must not lose the reply.
std::string json_string(std::string_view text) {
    return nlohmann::json(text).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

}  // namespace

CommandReply CommandReply::success(std::string json) {
    return {Outcome::Success, std::move(json)};
}

CommandReply CommandReply::success_text(std::string_view text) {
    return {Outcome::Success, json_string(text)};
}

CommandReply CommandReply::failure(std::string_view text) {
    return {Outcome::Failure, json_string(text)};
}

class ReplyChannel::State {
public:
    explicit State(Send send) : m_send(std::move(send)) {}
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    ~State() {
        if (m_answered.exchange(true)) return;
        // A destructor must not throw; without memory the page cannot be told anything anyway.
        try {
            m_send(CommandReply::failure("the command ended without a reply"));
        } catch (...) {
        }
    }

    void answer(CommandReply reply) {
        if (m_answered.exchange(true)) return;
        m_send(std::move(reply));
    }

private:
    Send m_send;
    std::atomic<bool> m_answered = false;
};

ReplyChannel::ReplyChannel(Send send) : m_state(std::make_shared<State>(std::move(send))) {}

void ReplyChannel::operator()(CommandReply reply) const {
    m_state->answer(std::move(reply));
}

}  // namespace velmor::shell
