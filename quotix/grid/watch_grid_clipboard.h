#pragma once
// Watch rows on the clipboard: each row one script record (code 9200) under the grid
// base's private format, back to back. A copy keeps the key, the identity texts, remark,
// order quantity and roll-over letter; prices go along for other readers but a paste
// never takes them.

#include "quotix/grid/grid_floor.h"

#include <cstdint>
#include <string>

#include "quotix/model/watch_row.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base

namespace VRK::Quotix {

inline constexpr std::uint16_t kCodeScriptRecord = 9200;

// The record of one row. A resolved row carries its master's key; an unresolved one the
// texts of its Exchange and SecurityID cells as 49-byte fields (absent when empty).
bool BuildClipboardRecord(Base::CTagValueMessage& message, const WatchRow& row, const std::string& exchangeCell,
                          const std::string& securityIdCell);
// The fields of a framed record into a zeroed row, texts cut to their widths. False for a
// record of another code.
bool ReadClipboardRecord(Base::CTagValueReader& reader, WatchRow& row);

}  // namespace VRK::Quotix
