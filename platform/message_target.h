#pragma once
// Window messages to the main frame or a dialog, without a window system below the
// shell: lower subsystems hold an IMessageTarget and post or send numbered messages.
// The shell implements it over Qt's event loop; tests plug in CRecordingTarget.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace VRK::Platform {

using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr std::uint32_t WM_USER = 0x0400;
inline constexpr std::uint32_t WM_CLOSE = 0x0010;

class IMessageTarget {
public:
    virtual ~IMessageTarget() = default;
    // Queued: returns at once; the payload (if any) belongs to the handler.
    virtual bool PostMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
    // Synchronous: on the owner's thread a direct call, from another thread a blocking
    // queued call; the payload stays with the sender.
    virtual LRESULT SendMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) = 0;
};

// Records every message; an optional handler answers sent messages and may free
// posted payloads. Thread-safe.
class CRecordingTarget final : public IMessageTarget {
public:
    struct Entry {
        std::uint32_t message;
        WPARAM wParam;
        LPARAM lParam;
        bool sent;
    };
    using Handler = std::function<LRESULT(const Entry&)>;

    void SetHandler(Handler handler);
    bool PostMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) override;
    LRESULT SendMessage(std::uint32_t message, WPARAM wParam, LPARAM lParam) override;

    std::vector<Entry> Entries() const;
    std::size_t Count(std::uint32_t message) const;
    void Clear();

private:
    LRESULT Record(const Entry& entry);

    mutable std::mutex m_mutex;
    std::vector<Entry> m_entries;
    Handler m_handler;
};

}  // namespace VRK::Platform
