#include "base/records/shortcut_file.h"

#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>

#include "base/app_paths.h"
#include "base/damaged_files.h"
#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/master/master_record.h"
#include "base/records/record_tags.h"
#include "base/wire/tag_value.h"

namespace VRK::KORV {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;

namespace {

constexpr const char* kSchemeExtension = ".qrf";
constexpr const char* kSavingExtension = ".qrf.tmp";

void LogShortcutFailure(const std::string& text, int error, const char* method, int line)
{
    VRK::Util::CVRKLog::Log(text.c_str(), error, method, line);
}

}  // namespace

bool IsValidShortcutSchemeName(std::string_view name)
{
    if (name.empty() || name.size() > kMaxShortcutSchemeName)
        return false;
    for (const char c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (!std::isalnum(u) && c != ' ' && c != '_' && c != '-')
            return false;
    }
    return true;
}

CShortCutFile::CShortCutFile(CShortcutTables& tables, std::string folder)
    : m_tables(tables), m_shortcutFolder(std::move(folder))
{
    if (m_shortcutFolder.empty())
        m_shortcutFolder = VRK::Util::MakeAppFolderPath(kShortcutFolder);
}

CShortCutFile::~CShortCutFile() = default;

bool CShortCutFile::OnRecord(CTagValueReader& reader)
{
    DecodeRecord(reader);
    return true;
}

bool CShortCutFile::OpenScheme(const std::string& scheme, const std::string& extension)
{
    if (!VRK::Util::IsPlainFileName(scheme)) {
        LogShortcutFailure("Shortcut scheme name is not a plain file name: " + scheme, 0,
                           "VRK::KORV::CShortCutFile::OpenScheme", __LINE__);
        return false;
    }
    SetFileName(m_shortcutFolder, scheme, false, extension);
    return Open(true);
}

void CShortCutFile::LoadAll()
{
    VRK::Util::CreateFolderPath(m_shortcutFolder);
    std::error_code error;
    for (const auto& item : std::filesystem::directory_iterator(m_shortcutFolder, error)) {
        const std::string file = item.path().filename().string();
        if (!item.is_regular_file() || file.size() <= std::strlen(kSchemeExtension) ||
            file.compare(file.size() - 4, 4, kSchemeExtension) != 0)
            continue;
        // A file whose name cannot be a scheme name ("a.b.qrf") is no scheme.
        const std::string scheme = file.substr(0, file.rfind('.'));
        if (IsValidShortcutSchemeName(scheme))
            m_tables.SchemeNames.insert(scheme);
    }
    Close();
    // A scheme name from the settings that cannot be a file name falls back as a missing one does.
    if (!m_tables.SchemeNames.count(kDefaultShortcutScheme) || !IsValidShortcutSchemeName(m_tables.CurrentScheme)) {
        m_tables.SchemeNames.insert(kDefaultShortcutScheme);
        m_tables.CurrentScheme = kDefaultShortcutScheme;
    }
    const std::string scheme = m_tables.CurrentScheme;
    m_tables.SchemeNames.insert(scheme);
    // The file is the truth for its scheme: numbers of an earlier read do not survive this one.
    m_tables.RecordCounter = 0;
    m_tables.AllRecords[scheme].clear();
    m_tables.ActiveRecords.erase(scheme);
    m_loaded.clear();
    m_offSlot = false;
    m_skipped = 0;
    m_reading = scheme;
    if (!OpenScheme(scheme, kSchemeExtension))
        return;
    ReadAll();
    if (m_offSlot || GetBytesPassedOver() > 0) {
        // A later write goes to the slot of its number; with records off their slots (a
        // copied scheme without its removed records, skipped records) it would land on
        // another record. Lay the file out again in load order, where number and slot agree.
        // The file as it was stays beside it under a dated name no later load replaces (not
        // listed as a scheme), skipped records and all; a scheme that lost shortcuts is told.
        const std::string path = GetFullPath();
        Close();
        std::string kept;
        if (m_skipped > 0 || GetBytesPassedOver() > 0) {
            std::string what;
            if (m_skipped > 0)
                what = VRK::Base::CountText(m_skipped, "shortcut cannot be read and is",
                                            "shortcuts cannot be read and are") +
                       " left out";
            if (GetBytesPassedOver() > 0)
                what += (what.empty() ? "" : ", ") + VRK::Base::CountText(GetBytesPassedOver(), "byte", "bytes") +
                        " that are no shortcut were passed over";
            what += "; " + VRK::Base::CountText(m_loaded.size(), "shortcut read is", "shortcuts read are") + " loaded";
            kept = VRK::Base::ReportDamagedFileWithCopy(path, what);
        } else {
            kept = VRK::Base::CopyToDamagedCopy(path);
        }
        LogShortcutFailure(
            "Shortcut scheme file laid out again in load order: " + path + ", the old one kept as " + kept + " ",
            kept.empty() ? errno : 0, "VRK::KORV::CShortCutFile::LoadAll", __LINE__);
        // Without a copy the file stays as it is: the shortcuts read serve this run.
        if (!kept.empty())
            WriteSchemeFile(scheme, m_loaded);
        OpenScheme(scheme, kSchemeExtension);
    }
    m_schemes[scheme] = std::move(m_loaded);
    m_loaded.clear();
}

void CShortCutFile::DecodeRecord(CTagValueReader& reader)
{
    ShortcutRecord record;
    ShortcutKeyBytes key{};
    while (reader.NextTag()) {
        switch (reader.GetTag()) {
        case Tag::RecordNumber:
            reader.Get(Tag::RecordNumber, record.RecordNo);
            break;
        case Tag::ShortcutName:
            ReadTextField(reader, record.CommandName);
            break;
        case Tag::ShortcutProfile:
            ReadTextField(reader, record.SchemeName);
            break;
        case Tag::CtrlFlag:
            reader.Get(Tag::CtrlFlag, key[0]);
            break;
        case Tag::AltFlag:
            reader.Get(Tag::AltFlag, key[1]);
            break;
        case Tag::ShiftFlag:
            reader.Get(Tag::ShiftFlag, key[2]);
            break;
        case Tag::VirtualKey:
            reader.Get(Tag::VirtualKey, key[3]);
            break;
        case Tag::Text55177:
            ReadTextField(reader, record.KeyText);
            break;
        case Tag::Text55149:
            ReadTextField(reader, record.GroupName);
            break;
        case Tag::Deleted:
            reader.Get(Tag::Deleted, record.Removed);
            break;
        default:
            break;
        }
    }
    const std::int32_t stored = record.RecordNo;
    const std::string scheme(FieldText(record.SchemeName));
    if (reader.GetCode() != kShortcutRecordCode || FieldText(record.CommandName).empty() || scheme != m_reading) {
        // Skipped, so its slot is taken by the next record read: the file is laid out again.
        m_offSlot = true;
        ++m_skipped;
        LogShortcutFailure("Shortcut record skipped in slot " + std::to_string(stored) + " of " + GetFullPath() +
                               (reader.GetCode() != kShortcutRecordCode ? ": not a shortcut record"
                                : scheme != m_reading                   ? ": of scheme " + scheme
                                                                        : ": no command name"),
                           0, "VRK::KORV::CShortCutFile::DecodeRecord", __LINE__);
        return;
    }
    // Records are numbered 1, 2, ... in file order, whatever number they were stored with.
    record.RecordNo = ++m_tables.RecordCounter;
    if (stored != record.RecordNo)
        m_offSlot = true;
    record.Key = key;
    if (!record.Removed) {
        m_tables.ActiveRecords[scheme][record.RecordNo] = record;
        m_tables.CommandKeys[std::string(FieldText(record.CommandName))][record.RecordNo] = key;
    }
    m_tables.AllRecords[scheme][record.RecordNo] = record;
    m_loaded[record.RecordNo] = record;
}

void CShortCutFile::EncodeRecord(CTagValueMessage& message, const ShortcutRecord& record, const ShortcutKeyBytes& key,
                                 std::uint16_t code)
{
    message.ResetBody();
    message.Add(Tag::MessageCode, code);
    message.Add(Tag::RecordNumber, record.RecordNo);
    AddTextField(message, Tag::ShortcutName, record.CommandName, true);
    AddTextField(message, Tag::ShortcutProfile, record.SchemeName, true);
    message.Add(Tag::ShiftFlag, key[2]);
    message.Add(Tag::AltFlag, key[1]);
    message.Add(Tag::CtrlFlag, key[0]);
    message.Add(Tag::VirtualKey, key[3]);
    AddTextField(message, Tag::Text55177, record.KeyText, true);
    AddTextField(message, Tag::Text55149, record.GroupName, true);
    message.Add(Tag::Deleted, record.Removed);
}

bool CShortCutFile::WriteRecord(CTagValueMessage& message, const ShortcutRecord& record, const ShortcutKeyBytes& key)
{
    EncodeRecord(message, record, key, kShortcutRecordCode);
    VRK::Util::CVRKLogBin::Instance().WriteFormat("Ci", "Record No", record.RecordNo);
    return WriteRecordAt(message, record.RecordNo);
}

void CShortCutFile::SetShortcut(const ShortcutRecord& record, const ShortcutKeyBytes& key)
{
    const std::string scheme(FieldText(record.SchemeName));
    // Only the open scheme's file is written; its slots are not another scheme's.
    if (scheme != m_reading || !IsOpen()) {
        LogShortcutFailure("Shortcut record not written: scheme " + scheme + " is not the open scheme " + m_reading, 0,
                           "VRK::KORV::CShortCutFile::SetShortcut", __LINE__);
        return;
    }
    CTagValueMessage message;
    WriteRecord(message, record, key);
    const auto known = m_schemes.find(scheme);
    if (known != m_schemes.end()) {
        const auto stored = known->second.find(record.RecordNo);
        if (stored == known->second.end() || stored->second.Removed ||
            std::strcmp(stored->second.KeyText, record.KeyText) != 0)
            m_tables.ShortcutsChanged = true;
    }
    ShortcutRecord kept = record;
    kept.Key = key;
    m_schemes[scheme][record.RecordNo] = kept;
}

bool CShortCutFile::WriteSchemeFile(const std::string& scheme, const ShortcutRecordsByNo& records)
{
    Close();
    if (!VRK::Util::IsPlainFileName(scheme)) {
        LogShortcutFailure("Shortcut scheme name is not a plain file name: " + scheme, 0,
                           "VRK::KORV::CShortCutFile::SaveAll", __LINE__);
        return false;
    }
    // The scheme is written beside its file and renamed over it, so a crash mid-save
    // leaves the old file whole.
    SetFileName(m_shortcutFolder, scheme, false, kSavingExtension);
    const std::string saving = GetFullPath();
    ::unlink(saving.c_str());
    if (!Open(true))
        return false;
    bool ok = true;
    CTagValueMessage message;
    for (const auto& [number, record] : records)
        ok &= WriteRecord(message, record, record.Key);
    ok &= std::fflush(m_file) == 0 && ::fsync(::fileno(m_file)) == 0;
    Close();
    const std::string target = m_shortcutFolder + "/" + scheme + kSchemeExtension;
    if (ok && std::rename(saving.c_str(), target.c_str()) == 0)
        return true;
    LogShortcutFailure("Shortcut scheme not saved: " + target + " ", errno, "VRK::KORV::CShortCutFile::SaveAll",
                       __LINE__);
    ::unlink(saving.c_str());
    return false;
}

void CShortCutFile::SaveAll()
{
    ShortcutSchemeRecords saved;
    for (const auto& [scheme, records] : m_schemes) {
        ShortcutRecordsByNo renumbered;
        std::int32_t number = 0;
        for (const auto& [old, record] : records) {
            if (record.Removed)
                continue;
            ShortcutRecord kept = record;
            kept.RecordNo = ++number;
            renumbered.emplace(number, kept);
        }
        // A scheme whose file could not be written keeps its records for a later save.
        if (WriteSchemeFile(scheme, renumbered))
            saved.emplace(scheme, std::move(renumbered));
        else
            saved.emplace(scheme, records);
    }
    m_schemes = std::move(saved);
    // Later SetShortcut calls write to the current scheme's file, not the last one saved.
    m_reading = m_tables.CurrentScheme;
    OpenScheme(m_tables.CurrentScheme, kSchemeExtension);
}

}  // namespace VRK::KORV
