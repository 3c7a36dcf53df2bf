#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "shell/app_handle.h"

namespace velmor::test {

struct RecordedEvent {
    std::string name;
    std::string payload;  // compact JSON as it would reach the page
};

// An application handle that records what tasks emit and the windows they ask for.
class RecordingApp : public shell::AppHandle {
public:
    void emit(std::string_view event, const nlohmann::json& payload) override {
        std::lock_guard lock(m_mutex);
        m_events.push_back({std::string(event), payload.dump()});
    }

    bool show_window(std::string_view label) override {
        std::lock_guard lock(m_mutex);
        m_shown.emplace_back(label);
        for (const auto& window : m_windows) {
            if (window.label == label) return true;
        }
        return false;
    }

    Result<void> create_window(const WindowSettings& settings) override {
        std::lock_guard lock(m_mutex);
        if (!m_create_failure.empty()) return fail(m_create_failure);
        m_windows.push_back(settings);
        return success();
    }

    void fail_window_creation(std::string text) {
        std::lock_guard lock(m_mutex);
        m_create_failure = std::move(text);
    }

    std::vector<RecordedEvent> events() const {
        std::lock_guard lock(m_mutex);
        return m_events;
    }
    // Only the events with this name, their payloads in order.
    std::vector<std::string> payloads(const std::string& name) const {
        std::lock_guard lock(m_mutex);
        std::vector<std::string> result;
        for (const auto& event : m_events) {
            if (event.name == name) result.push_back(event.payload);
        }
        return result;
    }
    std::vector<WindowSettings> windows() const {
        std::lock_guard lock(m_mutex);
        return m_windows;
    }
    std::vector<std::string> shown() const {
        std::lock_guard lock(m_mutex);
        return m_shown;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<RecordedEvent> m_events;
    std::vector<WindowSettings> m_windows;
    std::vector<std::string> m_shown;
    std::string m_create_failure;
};

}  // namespace velmor::test
