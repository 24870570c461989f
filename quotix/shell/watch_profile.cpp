#include "quotix/shell/watch_profile.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <regex>
#include <thread>

#include <sys/stat.h>

#include "base/app_paths.h"
#include "base/damaged_files.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "platform/file_util.h"
#include "quotix/shell/watch_data_hub.h"
#include "quotix/shell/watch_file_records.h"

namespace VRK::Quotix {

namespace fs = std::filesystem;

namespace {

constexpr const char* kExtension = ".qrf";
constexpr const char* kBackupFolder = "Data/WatchBackup";
constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
constexpr int kKindById = 0;
constexpr int kKindExpiries = 8;
constexpr int kKindAtExpiry = 9;
constexpr int kKindOptionAtStrike = 13;

void Log(const std::string& text, int line) { Util::CVRKLog::Log(text.c_str(), 0, "VRK::Quotix::CWatchProfile", line); }

template <std::size_t N>
std::string FieldText(const char (&field)[N])
{
    return std::string(field, strnlen(field, N));
}

bool SameIgnoringCase(const std::string& a, const std::string& b)
{
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Days since 1970-01-01 of a calendar date (proleptic Gregorian).
std::int64_t DaysFromCivil(std::int64_t y, unsigned m, unsigned d)
{
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

bool LocalFields(std::int64_t time, std::tm& fields)
{
    const std::time_t t = static_cast<std::time_t>(time);
    return ::localtime_r(&t, &fields) != nullptr;
}

int DaysInMonth(int year, int month)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : kDays[month - 1];
}

MasterRequest Request(int kind, const std::string& exchange, const std::string& type = {},
                      const std::string& symbol = {}, const std::string& expiry = {})
{
    MasterRequest request;
    request.Kind = kind;
    MasterRequest::SetText(request.Exchange, Util::Utf8ToUtf16(exchange));
    MasterRequest::SetText(request.InstrumentType, Util::Utf8ToUtf16(type));
    MasterRequest::SetText(request.Symbol, Util::Utf8ToUtf16(symbol));
    MasterRequest::SetText(request.Expiry, Util::Utf8ToUtf16(expiry));
    return request;
}

bool IsOption(const WatchRow& row)
{
    const std::string type = FieldText(row.OptionType);
    return type == "CE" || type == "PE";
}

}  // namespace

CWatchProfile::CWatchProfile(CWatchDataHub& hub, HostClock clock)
    : m_hub(hub),
      m_clock(std::move(clock)),
      m_sleep([](std::chrono::milliseconds wait) { std::this_thread::sleep_for(wait); })
{}

CWatchProfile::~CWatchProfile()
{
    AbandonSave();
    Close();
}

std::string CWatchProfile::TemporaryPath(const std::string& folder, const std::string& name)
{
    return (fs::path(folder) / ("~" + name + kExtension)).string();
}

std::string CWatchProfile::GetRewritePath() const { return TemporaryPath(m_folder, m_name); }

std::string CWatchProfile::BackupFolder() const
{
    return m_backupFolder.empty() ? Util::MakeAppFolderPath(kBackupFolder) : m_backupFolder;
}

std::string CWatchProfile::BackupFileName(const std::string& name, std::int64_t now)
{
    std::tm fields{};
    if (!LocalFields(now, fields))
        return {};
    char stamp[32];
    std::snprintf(stamp, sizeof stamp, "%02d%s%04d_%02d%02d%02d", fields.tm_mday, kMonths[fields.tm_mon],
                  fields.tm_year + 1900, fields.tm_hour, fields.tm_min, fields.tm_sec);
    return name + "_" + stamp + kExtension;
}

std::vector<std::string> CWatchProfile::PurgeBackups(const std::string& folder, std::int64_t now)
{
    std::vector<std::string> removed;
    std::tm today{};
    if (folder.empty() || !LocalFields(now, today))
        return removed;
    const std::int64_t todayDays = DaysFromCivil(today.tm_year + 1900, static_cast<unsigned>(today.tm_mon + 1),
                                                 static_cast<unsigned>(today.tm_mday));
    // Exactly the names Backup writes: name_ddMmmyyyy_HHMMSS.qrf.
    static const std::regex kName(R"(^.+_([0-9]{2})([A-Z][a-z]{2})([0-9]{4})_([0-9]{2})([0-9]{2})([0-9]{2})\.qrf$)");
    std::error_code error;
    std::vector<fs::path> collected;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        if (!it->is_regular_file(error))
            continue;
        const std::string file = it->path().filename().string();
        std::smatch parts;
        if (!std::regex_match(file, parts, kName))
            continue;
        const int day = std::stoi(parts[1]);
        const auto month = std::find(std::begin(kMonths), std::end(kMonths), parts[2].str());
        const int year = std::stoi(parts[3]);
        if (month == std::end(kMonths) || std::stoi(parts[4]) > 23 || std::stoi(parts[5]) > 59 ||
            std::stoi(parts[6]) > 59)
            continue;
        const int monthNumber = static_cast<int>(month - std::begin(kMonths)) + 1;
        if (day < 1 || day > DaysInMonth(year, monthNumber))
            continue;
        const std::int64_t days =
            todayDays - DaysFromCivil(year, static_cast<unsigned>(monthNumber), static_cast<unsigned>(day));
        if (days > kBackupKeepDays)
            collected.push_back(it->path());
    }
    for (const fs::path& path : collected) {
        const std::string text = path.string();
        Util::CVRKLogBin::Instance().WriteFormat("CC", "Watch Backup Removed: ", text.c_str());
        if (fs::remove(path, error))
            removed.push_back(text);
        else
            Log("Quotix: backup not removed: " + text + ": " + error.message(), __LINE__);
    }
    return removed;
}

bool CWatchProfile::Open(const std::string& name, const std::string& folder, bool create)
{
    if (m_hub.TakeBackupPurge())
        PurgeBackups(BackupFolder(), m_clock());
    if (!Platform::IsPlainFileName(name)) {
        Log("Quotix: a watch name that is not a plain file name was refused: " + name, __LINE__);
        return false;
    }
    AbandonSave();
    m_watchName = name;
    m_watchFolder = folder;
    m_opening = true;
    RowList.clear();
    ColumnLayouts.clear();
    Stored = WatchSettings::StoredStart();
    SettingsRead = false;
    RolledOver = false;
    m_rowsLeftOut = 0;
    m_columnsLeftOut = 0;
    SetFileName(folder, name, false, kExtension);
    std::error_code missing;
    const bool existed = fs::exists(GetFullPath(), missing);
    const bool ok = CVRKFileImpl::Open(create, "r+b", "w+b");
    if (ok) {
        ReadAll();
        if (GetBytesPassedOver() > 0)
            Log("Quotix: " + std::to_string(GetBytesPassedOver()) +
                    " bytes that are no whole record were passed over in " + GetFullPath(),
                __LINE__);
        ReportDamage(existed);
    }
    Util::CVRKLogBin::Instance().WriteFormat(
        "CCCC", ok ? "Watch Open Success : " : "Watch Open Failed : ", name.c_str(), " Path: ", folder.c_str());
    m_opening = false;
    return ok;
}

void CWatchProfile::ReportDamage(bool existed)
{
    // A save always writes the settings record: an empty file that was there is a lost watch.
    const bool empty = existed && GetSize() == 0;
    if (!empty && GetBytesPassedOver() == 0 && m_rowsLeftOut == 0 && m_columnsLeftOut == 0)
        return;
    std::string what;
    if (empty) {
        what = "it is empty, so the watch opens with no rows and its default settings";
    } else {
        std::vector<std::string> parts;
        if (m_rowsLeftOut > 0)
            parts.push_back(Base::CountText(m_rowsLeftOut, "row cannot be read and is", "rows cannot be read and are") +
                            " left out");
        if (m_columnsLeftOut > 0)
            parts.push_back(Base::CountText(m_columnsLeftOut, "column layout cannot be read and is",
                                            "column layouts cannot be read and are") +
                            " left out");
        if (GetBytesPassedOver() > 0)
            parts.push_back(Base::CountText(GetBytesPassedOver(), "byte", "bytes") +
                            " that are no record were passed over");
        for (const std::string& part : parts)
            what += (what.empty() ? "" : ", ") + part;
        what += "; " + Base::CountText(RowList.size(), "row read is", "rows read are") + " loaded";
    }
    Base::ReportDamagedFileWithCopy(GetFullPath(), what);
}

bool CWatchProfile::Backup()
{
    if (!IsOpen()) {
        Log("Quotix: no save begun, the watch file is not open: " + m_watchName, __LINE__);
        return false;
    }
    AbandonSave();
    const bool ok = BeginRewrite();
    Util::CVRKLogBin::Instance().WriteFormat("CCCC", ok ? "Watch Open for Writing " : "Watch Open Tield Faild",
                                             m_watchName.c_str(), " Path: ", m_watchFolder.c_str());
    return ok;
}

bool CWatchProfile::KeepRewriteBackup(int originalDescriptor)
{
    // The file a first save made has nothing in it yet: there is nothing to keep, and an
    // empty dated file would only stand beside the real backups.
    struct stat original {};
    if (::fstat(originalDescriptor, &original) == 0 && original.st_size == 0)
        return true;
    // The old file is copied into the dated backup; a backup that cannot be made is
    // logged and the save goes on.
    const std::string folder = BackupFolder();
    const std::string target = (fs::path(folder) / BackupFileName(m_name, m_clock())).string();
    std::error_code error;
    for (int attempt = 0; attempt < kBackupAttempts; ++attempt) {
        if (attempt > 0)
            m_sleep(kBackupRetryDelay);
        error.clear();
        fs::create_directories(folder, error);
        if (fs::copy_file(m_fullPath, target, fs::copy_options::overwrite_existing, error))
            return true;
    }
    Util::CVRKLogBin::Instance().WriteFormat("CCCC", "Watch Backup Failed BK Path: ", target.c_str(),
                                             ", Exting Path: ", m_fullPath.c_str());
    Log("Quotix: backup not made: " + target + ": " + error.message(), __LINE__);
    return true;
}

bool CWatchProfile::WriteRecord(Base::CTagValueMessage& message)
{
    // Only a save writes: a record at the file's current place would land over its rows.
    if (!IsRewriting()) {
        Log("Quotix: a record outside a save was not written: " + m_watchName, __LINE__);
        return false;
    }
    return AppendRecordNoFlush(message);
}

bool CWatchProfile::WriteRow(Base::CTagValueMessage& builder, const WatchRow& row, std::uint16_t code)
{
    builder.ResetBody();
    const std::int32_t index = RollOverIndex(row);
    const ScriptKey& key = row.MasterKey.IsEmpty() ? row.Key : row.MasterKey;
    if (!BuildRowRecord(builder, row, index, code)) {
        Log("Quotix: a row record did not fit its message: " + m_watchName, __LINE__);
        return false;
    }
    Util::CVRKLogBin::Instance().WriteFormat(
        "CCCCCCCCCCCCCCCiCiCc", "Quotix Save: Exchange: ", key.Exchange, ", SecurityID: ", key.SecurityID,
        ", SecurityType: ", row.SecurityType, ", ExpiryDate: ", row.ExpiryDate, ", OptionType: ", row.OptionType,
        ", StrikePrice: ", row.StrikePrice, ", Symbol: ", row.Symbol, ", Index: ", index, ", OrderQty: ", row.OrderQty,
        ", RoolOver: ", static_cast<int>(row.RollOver));
    return WriteRecord(builder);
}

bool CWatchProfile::ReOpen()
{
    if (!IsOpen() || !IsRewriting()) {
        Util::CVRKLogBin::Instance().WriteFormat("CCCC", "Watch Rename Failed : ", m_watchName.c_str(),
                                                 " Path: ", m_watchFolder.c_str());
        return false;
    }
    const bool ok = CommitRewrite();
    Util::CVRKLogBin::Instance().WriteFormat("CCCC", ok ? "Watch ReOpen Success : " : "Watch ReOpen Failed : ",
                                             m_watchName.c_str(), " Path: ", m_watchFolder.c_str());
    return ok;
}

void CWatchProfile::AbandonSave()
{
    if (IsRewriting())
        AbortRewrite();
}

bool CWatchProfile::ProcessRecord(Base::CTagValueReader& reader)
{
    switch (reader.GetCode()) {
    case kCodeWatchSettings:
        ReadSettingsRecord(reader, Stored);
        SettingsRead = true;
        break;
    case kCodeWatchRow:
        // A row that swallowed another record's fields would show that record's key under
        // its own texts: left out, and the file reported.
        if (!RecordFieldsWhole(reader)) {
            ++m_rowsLeftOut;
            Log("Quotix: a row record that is not whole was left out of " + GetFullPath(), __LINE__);
            break;
        }
        LoadRow(reader);
        break;
    case kCodeColumnLayout: {
        if (!RecordFieldsWhole(reader)) {
            ++m_columnsLeftOut;
            Log("Quotix: a column record that is not whole was left out of " + GetFullPath(), __LINE__);
            break;
        }
        ColumnLayout layout;
        ReadColumnRecord(reader, layout);
        if (!layout.Key.empty())
            ColumnLayouts[layout.Key] = std::move(layout);
        break;
    }
    default:
        break;
    }
    return true;
}

std::vector<std::string> CWatchProfile::RollOverExpiries(const std::string& exchange, const std::string& type,
                                                         const std::string& symbol, const WatchRow& row)
{
    MasterRequest request = Request(kKindExpiries, exchange, type, symbol);
    std::vector<std::u16string> wide;
    m_hub.RequestMaster(request, &wide);
    std::vector<std::string> expiries;
    for (const auto& text : wide) {
        const std::string expiry = Util::Utf16ToUtf8(text);
        if (row.RollOver == 'M') {
            const MasterRecord* contract = ContractAt(exchange, type, symbol, expiry, row);
            if (contract == nullptr || contract->MonthlyExpiry == 0)
                continue;
        }
        expiries.push_back(expiry);
    }
    return expiries;
}

const MasterRecord* CWatchProfile::ContractAt(const std::string& exchange, const std::string& type,
                                              const std::string& symbol, const std::string& expiry, const WatchRow& row)
{
    MasterRequest request =
        Request(IsOption(row) ? kKindOptionAtStrike : kKindAtExpiry, exchange, type, symbol, expiry);
    if (IsOption(row)) {
        MasterRequest::SetText(request.OptionType, Util::Utf8ToUtf16(FieldText(row.OptionType)));
        MasterRequest::SetText(request.Strike, Util::Utf8ToUtf16(FieldText(row.StrikePrice)));
    }
    m_hub.RequestMaster(request, nullptr);
    return reinterpret_cast<const MasterRecord*>(request.Result);
}

std::int32_t CWatchProfile::RollOverIndex(const WatchRow& row)
{
    if (!Stored.RollOver || row.Master == nullptr || row.Master->ExpiryTime <= 0)
        return -1;
    const MasterRecord& master = *row.Master;
    const std::vector<std::string> expiries =
        RollOverExpiries(FieldText(master.Exchange), FieldText(master.SecurityType), FieldText(master.Symbol), row);
    const std::string own = FieldText(master.ExpiryDate);
    for (std::size_t i = 0; i < expiries.size(); ++i)
        if (SameIgnoringCase(expiries[i], own))
            return static_cast<std::int32_t>(i);
    return static_cast<std::int32_t>(expiries.size());
}

void CWatchProfile::LoadRow(Base::CTagValueReader& reader)
{
    WatchRow row;
    std::int32_t index = -1;
    ReadRowRecord(reader, row, index);
    if (row.Expired != 0)
        return;
    MasterRequest byId = Request(kKindById, FieldText(row.Key.Exchange));
    MasterRequest::SetText(byId.SecurityId, Util::Utf8ToUtf16(FieldText(row.Key.SecurityID)));
    m_hub.RequestMaster(byId, nullptr);
    const auto* found = reinterpret_cast<const MasterRecord*>(byId.Result);
    // The saved texts stay the row's until the master confirms them.
    if (found != nullptr && FieldText(found->Symbol) == FieldText(row.Symbol) &&
        FieldText(found->ExpiryDate) == FieldText(row.ExpiryDate)) {
        row.SetMaster(found);
    }
    if (Stored.RollOver && index >= 0) {
        const std::string exchange = FieldText(row.Key.Exchange);
        const std::string type = FieldText(row.SecurityType);
        const std::string symbol = FieldText(row.Symbol);
        const std::vector<std::string> expiries = RollOverExpiries(exchange, type, symbol, row);
        if (static_cast<std::size_t>(index) < expiries.size() &&
            !SameIgnoringCase(expiries[static_cast<std::size_t>(index)], FieldText(row.ExpiryDate))) {
            const MasterRecord* next =
                ContractAt(exchange, type, symbol, expiries[static_cast<std::size_t>(index)], row);
            if (next != nullptr) {
                if (next != row.Master)
                    RolledOver = true;
                row.SetMaster(next);
                row.Key = ScriptKey(FieldText(next->Exchange), FieldText(next->SecurityID));
            }
        }
    }
    RowList.push_back(std::move(row));
}

bool CWatchProfile::FramesWhole(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return false;
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        Base::CTagValueReader reader(bytes.data() + offset, bytes.size() - offset);
        std::uint16_t needed = 0, consumed = 0;
        if (bytes[offset] != Base::kTagMark || !reader.Frame(needed, consumed) || consumed == 0)
            return false;
        offset += consumed;
    }
    return !bytes.empty();
}

bool CWatchProfile::WriteColumnRecord(const ColumnLayout& layout)
{
    Base::CTagValueMessage message(Base::kTagValueModePlain);
    return BuildColumnRecord(message, layout) && WriteRecord(message);
}

bool CWatchProfile::WriteSettingsRecord(const WatchSettings& settings)
{
    Base::CTagValueMessage message(Base::kTagValueModePlain);
    if (!BuildSettingsRecord(message, settings))
        return false;
    Stored.RollOver = settings.RollOver;
    return WriteRecord(message);
}

}  // namespace VRK::Quotix
