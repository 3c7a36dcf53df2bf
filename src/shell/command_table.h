#pragma once

#include <functional>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.h"
#include "shell/app_handle.h"
#include "shell/command_reply.h"

namespace velmor::shell {

// What a command body gets from the request.
struct CommandInputs {
    AppHandlePtr app;
    nlohmann::json args;
};

// Runs on a worker, blocking it while it waits; returns the reply to send.
using CommandBody = std::function<CommandReply(const CommandInputs&)>;

class CommandTable {
public:
    void add(std::string name, CommandBody body);
    // Exact, case-sensitive match.
    [[nodiscard]] const CommandBody* find(std::string_view name) const;
    [[nodiscard]] std::vector<std::string> names() const;

private:
    std::vector<std::pair<std::string, CommandBody>> m_commands;
};

// A body yielding a record (Result<Record>, Record with a to_json encoder): the record is the
// success value; the encoder's message is the failure when it cannot be encoded.
template <class Body>
CommandBody record_command(Body body) {
    return [body = std::move(body)](const CommandInputs&) {
        auto record = body();
        if (!record) return CommandReply::failure(record.error());
        try {
            return CommandReply::success(to_json(record.value()));
        } catch (const nlohmann::json::exception& error) {
            return CommandReply::failure(error.what());
        }
    };
}

// A body taking the application handle and yielding a status text or an error text.
template <class Body>
CommandBody text_command(Body body) {
    return [body = std::move(body)](const CommandInputs& inputs) {
        Result<std::string> text = body(inputs.app);
        if (!text) return CommandReply::failure(text.error());
        return CommandReply::success_text(text.value());
    };
}

}  // namespace velmor::shell
