#include "quotix/shell/watch_name.h"

#include "platform/file_util.h"

namespace VRK::Quotix {

namespace {

bool IsNameCharacter(char16_t c)
{
    return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || c == u'.' ||
           c == u'-';
}

}  // namespace

CWatchNameCheck::CWatchNameCheck(std::function<bool(const std::u16string&)> isOpen) : m_isOpen(std::move(isOpen)) {}

WatchNameDecision CWatchNameCheck::Check(const std::u16string& text, std::u16string& chosen) const
{
    WatchNameDecision decision;
    if (text.empty()) {
        decision.Message = kWatchNameEmptyText;
        return decision;
    }
    chosen = text;
    std::string narrow;
    for (const char16_t c : text) {
        if (!IsNameCharacter(c)) {
            narrow.clear();
            break;
        }
        narrow += static_cast<char>(c);
    }
    // "." and ".." pass the character rule but would name a folder, not a watch file.
    if (narrow.empty() || !Platform::IsPlainFileName(narrow)) {
        decision.Message = kWatchNameCharactersText;
        decision.ClearEdit = true;
        chosen.clear();
        return decision;
    }
    if (m_isOpen && m_isOpen(text)) {
        decision.Message = kWatchNameOpenText;
        chosen.clear();
        return decision;
    }
    decision.Accepted = true;
    return decision;
}

}  // namespace VRK::Quotix
