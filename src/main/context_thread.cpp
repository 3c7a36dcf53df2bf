/*
 * Builds the context on a pthread, because std::thread offers no way to set a stack size. The Job
 * on the caller's stack carries the environment in and the result out. Joining before it is read
 * keeps it alive for the thread and orders the two accesses.
 */
#include "main/context_thread.h"

#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <optional>

#include "app/embedded_assets.h"
#include "app/launcher_config.h"
#include "main/fatal.h"

namespace velmor::entry {

namespace {

constexpr std::size_t kStackSize = 8 * 1024 * 1024;

struct Job {
    const EnvironmentLookup& environment;
    std::optional<Result<shell::AppContext>> context;
};

void* build(void* data) {
    pthread_setname_np(pthread_self(), "gen-context");
    auto& job = *static_cast<Job*>(data);
    // An exception leaving a thread's start routine would terminate the process, so it is turned
    // into a failed Result.
    try {
        job.context.emplace(app::build_app_context(app::embedded_assets(), job.environment));
    } catch (const std::exception& error) {
        job.context.emplace(fail(error.what()));
    }
    return nullptr;
}

struct ThreadAttributes {
    pthread_attr_t value;
    ThreadAttributes() { pthread_attr_init(&value); }
    ~ThreadAttributes() { pthread_attr_destroy(&value); }
    ThreadAttributes(const ThreadAttributes&) = delete;
    ThreadAttributes& operator=(const ThreadAttributes&) = delete;
};

}  // namespace

Result<shell::AppContext> build_context_on_thread(const EnvironmentLookup& environment) {
    Job job{environment, std::nullopt};
    ThreadAttributes attributes;
    pthread_t thread;
    if (pthread_attr_setstacksize(&attributes.value, kStackSize) != 0 ||
        pthread_create(&thread, &attributes.value, build, &job) != 0) {
        fatal("unable to create thread with 8MiB stack");
    }
    pthread_join(thread, nullptr);
    // Both branches of build fill the optional, so it holds a value once the join returns.
    return std::move(*job.context);
}

}  // namespace velmor::entry
