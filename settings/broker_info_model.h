#pragma once
// The broker information dialog's decisions, without its widgets: who is the
// administrator, the two grids' record models with their name checks, what Save and OK
// send and in which order, and what a failed send tells the user.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "base/session_codes/exchange_tables.h"
#include "settings/broker_info_messages.h"
#include "ui/message_box.h"

namespace VRK::Settings {

inline constexpr const char* kAdministratorId = "ADMIN";
inline constexpr const char* kBrokerInfoCaption = "Broker Info";
inline constexpr const char* kNameCheckCaption = "BrokerInfo";
inline constexpr const char* kSegmentExists = "Segment already exist";
inline constexpr const char* kLinkNameExists = "Name already exist";
inline constexpr const char* kDeleteQuestion = "Are you sure want to delete Parameter";
inline constexpr const char* kLinkNameMissing = "Enter a name for every link";
inline constexpr const char* kNotSent = "Broker information was not sent: there is no connection to the server";
inline constexpr const char* kSaveCaption = "Save";
inline constexpr const char* kOkCaption = "OK";

// The whole login id, letter case included.
bool IsAdministrator(const std::string& loginId);

// The address a link opens: only an http or https address with a host (parsed as a URL,
// never handed to a shell); empty for anything else, which then shows as text.
std::string OpenableLink(const std::string& site);

// The name as the checks compare it: ASCII letters lower-cased, at most 48 bytes.
std::string NameKey(const std::string& name);

// Asks the user; true when the answer is OK/Yes. Thread: the UI thread.
using AskFn = std::function<bool(const VRK::UI::MessageBoxRequest& request)>;

// The segment grid's records: by segment (compared over its first 48 bytes), then by grid
// row id. Rows come from the user's exchange list; the server only fills them in.
// Thread: the UI thread.
class CSegmentGridModel {
public:
    // One row per exchange, in the set's order; `nextRowId` gives each its grid row id.
    void Fill(const std::set<std::string>& exchanges, const std::function<int()>& nextRowId);
    // The grid row id the server's row lands on, or nothing when the segment is not the
    // user's (the row is dropped).
    std::optional<int> UpdateSegmentRow(const SegmentRow& row);
    // False (refused) when a record of another row has the same name in any letter case.
    bool CheckSegmentName(const std::string& name, int rowId) const;
    // The typed text becomes the field of the row's record.
    void SetMemberCode(int rowId, const std::string& text);
    void SetRegistrationNo(int rowId, const std::string& text);
    const SegmentRow* RecordOfRow(int rowId) const;
    // Every record, segment by segment, rows in id order: what Save sends.
    std::vector<SegmentRow> Records() const;
    // The row ids in the order the grid shows them.
    std::vector<int> RowIds() const;

private:
    SegmentRow* Find(int rowId);
    std::map<std::string, std::map<int, SegmentRow>> m_records;
};

// The link grid's records: by name (byte order), then by grid row id. A record stays after
// its row is removed or renamed, marked deleted, so Save tells the server to drop it.
// Thread: the UI thread.
class CLinkGridModel {
public:
    // A server row: no duplicate check.
    void AddServerRow(const LinkRow& row, int rowId);
    // False (refused) when a live record of another row has the same name in any letter case.
    bool CheckLinkName(const std::string& name, int rowId) const;
    // Gives the row the name. A record the row had under another name is marked deleted
    // and its site moves to the new one. Check the name first.
    void SetName(int rowId, const std::string& name);
    void SetSite(int rowId, const std::string& site);
    // Marks the row's record deleted; false when the row had none (a new, unnamed row).
    bool DeleteRow(int rowId);
    // The row's live record, or null.
    const LinkRow* RecordOfRow(int rowId) const;
    // Every record, name by name, rows in id order, deleted ones included.
    std::vector<LinkRow> Records() const;
    // A row with a site but no name, or two live rows of one name: the first such row id.
    std::optional<int> FirstUnnamedRow() const;
    std::optional<int> FirstDuplicateRow() const;

private:
    LinkRow* Live(int rowId);
    std::map<std::string, std::map<int, LinkRow>> m_records;
    std::map<int, std::string> m_siteOfUnnamed;  // sites typed before the row had a name
};

struct BrokerInfoServices {
    // Sends one message on the logged-in user's access session; false when it has none.
    std::function<bool(VRK::Base::CTagValueMessage&)> send;
    std::string loginId;
    VRK::UI::IMessageBox* box = nullptr;
    void* owner = nullptr;
};

// Thread: the UI thread; one per open dialog.
class CBrokerInfoRules {
public:
    explicit CBrokerInfoRules(BrokerInfoServices services);

    bool IsAdministrator() const { return m_admin; }
    // Button 1's caption.
    const char* ButtonCaption() const { return m_admin ? kSaveCaption : kOkCaption; }
    // Asks the server for the broker information (398); false when it could not be sent.
    bool Open();
    // Button 1. With caption "Save": the record, every segment record, every link record,
    // then 400; with "OK": 400 alone. True when the dialog may close. A link row that fails
    // its check, or a send that fails, is told to the user and the dialog stays.
    bool OnButton1(const std::string& caption, const VRK::Net::BrokerInfoRecord& record,
                   const CSegmentGridModel& segments, const CLinkGridModel& links);
    // The refused-name message of either grid.
    void TellNameExists(const char* text) const;
    // The delete question; true on OK.
    bool AskDelete() const;

private:
    bool SendAll(std::vector<VRK::Base::CTagValueMessage>& messages);

    BrokerInfoServices m_services;
    bool m_admin;
};

}  // namespace VRK::Settings
