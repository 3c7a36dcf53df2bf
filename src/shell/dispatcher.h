#pragma once

#include <string>
#include <string_view>

#include "base/log.h"
#include "shell/app_handle.h"
#include "shell/command_reply.h"
#include "shell/command_table.h"
#include "shell/permissions.h"
#include "shell/worker_pool.h"

namespace velmor::shell {

// Where a request came from, as the shell saw it.
struct RequestSource {
    std::string window;  // label of the window whose web view posted it
    std::string origin;  // origin of the page shown in that web view
};

// Maps page requests to command bodies. The shell only hands it the posted text and carries the
// reply back.
class Dispatcher {
public:
    // Each command's start and reply go to `log` (null: nowhere).
    Dispatcher(CommandTable commands, Permissions permissions, WorkerPool& pool, LogPtr log);

    // `message` is the JSON text {"name": ..., "args": ...} a page posted. Never waits for a body:
    // a refused request is answered at once on the calling thread, anything else from a worker.
    void dispatch(std::string_view message, const RequestSource& source, AppHandlePtr app,
                  ReplyChannel reply) const;

private:
    CommandTable m_commands;
    Permissions m_permissions;
    WorkerPool& m_pool;
    LogPtr m_log;
};

}  // namespace velmor::shell
