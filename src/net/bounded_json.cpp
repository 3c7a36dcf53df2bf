#include "net/bounded_json.h"

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

namespace velmor::net {

namespace {

using Json = nlohmann::json;

// What parts of a document take on the heap, as an estimate that errs high: allocations carry a
// header and round up, and an array's storage doubles as it grows.
constexpr std::size_t kAllocationOverhead = 16;
constexpr std::size_t kArraySlot = 2 * sizeof(Json);
// A red-black tree node: three links and a colour, then the member.
constexpr std::size_t kObjectNode =
    4 * sizeof(void*) + sizeof(std::pair<const std::string, Json>) + kAllocationOverhead;
constexpr std::size_t kObjectStorage = sizeof(Json::object_t) + kAllocationOverhead;
constexpr std::size_t kArrayStorage = sizeof(Json::array_t) + kAllocationOverhead;
constexpr std::size_t kStringStorage = sizeof(Json::string_t) + kAllocationOverhead;
// Characters past this fit in the string itself.
constexpr std::size_t kShortString = 15;

std::size_t characters_cost(std::size_t length) {
    return length > kShortString ? length + 1 + kAllocationOverhead : 0;
}

// The parser's events built into a document, as its own builder does, with two differences:
// strings and keys are moved out of the parser rather than copied, so the longest string is
// never held twice, and the parse stops once the document passes kMaxJsonDepth levels or its
// estimated memory passes kMaxJsonMemory. (The parser's callback could count levels too, but it
// rescans the enclosing object after every object it closes: quadratic in the manifest's
// thousands of file records.)
class BoundedBuilder {
public:
    BoundedBuilder(Json& root, MemoryShare* charged) : m_root(root), m_charged(charged) {}

    [[nodiscard]] const std::string& refusal() const { return m_refusal; }

    bool null() { return place(Json(nullptr), 0) != nullptr; }
    bool boolean(bool value) { return place(Json(value), 0) != nullptr; }
    bool number_integer(Json::number_integer_t value) { return place(Json(value), 0) != nullptr; }
    bool number_unsigned(Json::number_unsigned_t value) { return place(Json(value), 0) != nullptr; }
    bool number_float(Json::number_float_t value, const Json::string_t&) {
        return place(Json(value), 0) != nullptr;
    }
    bool string(Json::string_t& value) {
        const std::size_t cost = kStringStorage + characters_cost(value.size());
        return place(Json(std::move(value)), cost) != nullptr;
    }
    bool binary(Json::binary_t& value) {
        const std::size_t cost = kStringStorage + characters_cost(value.size());
        return place(Json::binary(std::move(value)), cost) != nullptr;
    }
    bool start_object(std::size_t) { return open(Json::object(), kObjectStorage); }
    bool start_array(std::size_t) { return open(Json::array(), kArrayStorage); }
    bool key(Json::string_t& name) {
        if (!charge(kObjectNode + characters_cost(name.size()))) return false;
        // A repeated key keeps its last value, as the parser's own builder does.
        m_member = &m_stack.back()->get_ref<Json::object_t&>()[std::move(name)];
        return true;
    }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception& error) {
        throw error;
    }

private:
    // The value's place: the root, the end of the open array, or the member just named. Null when
    // the document would pass its memory limit.
    Json* place(Json&& value, std::size_t cost) {
        if (m_stack.empty()) {
            if (!charge(cost)) return nullptr;
            m_root = std::move(value);
            return &m_root;
        }
        Json& parent = *m_stack.back();
        if (parent.is_array()) {
            if (!charge(cost + kArraySlot)) return nullptr;
            auto& elements = parent.get_ref<Json::array_t&>();
            elements.push_back(std::move(value));
            return &elements.back();
        }
        if (!charge(cost)) return nullptr;
        *m_member = std::move(value);
        return m_member;
    }

    bool open(Json&& container, std::size_t cost) {
        if (m_stack.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
            m_refusal = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
            return false;
        }
        Json* placed = place(std::move(container), cost);
        if (placed == nullptr) return false;
        // Stays valid while the container is open: its parent gains nothing until it closes.
        m_stack.push_back(placed);
        return true;
    }

    bool close() {
        m_stack.pop_back();
        return true;
    }

    bool charge(std::size_t cost) {
        m_memory += cost;
        if (m_memory > kMaxJsonMemory) {
            m_refusal = "JSON would take more than " + std::to_string(kMaxJsonMemory) +
                        " bytes once parsed";
            return false;
        }
        if (m_charged && !m_charged->take(cost)) {
            m_refusal = "JSON would take more memory than the process leaves to JSON";
            return false;
        }
        return true;
    }

    Json& m_root;
    MemoryShare* m_charged;
    std::vector<Json*> m_stack;
    Json* m_member = nullptr;
    std::size_t m_memory = 0;
    std::string m_refusal;
};

// The longest stretch of `text` the parser's reader may hold at once: the inside of a string, or
// what lies between two structural characters outside strings (a number or a literal, and the
// blanks around it). Only an upper bound: the parser itself judges whether the text is JSON.
std::size_t longest_token(std::string_view text) {
    std::size_t longest = 0;
    std::size_t run = 0;
    bool in_string = false;
    bool escaped = false;
    for (const char c : text) {
        bool ends_run = false;
        if (in_string) {
            if (escaped) {
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                in_string = false;
                ends_run = true;
            }
        } else if (c == '"') {
            in_string = true;
            ends_run = true;
        } else {
            ends_run = c == '{' || c == '}' || c == '[' || c == ']' || c == ',' || c == ':';
        }
        if (ends_run) {
            longest = std::max(longest, run);
            run = 0;
        } else {
            ++run;
        }
    }
    return std::max(longest, run);
}

}  // namespace

Result<nlohmann::json> parse_bounded_json(std::string_view text, MemoryShare* charged) {
    if (longest_token(text) > kMaxJsonToken) {
        return fail("JSON token longer than " + std::to_string(kMaxJsonToken) + " bytes");
    }
    try {
        Json document;
        BoundedBuilder builder(document, charged);
        if (Json::sax_parse(text, &builder)) return document;
        return fail(builder.refusal());
    } catch (const Json::exception& parse_error) {
        return fail(parse_error.what());
    }
}

}  // namespace velmor::net
