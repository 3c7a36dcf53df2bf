#include "shell/dispatcher.h"

#include <exception>

namespace velmor::shell {

namespace {

struct CommandRequest {
    std::string name;
    nlohmann::json args;
};

Result<CommandRequest> parse_request(std::string_view message) {
    const auto value = nlohmann::json::parse(message, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return fail("invalid command request");
    const auto name = value.find("name");
    if (name == value.end() || !name->is_string()) return fail("invalid command request");
    const auto args = value.find("args");
    return CommandRequest{name->get<std::string>(),
                          args == value.end() ? nlohmann::json::object() : *args};
}

void write(const LogPtr& log, const std::string& entry) {
    if (log) log->write(entry);
}

}  // namespace

Dispatcher::Dispatcher(CommandTable commands, Permissions permissions, WorkerPool& pool, LogPtr log)
    : m_commands(std::move(commands)),
      m_permissions(std::move(permissions)),
      m_pool(pool),
      m_log(std::move(log)) {}

void Dispatcher::dispatch(std::string_view message, const RequestSource& source, AppHandlePtr app,
                          ReplyChannel reply) const {
    auto request = parse_request(message);
    if (!request) {
        reply(CommandReply::failure(request.error()));
        return;
    }
    const std::string& name = request->name;
    const CommandBody* body = m_commands.find(name);
    if (body == nullptr) {
        reply(CommandReply::failure("Command " + name + " not found"));
        return;
    }
    if (!m_permissions.may_call(source.window, source.origin, name)) {
        write(m_log, "command " + name + " refused: not allowed for " + source.window);
        reply(CommandReply::failure("Command " + name + " not allowed"));
        return;
    }

    write(m_log, "command " + name + " started");
    CommandInputs inputs{std::move(app), std::move(request->args)};
    m_pool.post(
        [name, body = *body, inputs = std::move(inputs), reply = std::move(reply), log = m_log] {
            // A worker must survive a throwing body, and the page must still get its one reply.
            CommandReply outcome;
            try {
                outcome = body(inputs);
            } catch (const std::exception& error) {
                outcome = CommandReply::failure(error.what());
            } catch (...) {
                outcome = CommandReply::failure("command " + name + " failed: unknown exception");
            }
            const bool ok = outcome.outcome == CommandReply::Outcome::Success;
            write(log, "command " + name + (ok ? " answered: " : " failed: ") + outcome.json);
            reply(std::move(outcome));
        });
}

}  // namespace velmor::shell
