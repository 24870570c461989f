#pragma once
// The security master record as a reader of master messages sees it: the fields of a 257 (a
// contract changed) or a 7010 (a chain's contract) message into the plug-in interface
// header's record layout, and the expiry key the master's lists name a contract's expiry by.
// One codec for the host and the plug-ins that build it: the master store's own decode and
// keys are these functions (master_store.cpp, master_record.cpp), so a record reads and is
// named the same on both sides.

#include <string>

#include "base/plugin_api/korvu_plugin_api.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV {

// Every field of the rest of the message that the record has, into the record; the other
// fields are passed over. A value cut short leaves its field as it was; a text longer than
// its field is cut to the field's width, and a text ends at its first zero byte with the rest
// of the field zero. Thread: any (no shared state).
void DecodeMasterRecord(VRK::Base::CTagValueReader& reader, KorvuMasterRecord& record);

// The expiry as the master's indexes and lists name it: "%012llu" of ExpiryTime when it is at
// least 1, else the ExpiryKey text.
std::string ExpiryKey(const KorvuMasterRecord& record);

}  // namespace VRK::KORV
