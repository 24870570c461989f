#pragma once
// CBonusSplitProfile: the processed corporate actions in "Data/Profile/BonusSplit/
// BonusSplit.qrf", one 212-byte record of code 9200 per slot, and the process-wide live
// action list the corporate-action dialog and its list work on.

#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

#include "base/records/record_file.h"

namespace VRK::Base {
class CTagValueMessage;
class CTagValueReader;
}  // namespace VRK::Base

namespace VRK::KORV {

// Operators of a corporate action, by their place in the dialog's list.
enum CorporateActionOperator : std::int32_t {
    kActionBonus = 0,
    kActionDividend = 1,
    kActionSplit = 2,
    kActionRights = 3,
    kActionSymbolChange = 4,
};
inline constexpr std::int32_t kActionOperators = 5;
// "BONUS", "DIVIDEND", "SPLIT", "RIGHTS", "Symbol Change"; empty outside 0-4.
std::string_view ActionOperatorName(std::int32_t op);

inline constexpr std::uint16_t kCorporateActionCode = 9200;
inline constexpr std::size_t kCorporateActionRecordSize = 212;
// Text widths of a record; a longer text is cut at its width.
inline constexpr std::size_t kActionDateWidth = 22;
inline constexpr std::size_t kActionExchangeWidth = 48;
inline constexpr std::size_t kActionSymbolWidth = 32;

// One processed action. Only RecNo, Deleted, the four texts, the operator, the two ratios and
// the dividend are stored; the rights figures live while the program runs.
struct CorporateActionRecord {
    std::uint8_t Deleted = 0;
    std::int32_t RecNo = 0;
    std::string DateText;  // "ddMMMyyyy"
    std::string Exchange;
    std::string Symbol;
    std::string NewSymbol;
    std::int32_t Operator = kActionBonus;
    std::int32_t FirstRatio = 0;   // bonus shares given, split old face value, rights old lot
    std::int32_t SecondRatio = 0;  // bonus shares held, split new face value, rights new lot
    std::string SpareText;         // always empty
    double Dividend = 0;
    double ClosePrice = 0, IssuePrice = 0;
    double Entitlement = 0, ExistingShares = 0;

    bool operator==(const CorporateActionRecord&) const = default;
};

// RecNo -> action.
using LiveActionList = std::map<std::int32_t, CorporateActionRecord>;

// The finished 212-byte record of an action (texts at full width).
VRK::Base::CTagValueMessage EncodeActionRecord(const CorporateActionRecord& record);

// Thread: the UI thread (start-up and the corporate-action dialog); m_mutex guards the
// lists, the next number and the last write error against a plug-in thread's settlement
// request all the same. Lock order: m_mutex, then the file's own lock; nothing called with
// m_mutex held takes it again.
class CBonusSplitProfile final : public VRK::Base::CVRKFileImpl {
public:
    CBonusSplitProfile() = default;
    ~CBonusSplitProfile() override;

    // Opens (creating) "<application folder>/Data/Profile/BonusSplit/<name>.qrf" and, with
    // load set, reads it: a record that is torn, of another code, of an operator outside
    // 0-4 or whose number is not its slot's is skipped and logged with its slot; a file whose
    // length does not fit the records read is rewritten with them renumbered from 0, the old
    // file kept as the dated backup. A rewrite that fails leaves the file as it was.
    // True: a file that cannot be opened leaves the store empty and its writes go nowhere.
    bool Load(const std::string& name, bool load);
    bool OnRecord(VRK::Base::CTagValueReader& reader) override;
    // Reads one record's fields; unknown tags are skipped.
    static CorporateActionRecord DecodeRecord(VRK::Base::CTagValueReader& reader);
    // Writes the action into its slot, flushed. False when the file refused it; the reason
    // is then LastWriteError().
    bool WriteRecord(const CorporateActionRecord& record);
    std::string LastWriteError() const;

    // The live action list (a copy), and its changes.
    LiveActionList Live() const;
    void PutLive(const CorporateActionRecord& record);
    void MarkLiveDeleted(std::int32_t recNo);
    // Every action of the live list to its slot (the dialog's close).
    void WriteLiveActions();
    // A slot no stored or listed action uses, deleted ones included.
    std::int32_t NewRecNo();
    // The folder the store lies under; empty: the application folder.
    void SetRootFolder(std::string root) { m_root = std::move(root); }

private:
    void ReadSlots();
    // WriteRecord for a caller that holds m_mutex: it takes no lock of the store.
    bool WriteSlotLocked(const CorporateActionRecord& record);

    mutable std::mutex m_mutex;
    std::string m_root;
    LiveActionList m_live;
    std::map<std::int32_t, CorporateActionRecord> m_read;  // records read, during Load
    std::size_t m_recordsRead = 0;
    std::size_t m_recordsLeftOut = 0;  // slots that hold bytes but no action, during Load
    std::int64_t m_slot = 0;  // the slot being read, for the log
    std::int32_t m_nextRecNo = 0;
    std::string m_writeError;  // the last refused write's reason
};

}  // namespace VRK::KORV
