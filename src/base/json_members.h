#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velmor {

// A member of a server document, read by type: another type, or a value that is not an object,
// counts as absent.
[[nodiscard]] inline const nlohmann::json* find_member(const nlohmann::json& value,
                                                       const char* name) {
    if (!value.is_object()) return nullptr;
    auto member = value.find(name);
    return member == value.end() ? nullptr : &*member;
}

[[nodiscard]] inline std::optional<std::string> string_member(const nlohmann::json& value,
                                                              const char* name) {
    const nlohmann::json* member = find_member(value, name);
    if (member == nullptr || !member->is_string()) return std::nullopt;
    return member->get<std::string>();
}

// Only a non-negative integer written without fraction or exponent, within 64 bits; the parser
// reads 1.5, 1e3 and numbers above the range as floating point, and -1 as signed.
[[nodiscard]] inline std::optional<std::uint64_t> unsigned_member(const nlohmann::json& value,
                                                                  const char* name) {
    const nlohmann::json* member = find_member(value, name);
    if (member == nullptr) return std::nullopt;
    if (member->is_number_unsigned()) return member->get<std::uint64_t>();
    if (member->is_number_integer() && member->get<std::int64_t>() >= 0) {
        return static_cast<std::uint64_t>(member->get<std::int64_t>());
    }
    return std::nullopt;
}

}  // namespace velmor
