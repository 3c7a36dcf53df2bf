/*
 * Unites the object names of the retained history entries. One entry that cannot be interpreted
 * fails the whole call, since a set lacking its objects would look complete to the caller.
 */
#include "publisher/kept_objects.h"

#include "publisher/manifest_objects.h"

namespace velmor::publisher {

Result<std::set<std::string>> objects_to_keep(const ReleaseHistory& history, std::size_t count,
                                              const std::string& manifest) {
    auto entries = history.last(count, manifest);
    if (!entries) return fail(entries.error());
    std::set<std::string> kept;
    for (const ReleaseHistory::Entry& entry : entries.value()) {
        auto named = objects_named_by(entry.manifest);
        if (!named) {
            return fail("history entry " + entry.path.string() + ": " + named.error() +
                        "; which objects it needs cannot be told");
        }
        // An object that several releases name is kept once: merge leaves duplicates behind in
        // `named`.
        kept.merge(named.value());
    }
    return kept;
}

}  // namespace velmor::publisher
