#pragma once
// The three records of a watch file, byte for byte: the settings (161), one row (9200) and
// one column's layout (60009). Each writer starts the message with its code; each reader
// takes a reader positioned after the code and reads the record's fields, skipping tags
// it does not know by their range.

#include "quotix/shell/shell_floor.h"

#include <cstdint>

#include "quotix/model/watch_settings.h"
#include "quotix/model/watch_row.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base

namespace VRK::Quotix {

inline constexpr std::uint16_t kCodeWatchSettings = 161;
inline constexpr std::uint16_t kCodeWatchRow = 9200;
inline constexpr std::uint16_t kCodeColumnLayout = 60009;

// The settings record: every field in its order. False when the message cannot take it.
bool BuildSettingsRecord(Base::CTagValueMessage& message, const WatchSettings& settings);
// Fields read into settings; those the record lacks keep their values.
void ReadSettingsRecord(Base::CTagValueReader& reader, WatchSettings& settings);

// One row: its flag, the key halves as saved (the master's key once resolved), the
// identity texts at their fixed widths, the roll-over index, order quantity, letter and
// remark.
bool BuildRowRecord(Base::CTagValueMessage& message, const WatchRow& row, std::int32_t rollOverIndex,
                    std::uint16_t code = kCodeWatchRow);
// The row's fields into a new row; index -1 when the record has none.
void ReadRowRecord(Base::CTagValueReader& reader, WatchRow& row, std::int32_t& rollOverIndex);

// Whether a row or column record, read from after its code, is whole: its fields lie back to
// back to the record's end, each at most once, and none is a message header's. A record that
// lost bytes swallows the next one's fields (its key among them) and fails this. The reader
// is left where it was.
bool RecordFieldsWhole(Base::CTagValueReader& reader);

bool BuildColumnRecord(Base::CTagValueMessage& message, const ColumnLayout& layout);
void ReadColumnRecord(Base::CTagValueReader& reader, ColumnLayout& layout);

}  // namespace VRK::Quotix
