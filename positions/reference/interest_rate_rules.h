#pragma once
// The decisions of the "InterestRate" dialog, without a display: the exchange check and
// the grid's rows, the begin/end guard of the rate edits, and Save.

#include <optional>
#include <string>
#include <vector>

#include "positions/reference/interest_rate_profile.h"
#include "positions/reference/reference_master_query.h"

namespace VRK::UI {
class IMessageBox;
}

namespace VRK::KORV {

inline constexpr const char* kInterestRateCaption = "InterestRate";
inline constexpr const char* kInterestAlreadySaved = "This data is already saved. Please change the value.";
inline constexpr const char* kInterestSaved = "Data saved successfully.";
inline constexpr const char* kInterestNotSaved = "Data could not be saved.";
inline constexpr const char* kInterestBadRate = "Interest rate must be a number.";
inline constexpr const char* kExchangeCaption = "Exchange";
inline constexpr const char* kInvalidExchange = "Invalid Exchange ";
inline constexpr double kDefaultInterestRate = 10.0;
// The characters a rate cell accepts.
inline constexpr const char* kRateCharacters = ".0123456789";

struct InterestRateRow {
    std::string SecurityType;
    std::string Rate;  // the cell's text
};

// The process-wide state of the dialog's store: whether the next opening reloads.
// Thread: the UI thread.
struct InterestRateState {
    InterestRateTable& Table;
    CInterestRateProfile& Store;
    bool Reload = false;
};

// Thread: the UI thread; no lock.
class InterestRateRules {
public:
    enum class SaveResult { Nothing, AlreadySaved, BadRate, Saved, NotWritten };

    InterestRateRules(InterestRateState& state, ReferenceMasterQuery query, VRK::UI::IMessageBox& box);

    // The dialog's set-up: the store reloads when a save asked for it.
    void Initialise();
    // Leaving the exchange edit: whether Save is enabled (a master of it is loaded); the
    // rows are filled for a non-empty exchange.
    bool OnExchangeLeft(const std::string& exchange);
    // Tab or Enter without a suggestion list: false, with "Invalid Exchange " shown, when
    // the exchange has no master.
    bool CheckExchange(const std::string& exchange);
    std::vector<std::string> Suggestions(const std::string& typed) const;
    // The rows of the exchange: its stored rates, else every type of its master at 10.00.
    void Fill(const std::vector<std::string>& types, const std::string& exchange);

    // Edit tracking of the rate column.
    void BeginEdit(int row);
    void EndEdit(int row, const std::string& text);

    SaveResult Save(const std::string& exchange);

    std::vector<InterestRateRow>& Rows() { return m_rows; }
    const std::vector<InterestRateRow>& Rows() const { return m_rows; }
    bool SaveEnabled() const { return m_saveEnabled; }
    // The row whose rate stopped the last save (-1: none).
    int BadRow() const { return m_badRow; }

private:
    void ShowBox(const char* caption, const char* text, int icon);

    InterestRateState& m_state;
    ReferenceMasterQuery m_query;
    VRK::UI::IMessageBox& m_box;
    std::vector<InterestRateRow> m_rows;
    std::optional<double> m_begin;
    std::optional<double> m_end;
    bool m_savedUnedited = false;  // saved with no rate edited since: the same rows again
    bool m_saveEnabled = true;
    int m_badRow = -1;
};

// "%.2lf" of a rate.
std::string FormatRate(double rate);

}  // namespace VRK::KORV
