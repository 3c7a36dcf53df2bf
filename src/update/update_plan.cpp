#include "update/update_plan.h"

namespace velmor::update {

Result<UpdatePlan> plan_update(const nlohmann::json& manifest, const LocalCheck& is_current) {
    auto header = read_client_manifest(manifest);
    if (!header) return fail(header.error());

    UpdatePlan plan{std::move(header->version), {}, {}};
    // The parsed object keeps its keys in byte order.
    for (const auto& [path, record] : header->files->items()) {
        auto file = read_manifest_file(path, record);
        if (!file) return fail(file.error());
        add_occupied(plan.occupied, path);
        auto current = is_current(file.value());
        if (!current) return fail("verificar " + path + ": " + current.error());
        if (!current.value()) {
            plan.pending.push_back({file->path, file->size, std::move(file->hash)});
        }
    }
    return plan;
}

}  // namespace velmor::update
