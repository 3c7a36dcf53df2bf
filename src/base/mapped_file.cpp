#include "base/mapped_file.h"

#include <utility>

namespace velmor {

// The moves; mapping and unmapping are the system's (mapped_file_posix.cpp,
// mapped_file_windows.cpp).

MappedView::MappedView(MappedView&& other) noexcept
    : m_address(std::exchange(other.m_address, nullptr)), m_size(std::exchange(other.m_size, 0)) {}

MappedView& MappedView::operator=(MappedView&& other) noexcept {
    if (this != &other) {
        MappedView gone(std::move(*this));
        m_address = std::exchange(other.m_address, nullptr);
        m_size = std::exchange(other.m_size, 0);
    }
    return *this;
}

}  // namespace velmor
