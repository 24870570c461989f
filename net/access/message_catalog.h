#pragma once
// The access-server protocol's request/response pairs and their display names, and the
// entries of the download sequence built from them. The catalogue is constant data:
// any thread may read it.

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "base/vrk_string.h"
#include "net/wire/message_codes.h"

namespace VRK::Net {

// One pair of the protocol as the session walks it. Owned by value by its sequence.
struct MessageSequenceEntry {
    MessageCode RequestCode = 0;
    MessageCode ResponseCode = 0;       // 0: no response expected
    VRK::Base::CVRKString RequestName;  // empty when not set
    VRK::Base::CVRKString ResponseName;
};

// Iteration follows insertion order; the session's cursor is an index into it.
using MessageSequence = std::vector<MessageSequenceEntry>;

struct MessageCatalogRow {
    MessageCode RequestCode;
    MessageCode ResponseCode;
    std::string_view RequestName;
    std::string_view ResponseName;
};

// Thread: any; constant after construction, so read without a lock.
class MessageCatalog {
public:
    // Every row, in ascending request code.
    static std::span<const MessageCatalogRow> Rows();
    // The row of a request code, or nullptr.
    static const MessageCatalogRow* Find(MessageCode requestCode);
    // The row whose response completes it, or nullptr; no two rows share a response code.
    static const MessageCatalogRow* FindByResponse(MessageCode responseCode);
};

// Appends the catalogue's entry for the request code; false (sequence unchanged) for a
// code the catalogue does not hold.
bool AppendFromCatalog(MessageSequence& sequence, MessageCode requestCode);

// Appends a ready entry (the session's own first entry, plug-in pairs).
void AppendEntry(MessageSequence& sequence, const MessageSequenceEntry& entry);

}  // namespace VRK::Net
