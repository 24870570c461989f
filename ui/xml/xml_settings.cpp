#include "ui/xml/xml_settings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>

#include "base/log/vrk_log.h"
#include "base/log/vrk_log_bin.h"
#include "base/text_util.h"

namespace VRK::UI {
namespace {

constexpr char kKeySeparator = '\\';
constexpr int kDoubleDecimals = 15;
// The POINT form: the archive form of a DWORD array of five elements (x, y, 0, 0, 0).
constexpr std::uint16_t kPointElements = 5;
constexpr std::uint16_t kBigCountMark = 0xFFFF;
constexpr std::size_t kRectBytes = 16;

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// As the C library's atoi: blanks skipped, optional sign, digits up to the first other
// character, no digits give 0. Saturates instead of overflowing.
std::int64_t ParseDecimal(std::string_view text)
{
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    std::int64_t value = 0;
    constexpr std::int64_t kLimit = std::int64_t{1} << 40;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        if (value < kLimit)
            value = value * 10 + (text[i] - '0');
    }
    return negative ? -value : value;
}

std::string IntText(std::int32_t value)
{
    char buffer[16];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, end);
}

std::string HexText(const std::uint8_t* bytes, std::size_t count)
{
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(count * 2);
    for (std::size_t i = 0; i < count; ++i) {
        text += kDigits[bytes[i] >> 4];
        text += kDigits[bytes[i] & 0x0F];
    }
    return text;
}

// Pairs of characters as bytes, as "%2x" reads them: a pair that does not begin with a
// hexadecimal digit gives 0, one whose second character is not one gives the first.
bool HexBytes(std::string_view text, std::vector<std::uint8_t>& bytes)
{
    if (text.size() % 2 != 0)
        return false;
    bytes.assign(text.size() / 2, 0);
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const int high = VRK::Util::HexDigit(text[2 * i]);
        if (high < 0)
            continue;
        const int low = VRK::Util::HexDigit(text[2 * i + 1]);
        bytes[i] = static_cast<std::uint8_t>(low < 0 ? high : high * 16 + low);
    }
    return true;
}

void LogRefusedName(std::string_view name, const char* function)
{
    const std::string line =
        "Settings name refused (it holds '<', '>', a line break or a character the file "
        "cannot hold): " +
        std::string(name);
    Util::CVRKLog::Log(line.c_str(), 0, function, __LINE__);
}

// ---- The process-wide trees --------------------------------------------------------------

struct ProcessTrees {
    CVRKPXMLNode localMachine;
    CVRKPXMLNode currentUser;
    std::atomic<std::thread::id> owner{};
    std::vector<CVRKPXMLSettings*> live;  // owner thread only
};

// Process-wide as the registry they stand in for: every settings object of the program and
// of the plug-ins (through the exports) reads and writes the same two trees.
ProcessTrees& Trees()
{
    static ProcessTrees trees;
    return trees;
}

}  // namespace

std::string RemoveSpaces(std::string_view name)
{
    std::string out;
    out.reserve(name.size());
    for (const char c : name) {
        if (c != ' ')
            out += c;
    }
    return out;
}

// ==== CXMLSettingsStore ======================================================================

CVRKPXMLNode* CXMLSettingsStore::Walk(std::string_view path, bool create)
{
    std::string full(path);
    if (!full.empty() && full.back() != kKeySeparator)
        full += kKeySeparator;
    CVRKPXMLNode* node = GetRootNode();
    std::size_t start = 0;
    while (start < full.size()) {
        const std::size_t end = full.find(kKeySeparator, start);
        const std::string segment = RemoveSpaces(std::string_view(full).substr(start, end - start));
        start = end + 1;
        CVRKPXMLNode* child = node->FindChild(segment);
        if (child == nullptr) {
            if (!create)
                return nullptr;
            if (!CVRKPXMLNode::IsWritableName(segment)) {
                LogRefusedName(segment, "VRK::UI::CXMLSettingsStore::CreateKey");
                return nullptr;
            }
            child = node->AddChild(std::make_unique<CVRKPXMLNode>(segment));
        }
        node = child;
    }
    return node;
}

bool CXMLSettingsStore::CreateKey(std::string_view path)
{
    if (m_readOnly || !MayUse("CreateKey"))
        return false;
    CVRKPXMLNode* node = Walk(path, true);
    if (node == nullptr)
        return false;
    m_current = node;
    return true;
}

bool CXMLSettingsStore::Open(std::string_view path)
{
    if (!MayUse("Open"))
        return false;
    m_path.assign(path);
    m_current = Walk(path, false);
    return m_current != nullptr;
}

bool CXMLSettingsStore::DeleteKey(std::string_view path, bool)
{
    if (m_readOnly || path.empty() || !MayUse("DeleteKey"))
        return false;
    CVRKPXMLNode* node = Walk(path, false);
    if (node == nullptr || node->GetParent() == nullptr)
        return false;
    ForgetRemovedEverywhere(node);
    node->GetParent()->RemoveChild(node);
    return true;
}

bool CXMLSettingsStore::DeleteValue(std::string_view name)
{
    if (m_current == nullptr || !MayUse("DeleteValue"))
        return false;
    CVRKPXMLNode* child = m_current->FindChild(name);
    if (child == nullptr)
        return false;
    ForgetRemovedEverywhere(child);
    m_current->RemoveChild(child);
    return true;
}

void CXMLSettingsStore::ForgetRemoved(const CVRKPXMLNode* removed)
{
    if (m_current != nullptr && m_current->IsWithin(removed))
        m_current = nullptr;
}

const std::string* CXMLSettingsStore::GetValue(std::string_view name)
{
    if (m_current == nullptr || !MayUse("GetValue"))
        return nullptr;
    const CVRKPXMLNode* child = m_current->FindChild(RemoveSpaces(name));
    return child != nullptr ? &child->GetValue() : nullptr;
}

bool CXMLSettingsStore::SetValue(std::string_view name, std::string_view value)
{
    if (m_readOnly || m_current == nullptr || !MayUse("SetValue"))
        return false;
    const std::string key = RemoveSpaces(name);
    CVRKPXMLNode* child = m_current->FindChild(key);
    if (child == nullptr) {
        if (!CVRKPXMLNode::IsWritableName(key)) {
            LogRefusedName(key, "VRK::UI::CXMLSettingsStore::SetValue");
            return false;
        }
        child = m_current->AddChild(std::make_unique<CVRKPXMLNode>(key));
    }
    child->SetValue(std::string(value));
    return true;
}

// ---- Writes ------------------------------------------------------------------------------

bool CXMLSettingsStore::Write(std::string_view name, std::string_view value)
{
    return !m_readOnly && SetValue(name, value);
}

bool CXMLSettingsStore::Write(std::string_view name, std::int32_t value)
{
    return !m_readOnly && SetValue(name, IntText(value));
}

bool CXMLSettingsStore::Write(std::string_view name, std::uint32_t value)
{
    // Kept as "%d" keeps it: above 2147483647 a DWORD reads as a negative number.
    return !m_readOnly && SetValue(name, IntText(static_cast<std::int32_t>(value)));
}

bool CXMLSettingsStore::WriteDoubleText(std::string_view name, double value)
{
    if (m_readOnly)
        return false;
    char buffer[400];
    const auto [end, error] =
        std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, kDoubleDecimals);
    if (error != std::errc())
        return false;
    return SetValue(name, std::string_view(buffer, static_cast<std::size_t>(end - buffer)));
}

bool CXMLSettingsStore::Write(std::string_view name, const std::uint8_t* bytes, std::size_t count)
{
    if (m_readOnly)
        return false;
    return SetValue(name, HexText(bytes, count));
}

bool CXMLSettingsStore::WriteArchive(std::string_view name, const CSettingsArchive& archive)
{
    return Write(name, archive.Bytes().data(), archive.Bytes().size());
}

bool CXMLSettingsStore::Write(std::string_view name, const SettingsRect& rect)
{
    if (m_readOnly)
        return false;
    CSettingsArchive archive;
    archive.WriteInt32(rect.left);
    archive.WriteInt32(rect.top);
    archive.WriteInt32(rect.right);
    archive.WriteInt32(rect.bottom);
    return WriteArchive(name, archive);
}

bool CXMLSettingsStore::Write(std::string_view name, const SettingsPoint& point)
{
    if (m_readOnly)
        return false;
    CSettingsArchive archive;
    archive.WriteUInt16(kPointElements);
    archive.WriteInt32(point.x);
    archive.WriteInt32(point.y);
    for (int i = 2; i < kPointElements; ++i)
        archive.WriteUInt32(0);
    return WriteArchive(name, archive);
}

bool CXMLSettingsStore::Write(std::string_view name, const std::vector<std::uint16_t>& words)
{
    if (m_readOnly)
        return false;
    CSettingsArchive archive;
    archive.WriteUInt32(static_cast<std::uint32_t>(words.size()));
    for (const std::uint16_t word : words)
        archive.WriteUInt16(word);
    return WriteArchive(name, archive);
}

bool CXMLSettingsStore::Write(std::string_view name, const ISettingsSerializable& object)
{
    if (m_readOnly)
        return false;
    CSettingsArchive archive;
    // Storing only reads the object; Serialize serves both directions.
    const_cast<ISettingsSerializable&>(object).Serialize(archive);
    return WriteArchive(name, archive);
}

bool CXMLSettingsStore::Write(std::string_view name, const ISettingsSerializable* object)
{
    if (m_readOnly)
        return false;
    CSettingsArchive archive;
    if (object == nullptr) {
        archive.WriteUInt16(0);  // a null object: no class name
    } else {
        const std::string className = object->GetSettingsClassName();
        archive.WriteUInt16(static_cast<std::uint16_t>(className.size()));
        archive.WriteRaw(className.data(), className.size());
        const_cast<ISettingsSerializable*>(object)->Serialize(archive);
    }
    return WriteArchive(name, archive);
}

// ---- Reads -------------------------------------------------------------------------------

bool CXMLSettingsStore::Read(std::string_view name, std::string& value)
{
    const std::string* text = GetValue(name);
    if (text == nullptr) {
        if (EmptiesMissingString())
            value.clear();
        return false;
    }
    value = *text;
    return true;
}

bool CXMLSettingsStore::Read(std::string_view name, std::int32_t& value)
{
    const std::string* text = GetValue(name);
    if (text == nullptr)
        return false;
    value = static_cast<std::int32_t>(std::clamp<std::int64_t>(ParseDecimal(*text), INT32_MIN, INT32_MAX));
    return true;
}

bool CXMLSettingsStore::Read(std::string_view name, std::uint32_t& value)
{
    const std::string* text = GetValue(name);
    if (text == nullptr)
        return false;
    value = static_cast<std::uint32_t>(ParseDecimal(*text));
    return true;
}

bool CXMLSettingsStore::ReadDoubleText(std::string_view name, double& value)
{
    const std::string* text = GetValue(name);
    if (text == nullptr)
        return false;
    value = VRK::Util::TextToDouble(*text);
    return true;
}

bool CXMLSettingsStore::ReadBytes(std::string_view name, std::vector<std::uint8_t>& bytes)
{
    const std::string* text = GetValue(name);
    if (text == nullptr)
        return false;
    std::vector<std::uint8_t> decoded;
    if (!HexBytes(*text, decoded))
        return false;
    bytes = std::move(decoded);
    return true;
}

bool CXMLSettingsStore::Read(std::string_view name, std::vector<std::uint8_t>& bytes) { return ReadBytes(name, bytes); }

bool CXMLSettingsStore::Read(std::string_view name, SettingsRect& rect)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadBytes(name, bytes) || bytes.size() < kRectBytes)
        return false;
    CSettingsArchive archive(std::move(bytes));
    rect.left = archive.ReadInt32();
    rect.top = archive.ReadInt32();
    rect.right = archive.ReadInt32();
    rect.bottom = archive.ReadInt32();
    return true;
}

bool CXMLSettingsStore::Read(std::string_view name, SettingsPoint& point)
{
    const std::string* text = GetValue(name);
    if (text == nullptr)
        return false;
    // From here on the value exists: true, and the point unchanged when it cannot be read.
    std::vector<std::uint8_t> bytes;
    if (!HexBytes(*text, bytes))
        return true;
    CSettingsArchive archive(std::move(bytes));
    std::uint32_t count = archive.ReadUInt16();
    if (count == kBigCountMark)
        count = archive.ReadUInt32();
    if (archive.Failed() || count < 2 || archive.Remaining() / 4 < count)
        return true;
    const std::int32_t x = archive.ReadInt32();
    const std::int32_t y = archive.ReadInt32();
    point = {x, y};
    return true;
}

bool CXMLSettingsStore::Read(std::string_view name, std::vector<std::uint16_t>& words)
{
    words.clear();
    std::vector<std::uint8_t> bytes;
    if (!ReadBytes(name, bytes))
        return false;
    CSettingsArchive archive(std::move(bytes));
    const std::uint32_t count = archive.ReadUInt32();
    if (archive.Failed())
        return false;
    for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint16_t word = archive.ReadUInt16();
        if (archive.Failed())
            return false;
        words.push_back(word);
    }
    return true;
}

bool CXMLSettingsStore::Read(std::string_view name, ISettingsSerializable& object)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadBytes(name, bytes))
        return false;
    CSettingsArchive archive(std::move(bytes));
    object.Serialize(archive);
    return !archive.Failed();
}

bool CXMLSettingsStore::Read(std::string_view name, std::unique_ptr<ISettingsSerializable>& object)
{
    std::vector<std::uint8_t> bytes;
    if (!ReadBytes(name, bytes))
        return false;
    CSettingsArchive archive(std::move(bytes));
    const std::uint16_t nameLength = archive.ReadUInt16();
    if (archive.Failed())
        return false;
    if (nameLength == 0) {
        object.reset();
        return true;
    }
    std::string className(nameLength, '\0');
    if (!archive.ReadRaw(className.data(), nameLength))
        return false;
    std::unique_ptr<ISettingsSerializable> made = CreateSerializable(className);
    if (made == nullptr) {
        const std::string line = "No factory for the stored class " + className;
        Util::CVRKLog::Log(line.c_str(), 0, "VRK::UI::CXMLSettingsStore::Read", __LINE__);
        return false;
    }
    made->Serialize(archive);
    if (archive.Failed())
        return false;
    object = std::move(made);
    return true;
}

// ==== CVRKPXMLSettings =======================================================================

CVRKPXMLSettings::CVRKPXMLSettings(bool admin, bool readOnly) : CXMLSettingsStore(admin, readOnly)
{
    if (!OnOwnerThread("CVRKPXMLSettings"))
        return;
    ProcessTrees& trees = Trees();
    // The first store names the trees; a name read from a file stays.
    if (trees.localMachine.GetName().empty())
        trees.localMachine.SetName(kLocalMachineRoot);
    if (trees.currentUser.GetName().empty())
        trees.currentUser.SetName(kCurrentUserRoot);
    trees.live.push_back(this);
    m_registered = true;
}

CVRKPXMLSettings::~CVRKPXMLSettings()
{
    if (!m_registered)
        return;
    auto& live = Trees().live;
    live.erase(std::remove(live.begin(), live.end(), this), live.end());
}

bool CVRKPXMLSettings::OnOwnerThread(const char* operation)
{
    ProcessTrees& trees = Trees();
    const std::thread::id self = std::this_thread::get_id();
    std::thread::id owner{};
    if (trees.owner.compare_exchange_strong(owner, self) || owner == self)
        return true;
    const std::string line = std::string("Process-wide settings used off their thread, refused: ") + operation;
    Util::CVRKLog::Log(line.c_str(), 0, "VRK::UI::CVRKPXMLSettings", __LINE__);
    return false;
}

bool CVRKPXMLSettings::MayUse(const char* operation) const { return m_registered && OnOwnerThread(operation); }

void CVRKPXMLSettings::BindToCurrentThread() { Trees().owner.store(std::this_thread::get_id()); }

void CVRKPXMLSettings::ResetTrees()
{
    if (!OnOwnerThread("ResetTrees"))
        return;
    ProcessTrees& trees = Trees();
    for (CVRKPXMLNode* root : {&trees.localMachine, &trees.currentUser}) {
        for (CVRKPXMLSettings* store : trees.live)
            store->m_current = nullptr;
        root->ClearChildren();
        root->SetName({});
        root->SetValue({});
    }
}

void CVRKPXMLSettings::ForgetRemovedEverywhere(const CVRKPXMLNode* removed)
{
    for (CVRKPXMLSettings* store : Trees().live)
        store->ForgetRemoved(removed);
}

CVRKPXMLNode* CVRKPXMLSettings::GetRootNode() { return m_admin ? &Trees().localMachine : &Trees().currentUser; }

bool CVRKPXMLSettings::Write(std::string_view name, double value) { return WriteDoubleText(name, value); }

bool CVRKPXMLSettings::Read(std::string_view name, double& value) { return ReadDoubleText(name, value); }

bool CVRKPXMLSettings::ReadSubKeys(std::vector<std::string>& names)
{
    if (m_current == nullptr || !MayUse("ReadSubKeys"))
        return false;
    for (const auto& child : m_current->Children())
        names.push_back(child->GetName());
    return !names.empty();
}

bool CVRKPXMLSettings::SaveToFile(bool admin, const std::string& path)
{
    if (!OnOwnerThread("SaveToFile"))
        return false;
    ProcessTrees& trees = Trees();
    const CVRKPXMLNode& root = admin ? trees.localMachine : trees.currentUser;
    int error = 0;
    const SaveResult result = SaveTreeToFile(root, path, "VRK::UI::CVRKPXMLSettings::SaveToFile", &error);
    if (result == SaveResult::OpenFailed) {
        const std::u16string widePath = Util::Utf8ToUtf16(path);
        Util::CVRKLogBin::Instance().WriteFormat("CWCI", "Error opening file:", widePath.c_str(), "Error No", error);
    }
    return result == SaveResult::Saved;
}

bool CVRKPXMLSettings::LoadFromFile(bool admin, const std::string& path)
{
    if (!OnOwnerThread("LoadFromFile"))
        return false;
    ProcessTrees& trees = Trees();
    CVRKPXMLNode& root = admin ? trees.localMachine : trees.currentUser;
    const auto forgetOldKeys = [&] {
        for (const auto& child : root.Children()) {
            for (CVRKPXMLSettings* store : trees.live)
                store->ForgetRemoved(child.get());
        }
    };
    return LoadTreeFromFile(root, path, "VRK::UI::CVRKPXMLSettings::LoadFromFile", forgetOldKeys) == LoadResult::Loaded;
}

// ==== CKORVPXMLSettings ======================================================================

CKORVPXMLSettings::CKORVPXMLSettings(StoreOwner owner)
    : CXMLSettingsStore(false, false),
      m_owner(owner),
      m_localMachine(kLocalMachineRoot),
      m_currentUser(kCurrentUserRoot)
{}

CKORVPXMLSettings::~CKORVPXMLSettings() = default;

CVRKPXMLNode* CKORVPXMLSettings::GetRootNode() { return m_admin ? &m_localMachine : &m_currentUser; }

void CKORVPXMLSettings::SetRootName(std::string name) { m_currentUser.SetName(std::move(name)); }

bool CKORVPXMLSettings::Write(std::string_view name, double value)
{
    return m_owner == StoreOwner::Plugin ? WriteDoubleText(name, value) : CVRKPRegistry::Write(name, value);
}

bool CKORVPXMLSettings::Read(std::string_view name, double& value)
{
    return m_owner == StoreOwner::Plugin ? ReadDoubleText(name, value) : CVRKPRegistry::Read(name, value);
}

bool CKORVPXMLSettings::SaveToFile(const std::string& path)
{
    if (m_owner == StoreOwner::Plugin) {
        const std::string line = "A plug-in's settings store writes no file: " + path;
        Util::CVRKLog::Log(line.c_str(), 0, "VRK::UI::CKORVPXMLSettings::SaveToFile", __LINE__);
        return false;
    }
    int error = 0;
    const SaveResult result = SaveTreeToFile(m_currentUser, path, "VRK::UI::CKORVPXMLSettings::SaveToFile", &error);
    if (result == SaveResult::OpenFailed) {
        const std::u16string widePath = Util::Utf8ToUtf16(path);
        Util::CVRKLogBin::Instance().WriteFormat("CWCI", " Error opening file: ", widePath.c_str(),
                                                 ", Error No: ", error);
    }
    return result == SaveResult::Saved;
}

bool CKORVPXMLSettings::LoadFromFile(const std::string& path)
{
    const auto forgetOldKeys = [&] {
        for (const auto& child : m_currentUser.Children())
            ForgetRemoved(child.get());
    };
    const LoadResult result =
        LoadTreeFromFile(m_currentUser, path, "VRK::UI::CKORVPXMLSettings::LoadFromFile", forgetOldKeys);
    // The plug-in's store follows an emptied file: its tree is emptied too.
    if (m_owner == StoreOwner::Plugin && result == LoadResult::Empty) {
        forgetOldKeys();
        m_currentUser.ClearChildren();
    }
    return result == LoadResult::Loaded;
}

// ==== CVRKPRegistrySP ========================================================================

namespace {
// Process-wide: settings objects are made everywhere, the plug-in's among them, with no
// context; the module's start-up installs its class once (the plug-in its host-backed one).
CVRKPRegistrySP::Factory g_registryFactory = &CVRKPRegistrySP::MakeXMLSettings;
}

void CVRKPRegistrySP::SetRuntimeClass(Factory factory)
{
    g_registryFactory = factory != nullptr ? factory : &CVRKPRegistrySP::MakeXMLSettings;
}

std::unique_ptr<CVRKPRegistry> CVRKPRegistrySP::MakeXMLSettings(bool admin, bool readOnly)
{
    return std::make_unique<CVRKPXMLSettings>(admin, readOnly);
}

CVRKPRegistry& CVRKPRegistrySP::Create(bool admin, bool readOnly)
{
    m_registry = g_registryFactory(admin, readOnly);
    return *m_registry;
}

}  // namespace VRK::UI
