#include "ui/grid/grid_rules.h"

#include <cstring>
#include <new>

#include "base/log/vrk_log.h"
#include "base/wire/tag_value.h"

namespace VRK::UI {

GridKeyAction DecideGridKey(int key, bool ctrl, bool alt, bool shift, bool editorOpen, bool popupOpen)
{
    if (popupOpen)
        return GridKeyAction::ToPopupMenu;
    if (editorOpen || !ctrl || alt || shift)
        return GridKeyAction::PassOn;
    switch (key) {
    case 'C':
        return GridKeyAction::Copy;
    case 'X':
        return GridKeyAction::Cut;
    case 'V':
        return GridKeyAction::Paste;
    default:
        return GridKeyAction::PassOn;
    }
}

SortStep NextSortStep(int state, bool multipleSort)
{
    SortStep step;
    if (!multipleSort || state != -1) {
        step.ascending = state < 1;
        step.add = multipleSort;
        return step;
    }
    step.remove = true;
    return step;
}

bool RowOverlapsArea(int rowTop, int rowBottom, int areaTop, int areaBottom)
{
    return rowBottom >= areaTop && rowTop <= areaBottom;
}

bool CGridClipboardBuffer::Append(std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t length)
{
    if (m_data && m_length + length <= kStep && m_length + length <= m_capacity) {
        if (length != 0)
            std::memcpy(m_data.get() + m_length, bytes.get(), length);
        m_length += length;
        return true;
    }
    std::uint32_t capacity = m_length + kStep;
    if (length > kStep)
        capacity += length;
    std::unique_ptr<std::uint8_t[]> grown(new (std::nothrow) std::uint8_t[capacity]());
    if (!grown) {
        Util::CVRKLog::Log("cannot make the clipboard array, chunk dropped", 0, "VRK::UI::CGridClipboardBuffer::Append",
                           __LINE__);
        return false;
    }
    if (m_length != 0)
        std::memcpy(grown.get(), m_data.get(), m_length);
    if (length != 0)
        std::memcpy(grown.get() + m_length, bytes.get(), length);
    m_data = std::move(grown);
    m_capacity = capacity;
    m_length += length;
    return true;
}

void CGridClipboardBuffer::Clear()
{
    m_data.reset();
    m_length = 0;
    m_capacity = 0;
}

int WalkPastedMessages(const std::uint8_t* data, std::size_t size, const PasteRecordFn& pasteRecord)
{
    int handed = 0;
    std::size_t offset = 0;
    while (data != nullptr && offset + kPasteHeaderSize <= size) {
        std::uint16_t body = 0;
        std::memcpy(&body, data + offset + kPasteLengthOffset, sizeof(body));
        const std::size_t messageLength = kPasteHeaderSize + body;
        if (messageLength > size - offset || messageLength > 0xFFFF) {
            Util::CVRKLog::Log("pasted message runs past the clipboard data, rest ignored", 0,
                               "VRK::UI::WalkPastedMessages", __LINE__);
            break;
        }
        Base::CTagValueReader reader(data + offset, messageLength);
        const std::uint16_t consumed = pasteRecord(reader);
        ++handed;
        if (consumed == 0 || consumed > messageLength)
            break;
        offset += consumed;
    }
    return handed;
}

std::uint16_t ConsumeWholeRecord(Base::CTagValueReader& reader, std::uint16_t messageLength)
{
    std::uint16_t end = reader.GetEnd();
    if (end > messageLength)
        return 0;
    reader.SetPosition(end);
    return reader.GetPosition();
}

}  // namespace VRK::UI
