#include "shell/command_reply.h"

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

}  // namespace velmor::shell
