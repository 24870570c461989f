#pragma once
// The grid's decisions that need no window: the clipboard keys, the header-click sort
// cycle, the row-overlap test of a redraw, the pending clipboard buffer and the walk over
// pasted messages. Thread: the UI thread's, like the grids that use them; no shared state.

#include <cstdint>
#include <functional>
#include <memory>

namespace VRK::Base {
class CTagValueReader;
}

namespace VRK::UI {

// The private clipboard format and the MIME type that carries it.
inline constexpr const char* kKorvClipboardFormat = "KORV_CLIPBOARD";
inline constexpr const char* kKorvClipboardMime = "application/x-korvu-KORV_CLIPBOARD";

// Tag-value messages on the clipboard: a 10-byte header whose 16-bit little-endian field at
// byte 8 holds the body length.
inline constexpr std::uint32_t kPasteHeaderSize = 10;
inline constexpr std::uint32_t kPasteLengthOffset = 8;

enum class GridKeyAction { PassOn, ToPopupMenu, Copy, Cut, Paste };

// What a key press does: a pop-up menu sees everything first, an open editor keeps every
// key, and only Ctrl without Alt or Shift makes C, X and V the grid's clipboard keys.
GridKeyAction DecideGridKey(int key, bool ctrl, bool alt, bool shift, bool editorOpen, bool popupOpen);

// A header click on a column in state (1 ascending, -1 descending, 0 none).
struct SortStep {
    bool remove = false;    // take the column out of the sort
    bool ascending = true;  // else: sort it this way
    bool add = false;       // keep the other sorted columns
};
SortStep NextSortStep(int state, bool multipleSort);

// A row needs its repaint when it overlaps the grid area at all.
bool RowOverlapsArea(int rowTop, int rowBottom, int areaTop, int areaBottom);

// Data appended in chunks before it goes on the clipboard. The array grows in 4096-byte
// steps: appends stay in place while the total fits the first 4096 bytes, beyond that each
// append makes a new array.
class CGridClipboardBuffer {
public:
    static constexpr std::uint32_t kStep = 4096;

    // Takes the chunk; false (and the chunk dropped) when no array could be made.
    bool Append(std::unique_ptr<std::uint8_t[]> bytes, std::uint32_t length);
    const std::uint8_t* Data() const { return m_data.get(); }
    std::uint32_t Length() const { return m_length; }
    std::uint32_t Capacity() const { return m_capacity; }
    void Clear();

private:
    std::unique_ptr<std::uint8_t[]> m_data;
    std::uint32_t m_length = 0;
    std::uint32_t m_capacity = 0;
};

// Walks a block of pasted messages and hands each whole one to pasteRecord, which gives the
// bytes it consumed. A message is read only when its header fits and its body fits the
// bytes left; the walk stops at a fragment, or when a record consumes nothing or more than
// its message. Gives the number of messages handed over.
using PasteRecordFn = std::function<std::uint16_t(VRK::Base::CTagValueReader&)>;
int WalkPastedMessages(const std::uint8_t* data, std::size_t size, const PasteRecordFn& pasteRecord);

// What the base's PasteRecord consumes: the whole message unread.
std::uint16_t ConsumeWholeRecord(VRK::Base::CTagValueReader& reader, std::uint16_t messageLength);

}  // namespace VRK::UI
