#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace velmor::shell {

// The one reply a command request gets: a JSON value on success, a JSON string on failure.
struct CommandReply {
    enum class Outcome { Success, Failure };

    Outcome outcome = Outcome::Failure;
    std::string json;

    static CommandReply success(std::string json);
    static CommandReply success_text(std::string_view text);
    static CommandReply failure(std::string_view text);
};

// Carries a request's reply back to the page, from any thread. Copies share one channel: the
// first reply goes through and later ones are dropped; when the last copy goes away unanswered
// (a task dropped, a throw on the way), the channel answers with a failure itself, so the page
// never waits for a reply that will not come.
class ReplyChannel {
public:
    using Send = std::function<void(CommandReply)>;

    explicit ReplyChannel(Send send);

    void operator()(CommandReply reply) const;

private:
    class State;
    std::shared_ptr<State> m_state;
};

}  // namespace velmor::shell
