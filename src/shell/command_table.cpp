#include "shell/command_table.h"

namespace velmor::shell {

void CommandTable::add(std::string name, CommandBody body) {
    m_commands.emplace_back(std::move(name), std::move(body));
}

const CommandBody* CommandTable::find(std::string_view name) const {
    for (const auto& [command, body] : m_commands) {
        if (command == name) return &body;
    }
    return nullptr;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> names;
    names.reserve(m_commands.size());
    for (const auto& entry : m_commands)
        names.push_back(entry.first);
    return names;
}

}  // namespace velmor::shell
