/*
 * Compares one host with the entries of a NO_PROXY list until one exempts it.
 */
#include "net/no_proxy.h"

#include <string>

#include "base/text.h"

namespace velmor::net {

bool exempt_from_proxy(std::string_view no_proxy, std::string_view host) {
    std::string name = to_lower_ascii(host);
    if (name.size() > 2 && name.front() == '[' && name.back() == ']')
        name = name.substr(1, name.size() - 2);
    size_t start = 0;
    while (start <= no_proxy.size()) {
        size_t end = no_proxy.find_first_of(", ", start);
        if (end == std::string_view::npos) end = no_proxy.size();
        std::string entry = to_lower_ascii(no_proxy.substr(start, end - start));
        // Stepping past the end stops the loop. In "a, b" the comma and the space enclose an empty
        // entry, skipped below.
        start = end + 1;
        if (entry == "*") return true;
        while (!entry.empty() && entry.front() == '.')
            entry.erase(0, 1);
        if (entry.empty()) continue;
        if (name == entry) return true;
        // The dot keeps "badexample.com" from matching "example.com", which "a.example.com" does.
        if (name.size() > entry.size() && name.ends_with(entry) &&
            name[name.size() - entry.size() - 1] == '.')
            return true;
    }
    return false;
}

}  // namespace velmor::net
