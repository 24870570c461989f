#pragma once
// What the status bar shows of one access session: its text ("Login To Continue",
// "Connecting ... to  host", "DisConnected ...", or a refusal) and whether it is connected
// and logged in. Each session keeps its own, so one line's refusal never shows on another.

#include <mutex>
#include <string>

namespace VRK::Net {

// Thread: any; the session's threads write, the UI thread reads copies.
class CAccessStatus {
public:
    std::string Text() const
    {
        std::lock_guard guard(m_lock);
        return m_text;
    }
    void SetText(std::string text)
    {
        std::lock_guard guard(m_lock);
        m_text = std::move(text);
    }
    // A step of the download sequence: shown only while the line is up. A step reported
    // before the line dropped may reach the UI thread after it; it must not put its text over
    // "DisConnected ...", and once the line is down no step is under way any more.
    void SetStepText(std::string text)
    {
        std::lock_guard guard(m_lock);
        if (m_connected)
            m_text = std::move(text);
    }
    bool Connected() const
    {
        std::lock_guard guard(m_lock);
        return m_connected;
    }
    void SetConnected(bool on)
    {
        std::lock_guard guard(m_lock);
        m_connected = on;
    }
    // A lost line: not connected, and "DisConnected ..." unless a refusal's reason is
    // showing, which the user must still be able to read.
    void SetDisconnected()
    {
        std::lock_guard guard(m_lock);
        if (m_text.rfind(kRefusedPrefix, 0) != 0)
            m_text = "DisConnected ...";
        m_connected = false;
    }

    static constexpr const char* kRefusedPrefix = "Access server refused";

private:
    mutable std::mutex m_lock;
    std::string m_text;
    bool m_connected = false;
};

}  // namespace VRK::Net
