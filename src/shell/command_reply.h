#pragma once

#include <functional>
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

// Accepts the request's reply; called exactly once, from any thread.
using ReplyChannel = std::function<void(CommandReply)>;

}  // namespace velmor::shell
