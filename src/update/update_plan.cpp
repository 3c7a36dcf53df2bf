#include "update/update_plan.h"

#include "update/release/system_names.h"

namespace velmor::update {

Result<ListedFiles> read_listed_files(const nlohmann::json& manifest) {
    auto header = read_client_manifest(manifest);
    if (!header) return fail(header.error());

    ListedFiles listed{std::move(header->version), {}, std::nullopt};
    // The parsed object keeps its keys in byte order.
    for (const auto& [path, record] : header->files->items()) {
        auto file = read_manifest_file(path, record);
        if (!file) {
            listed.fault = std::move(file).error();
            break;
        }
        listed.files.push_back(std::move(file).value());
    }
    // Judged on the whole list: two paths may collide only together.
    std::vector<std::string_view> paths;
    paths.reserve(listed.files.size());
    for (const ManifestFile& file : listed.files)
        paths.push_back(file.path);
    if (auto held = check_system_names(paths); !held) return fail(held.error());
    return listed;
}

Result<UpdatePlan> plan_update(const ListedFiles& listed, const LocalCheck& is_current) {
    UpdatePlan plan{listed.version, {}, {}};
    for (const ManifestFile& file : listed.files) {
        add_occupied(plan.occupied, file.path);
        auto current = is_current(file);
        if (!current) return fail("verificar " + file.path + ": " + current.error());
        if (!current.value()) plan.pending.push_back({file, {}});
    }
    if (listed.fault) return fail(*listed.fault);
    return plan;
}

Result<UpdatePlan> plan_update(const nlohmann::json& manifest, const LocalCheck& is_current) {
    auto listed = read_listed_files(manifest);
    if (!listed) return fail(listed.error());
    return plan_update(listed.value(), is_current);
}

}  // namespace velmor::update
