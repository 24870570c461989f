#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "base/log/vrk_log.h"
#include "base/master/master_store.h"
#include "base/tests/packed_value.h"
#include "base/tests/small_filesystem.h"
#include "master_fixture.h"

using VRK::Testing::ByValue;

namespace VRK::KORV {
namespace {

using namespace Testing;
namespace fs = std::filesystem;

constexpr std::int64_t kStamp = kTestNow - 3600;

MasterRecord Contract(const char* id, std::int32_t recordNo, std::int64_t stamp = 100)
{
    return MakeRecord({.SecurityID = id,
                       .ExpiryTime = kTestNow + 86'400,
                       .ExpiryDate = "X",
                       .Strike = 100,
                       .RecordNo = recordNo,
                       .Sequence = recordNo,
                       .Stamp = stamp});
}

class MasterStoreTest : public ::testing::Test {
protected:
    bool Open(std::int64_t serverStamp, std::int64_t now = kTestNow)
    {
        store = std::make_unique<CVRKMasterImpl>();
        store->SetClock([now] { return now; });
        std::int64_t stamp = serverStamp;
        return store->InitializeFile(dir.Path.string(), "NSEFO", "NSEFO,NSECM", stamp, ".qrf");
    }
    fs::path File() const { return dir.Path / "NSEFO.qrf"; }

    TempFolder dir;
    std::unique_ptr<CVRKMasterImpl> store;
};

TEST_F(MasterStoreTest, SlotsAreFullWidth)
{
    ASSERT_TRUE(Open(kStamp));
    EXPECT_EQ(store->SlotLength(), kMasterSlotSize);
    EXPECT_EQ(SlotBytes(Contract("1", 1)).size(), static_cast<std::size_t>(kMasterSlotSize));
    // a new file holds the header alone, carrying the server stamp
    EXPECT_EQ(fs::file_size(File()), static_cast<std::uintmax_t>(kMasterSlotSize));
    EXPECT_EQ(store->GetFileStamp(), kStamp);
}

// A slot made by copying a record's values into the slot layout is, byte for byte, the
// record encoded at full width: for empty and ordinary records and for records of any
// bytes at all (texts without their terminator, numbers of any bits).
TEST(MasterSlot, CopiedSlotIsTheFullWidthEncoding)
{
    std::mt19937 random(20'261'214);
    std::vector<MasterRecord> records = {MasterRecord{}, Contract("1", 1), Contract("123456", 99, 7)};
    for (int n = 0; n < 20; ++n) {
        MasterRecord record;
        auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
        for (std::size_t i = 0; i < sizeof record; ++i)
            bytes[i] = static_cast<std::uint8_t>(random());
        records.push_back(record);
    }
    for (const MasterRecord& record : records) {
        std::uint8_t slot[kMasterSlotSize];
        ASSERT_TRUE(CVRKMasterImpl::EncodeSlot(record, slot));
        ASSERT_EQ(std::vector<std::uint8_t>(slot, slot + kMasterSlotSize), SlotBytes(record));
    }
}

// A load takes the values of a slot written at full width from their places instead of
// walking its tags; the record must be the one the walk gives, byte for byte: texts cut at
// their first zero byte though the slot holds more after it, numbers whole. Records of
// random bytes put something in every field; a withdrawn record, one of another segment and
// the file's header are still told apart before the body is read.
TEST(MasterSlot, ALoadDecodesAFullWidthSlotAsTheTagByTagDecodeDoes)
{
    using LoadSlot = CVRKMasterImpl::LoadSlot;
    std::mt19937 random(20'261'216);
    // One byte in zeroChance zero at most (a random byte is zero now and then too): texts that
    // end early, late or not at all, at every place of their field.
    unsigned zeroChance = 0;
    const auto randomRecord = [&] {
        MasterRecord record;
        auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
        for (std::size_t i = 0; i < sizeof record; ++i)
            bytes[i] = zeroChance != 0 && random() % zeroChance == 0 ? 0 : static_cast<std::uint8_t>(random());
        SetFieldText(record.Exchange, "NSEFO");
        record.Deleted = 0;
        record.RecordNo = 7;
        return record;
    };
    struct Case {
        MasterRecord Record;
        LoadSlot Kind;
    };
    std::vector<Case> cases = {{Contract("1", 1), LoadSlot::Contract}, {Contract("123456", 99, 7), LoadSlot::Contract}};
    for (unsigned chance : {0u, 4u, 16u, 64u}) {
        zeroChance = chance;
        for (int n = 0; n < 20; ++n)
            cases.push_back({randomRecord(), LoadSlot::Contract});
    }
    zeroChance = 0;
    MasterRecord withdrawn = randomRecord();
    withdrawn.Deleted = 1;
    cases.push_back({withdrawn, LoadSlot::Deferred});
    MasterRecord foreign = randomRecord();
    SetFieldText(foreign.Exchange, "MCX");
    cases.push_back({foreign, LoadSlot::Deferred});
    MasterRecord header{};
    header.UpdateStamp = kStamp;
    cases.push_back({header, LoadSlot::Skip});

    CVRKMasterImpl store;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        std::uint8_t slot[kMasterSlotSize];
        ASSERT_TRUE(CVRKMasterImpl::EncodeSlot(cases[i].Record, slot));
        VRK::Base::CTagValueReader byPlace(slot, sizeof slot);
        ASSERT_TRUE(byPlace.Frame());
        MasterRecord loaded;
        std::memset(static_cast<void*>(&loaded), 0xA5, sizeof loaded);
        ASSERT_EQ(CVRKMasterImpl::DecodeLoadSlot(byPlace, Key48("NSEFO"), loaded), cases[i].Kind) << "case " << i;
        if (cases[i].Kind != LoadSlot::Contract)
            continue;
        VRK::Base::CTagValueReader byTag(slot, sizeof slot);
        ASSERT_TRUE(byTag.Frame());
        MasterRecord expected{};
        store.DecodeSecurity(byTag, expected);
        EXPECT_EQ(std::memcmp(&loaded, &expected, sizeof loaded), 0) << "case " << i;
    }
}

// Before a load takes a slot's values from their places it checks every other byte against
// the layout, with 16-byte vectors or, where the CPU has them, 32-byte ones. Either check
// passes a slot whatever its values and packet header hold (the bytes where an all-zero
// record's slot and an all-ones record's differ, and the header the reader checks) and fails
// it with any other byte changed, the last few past the vectors' reach included.
TEST(MasterSlot, TheLayoutCheckTellsValuesFromLayoutAtEitherVectorWidth)
{
    MasterRecord zeros{};
    MasterRecord ones;
    std::memset(static_cast<void*>(&ones), 0xFF, sizeof ones);
    std::uint8_t zeroSlot[kMasterSlotSize];
    std::uint8_t oneSlot[kMasterSlotSize];
    ASSERT_TRUE(CVRKMasterImpl::EncodeSlot(zeros, zeroSlot));
    ASSERT_TRUE(CVRKMasterImpl::EncodeSlot(ones, oneSlot));
    std::vector<bool> widths = {false};
    if (CVRKMasterImpl::WideSlotCheck())
        widths.push_back(true);
    for (const bool wide : widths) {
        const char* width = wide ? "wide" : "narrow";
        EXPECT_TRUE(CVRKMasterImpl::SlotHasLayout(zeroSlot, wide)) << width;
        EXPECT_TRUE(CVRKMasterImpl::SlotHasLayout(oneSlot, wide)) << width;
        for (std::size_t i = 0; i < kMasterSlotSize; ++i) {
            const bool value = i < VRK::Base::kTagValueHeaderLength || zeroSlot[i] != oneSlot[i];
            for (const std::uint8_t flip : {std::uint8_t{0x01}, std::uint8_t{0x80}}) {
                std::uint8_t slot[kMasterSlotSize];
                std::memcpy(slot, zeroSlot, sizeof slot);
                slot[i] ^= flip;
                EXPECT_EQ(CVRKMasterImpl::SlotHasLayout(slot, wide), value) << width << " byte " << i;
            }
        }
    }
}

TEST_F(MasterStoreTest, ValidityDecidesKeepOrRebuild)
{
    struct Case {
        const char* what;
        std::int64_t fileStamp;
        std::int64_t serverStamp;
        bool extraByte;
        std::size_t records;
    } cases[] = {
        {"valid", kStamp, kStamp, false, 2},
        {"one byte too many: cut back to the whole slots", kStamp, kStamp, true, 2},
        {"no server stamp", kStamp, 0, false, 2},
        {"other server stamp", kStamp, kStamp + 1, false, 0},
        {"365 days old", kTestNow - kMasterFileMaxAge, 0, false, 2},
        {"a second older", kTestNow - kMasterFileMaxAge - 1, 0, false, 0},
    };
    for (const Case& c : cases) {
        WriteMasterFile(File(), c.fileStamp, {Contract("1", 1), Contract("2", 2)});
        if (c.extraByte) {
            std::FILE* f = std::fopen(File().c_str(), "ab");
            std::fputc(0, f);
            std::fclose(f);
        }
        ASSERT_TRUE(Open(c.serverStamp)) << c.what;
        EXPECT_EQ(store->RecordCount(), c.records) << c.what;
        std::uintmax_t size = c.records ? 3 * kMasterSlotSize : kMasterSlotSize;
        EXPECT_EQ(fs::file_size(File()), size) << c.what;
        if (!c.records) {
            EXPECT_EQ(store->GetFileStamp(), c.serverStamp) << c.what;
        }
        store.reset();
    }
}

// A kill during a download leaves the last slot half written: the whole slots stay, the
// file is cut back to them, and a record written next reads back from the slot after them.
TEST_F(MasterStoreTest, APartialLastSlotIsCutOffAndTheWholeSlotsKept)
{
    for (std::int64_t partial : {std::int64_t{1}, kMasterSlotSize / 2, kMasterSlotSize - 1}) {
        WriteMasterFile(File(), kStamp, {Contract("1", 1), Contract("2", 2), Contract("3", 3)});
        const std::vector<std::uint8_t> next = SlotBytes(Contract("4", 4));
        {
            std::FILE* f = std::fopen(File().c_str(), "ab");
            std::fwrite(next.data(), 1, static_cast<std::size_t>(partial), f);
            std::fclose(f);
        }
        ASSERT_TRUE(Open(kStamp)) << partial;
        EXPECT_EQ(store->RecordCount(), 3u) << partial;
        EXPECT_EQ(store->GetLastSequence("NSEFO"), 3) << partial << ": the download resumes after the third";
        EXPECT_EQ(fs::file_size(File()), static_cast<std::uintmax_t>(4 * kMasterSlotSize)) << partial;
        EXPECT_EQ(store->GetFileStamp(), kStamp) << partial;
        store.reset();
        // The slot after the whole ones is where the next record goes.
        std::FILE* f = std::fopen(File().c_str(), "ab");
        std::fwrite(next.data(), 1, next.size(), f);
        std::fclose(f);
        ASSERT_TRUE(Open(kStamp)) << partial;
        EXPECT_EQ(store->RecordCount(), 4u) << partial;
        EXPECT_EQ(fs::file_size(File()), static_cast<std::uintmax_t>(5 * kMasterSlotSize)) << partial;
        store.reset();
    }
}

TEST_F(MasterStoreTest, ApplyServerRecordOutcomes)
{
    ASSERT_TRUE(Open(kStamp));
    std::int32_t outcome = -1;
    MasterRecord v1 = Contract("7", 7, 200);

    ServerMessage first(v1);
    const MasterRecord* stored = store->ApplyServerRecord(first.Reader, outcome);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(outcome, kMasterAdded);
    // Server records wait in the file's buffer for the end of their download step.
    EXPECT_EQ(fs::file_size(File()), static_cast<std::uintmax_t>(kMasterSlotSize));
    ASSERT_TRUE(store->Flush());
    EXPECT_EQ(fs::file_size(File()), static_cast<std::uintmax_t>(8 * kMasterSlotSize));

    ServerMessage again(v1);
    EXPECT_EQ(store->ApplyServerRecord(again.Reader, outcome), stored);
    EXPECT_EQ(outcome, kMasterUnchanged);

    MasterRecord older = v1;
    older.UpdateStamp = 150;
    older.StrikePrice = 999;
    ServerMessage stale(older);
    EXPECT_EQ(store->ApplyServerRecord(stale.Reader, outcome), nullptr);
    EXPECT_EQ(ByValue(stored->StrikePrice), 100);

    older.Deleted = 1;  // a withdrawal is applied whatever its stamp
    ServerMessage withdraw(older);
    EXPECT_EQ(store->ApplyServerRecord(withdraw.Reader, outcome), stored);
    EXPECT_EQ(outcome, kMasterChanged);
    EXPECT_EQ(stored->Deleted, 1);
    EXPECT_EQ(ByValue(stored->StrikePrice), 999);

    MasterRecord foreign = MakeRecord({.Exchange = "MCX", .SecurityID = "9", .RecordNo = 20});
    ServerMessage other(foreign);
    EXPECT_EQ(store->ApplyServerRecord(other.Reader, outcome), nullptr);
    EXPECT_EQ(outcome, kMasterRefused);
    ASSERT_TRUE(store->Flush());
    EXPECT_EQ(fs::file_size(File()), static_cast<std::uintmax_t>(8 * kMasterSlotSize));
}

TEST_F(MasterStoreTest, NewContractInheritsNothingFromThePreviousOne)
{
    ASSERT_TRUE(Open(kStamp));
    std::int32_t outcome = 0;
    ServerMessage full(Contract("1", 1));
    store->ApplyServerRecord(full.Reader, outcome);

    // a message with the key group only
    VRK::Base::CTagValueMessage bare;
    MasterRecord key = MakeRecord({.SecurityID = "2", .RecordNo = 2});
    store->EncodeSecurityKey(bare, key, false);
    VRK::Base::CTagValueReader reader(bare);
    const MasterRecord* stored = store->ApplyServerRecord(reader, outcome);
    ASSERT_NE(stored, nullptr);
    EXPECT_EQ(ByValue(stored->StrikePrice), 0);
    EXPECT_EQ(FieldText(stored->Symbol), "");
}

// A received record is decoded into a cleared record when it is new and over the stored one
// when it is known; either way the store holds what decoding the message tag by tag over the
// same record gives: texts cut at their first zero with the rest of the field zero, a text
// sent twice holding the second, a value cut short by the message's end leaving the field.
// An update replaces the record with the message's fields over a cleared one.
TEST_F(MasterStoreTest, AReceivedRecordIsStoredAsTheTagByTagDecodeGivesIt)
{
    ASSERT_TRUE(Open(kStamp));
    std::mt19937 random(20'261'217);
    const auto randomRecord = [&](const char* id, std::int64_t stamp) {
        MasterRecord record;
        auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
        for (std::size_t i = 0; i < sizeof record; ++i)
            bytes[i] = static_cast<std::uint8_t>(1 + random() % 255);
        SetFieldText(record.Exchange, "NSEFO");
        SetFieldText(record.SecurityID, id);
        record.Deleted = 0;
        record.RecordNo = 5;
        record.Sequence = 5;
        record.UpdateStamp = stamp;
        return record;
    };
    const std::string wide(200, 'w');
    struct Extra {
        std::uint16_t Tag;
        std::string Text;
        std::size_t Offset;  // of the field the tag fills
        std::size_t Size;
    };
#define FIELD(member) offsetof(MasterRecord, member), sizeof(MasterRecord::member)
    struct Case {
        const char* What;
        std::vector<Extra> Extras;  // sent after the record's own fields
        bool CutShort;              // the last text claims more bytes than the message holds
    } cases[] = {
        {"the record alone", {}, false},
        {"a text sent again, shorter", {{Tag::Symbol, "ab", FIELD(Symbol)}, {Tag::ImportType, "x", FIELD(ImportType)}}, false},
        {"a text with a zero inside", {{Tag::ScriptName, std::string("ab\0cd", 5), FIELD(ScriptName)}}, false},
        {"texts with a zero past their first 16 bytes",
         {{Tag::SecondSymbol, std::string(20, 's') + '\0' + std::string(19, 't'), FIELD(SecondSymbol)},
          {Tag::Field55324, std::string(37, 'u') + '\0' + std::string(2, 'v'), FIELD(Field55324)},
          {Tag::ImportType, std::string(128, 'i'), FIELD(ImportType)}}},
        {"a text wider than its field", {{Tag::UnderlyingName, wide, FIELD(UnderlyingName)}, {Tag::CaText, wide, FIELD(CaText)}}, false},
        {"an empty text", {{Tag::StrikeText, "", FIELD(StrikeText)}}, false},
        {"a text cut short", {{Tag::SecondSymbol, "abcdef", FIELD(SecondSymbol)}}, true},
    };
#undef FIELD
    int n = 0;
    for (const Case& c : cases) {
        for (const bool known : {false, true}) {
            const std::string id = "r" + std::to_string(++n);
            std::int32_t outcome = 0;
            MasterRecord before{};
            if (known) {
                ServerMessage first(randomRecord(id.c_str(), 100));
                const MasterRecord* stored = store->ApplyServerRecord(first.Reader, outcome);
                ASSERT_NE(stored, nullptr) << c.What;
                before = *stored;
            }
            VRK::Base::CTagValueMessage message;
            store->EncodeSecurity(message, randomRecord(id.c_str(), 200), false);
            for (const Extra& e : c.Extras)
                message.AddString(e.Tag, e.Text.data(), static_cast<std::uint16_t>(e.Text.size()), true);
            std::vector<std::uint8_t> bytes(message.GetData(), message.GetData() + message.GetSize());
            if (c.CutShort) {
                const std::uint16_t claimed = 0x7FFF;
                std::memcpy(bytes.data() + bytes.size() - c.Extras.back().Text.size() - sizeof claimed, &claimed,
                            sizeof claimed);
            }
            VRK::Base::CTagValueReader byTag(bytes.data(), bytes.size());
            ASSERT_TRUE(byTag.Frame());
            MasterRecord expected = before;
            store->DecodeSecurity(byTag, expected);

            VRK::Base::CTagValueReader reader(bytes.data(), bytes.size());
            ASSERT_TRUE(reader.Frame());
            const MasterRecord* stored = store->ApplyServerRecord(reader, outcome);
            ASSERT_NE(stored, nullptr) << c.What;
            EXPECT_EQ(outcome, known ? kMasterChanged : kMasterAdded) << c.What;
            EXPECT_EQ(std::memcmp(stored, &expected, sizeof expected), 0) << c.What << (known ? ", known" : ", new");
            // Each text sent after the record's own: cut at its first zero and to its field's
            // width, the rest of the field zero.
            for (const Extra& e : c.Extras) {
                if (c.CutShort)
                    break;
                std::string want(e.Size, '\0');
                const std::size_t n = std::min({e.Text.find('\0'), e.Text.size(), e.Size - 1});
                want.replace(0, n, e.Text.substr(0, n));
                EXPECT_EQ(std::string(reinterpret_cast<const char*>(stored) + e.Offset, e.Size), want) << c.What;
            }

            // The same fields as an update replace the record whole.
            const std::uint16_t code = kMasterUpdateCode;
            std::memcpy(bytes.data() + 13, &code, sizeof code);
            VRK::Base::CTagValueReader updateByTag(bytes.data(), bytes.size());
            ASSERT_TRUE(updateByTag.Frame());
            MasterRecord replaced{};
            store->DecodeSecurity(updateByTag, replaced);
            VRK::Base::CTagValueReader update(bytes.data(), bytes.size());
            ASSERT_TRUE(update.Frame());
            ASSERT_EQ(store->ApplyUpdate(update), stored) << c.What;
            EXPECT_EQ(std::memcmp(stored, &replaced, sizeof replaced), 0) << c.What << ", as an update";
        }
    }
}

// A server's message as its fields, each with its mark, tag and value as they lie in the message.
std::vector<std::vector<std::uint8_t>> FieldsOf(VRK::Base::CTagValueMessage& message)
{
    std::vector<std::vector<std::uint8_t>> fields;
    const std::uint8_t* data = message.GetData();
    std::size_t at = VRK::Base::kTagValueHeaderLength;
    while (at < message.GetSize()) {
        std::uint16_t tag;
        std::memcpy(&tag, data + at + 1, sizeof tag);
        const int width = VRK::Base::TagValueWidth(tag);
        std::size_t size = 3;
        if (width == VRK::Base::kTagValueLengthPrefixed) {
            std::uint16_t length;
            std::memcpy(&length, data + at + 3, sizeof length);
            size += sizeof length + length;
        } else {
            size += static_cast<std::size_t>(width);
        }
        fields.emplace_back(data + at, data + at + size);
        at += size;
    }
    return fields;
}

// The fields behind the header of a plain message.
std::vector<std::uint8_t> MessageOf(const std::vector<std::vector<std::uint8_t>>& fields)
{
    std::vector<std::uint8_t> bytes(VRK::Base::kTagValueHeaderLength);
    VRK::Base::CTagValueMessage empty;
    empty.Finish();
    std::memcpy(bytes.data(), empty.GetData(), VRK::Base::kTagValueHeaderLength);
    for (const auto& field : fields)
        bytes.insert(bytes.end(), field.begin(), field.end());
    const auto body = static_cast<std::uint16_t>(bytes.size() - VRK::Base::kTagValueHeaderLength);
    std::memcpy(bytes.data() + VRK::Base::kTagValueLengthOffset, &body, sizeof body);
    return bytes;
}

std::vector<std::uint8_t> TextField(std::uint16_t tag, const std::string& text)
{
    VRK::Base::CTagValueMessage message;
    message.AddString(tag, text.data(), static_cast<std::uint16_t>(text.size()), true);
    return FieldsOf(message).at(0);
}

// A received record is taken field after field at its place while the message keeps to
// the order the record's encoding puts the fields in, and by its tags from where it leaves
// that order: either way the record is the one decoding the message tag by tag gives, for
// a new contract and a known one, as an update and as a server record, and is stored under the
// key it carries.
TEST_F(MasterStoreTest, AMessageLeavingTheSentOrderIsDecodedAsTagByTag)
{
    ASSERT_TRUE(Open(kStamp));
    std::mt19937 random(20'261'218);
    const auto randomRecord = [&](const std::string& id) {
        MasterRecord record;
        auto* bytes = reinterpret_cast<std::uint8_t*>(&record);
        for (std::size_t i = 0; i < sizeof record; ++i)
            bytes[i] = static_cast<std::uint8_t>(1 + random() % 255);
        SetFieldText(record.Exchange, "NSEFO");
        SetFieldText(record.SecurityID, id);
        SetFieldText(record.Symbol, "ab");           // short texts, read 16 bytes at a time
        SetFieldText(record.ScriptName, "SYM1-23");  // when the message runs on behind them
        SetFieldText(record.CaText, "");
        record.Deleted = 0;
        record.RecordNo = 5;
        record.Sequence = 5;
        record.UpdateStamp = 200;
        return record;
    };
    using Fields = std::vector<std::vector<std::uint8_t>>;
    const auto find = [](Fields& fields, std::uint16_t tag) {
        return std::find_if(fields.begin(), fields.end(), [tag](const auto& f) {
            std::uint16_t at;
            std::memcpy(&at, f.data() + 1, sizeof at);
            return at == tag;
        });
    };
    const auto cutAfter = [&](Fields& fields, std::uint16_t tag) { fields.erase(find(fields, tag) + 1, fields.end()); };
    struct Case {
        const char* What;
        std::function<void(Fields&)> Change;
        bool KeyGroupCloses = true;  // a server record's key group is read up to its end
        bool PastCode = false;       // read from behind the message's code
    } cases[] = {
        {"the sent order", [](Fields&) {}},
        {"read from behind the message code", [](Fields&) {}, true, true},
        {"a key field missing", [&](Fields& f) { f.erase(find(f, Tag::Sequence)); }},
        {"no end between the groups", [&](Fields& f) { f.erase(find(f, Tag::GroupEnd)); }, false},
        {"two fields swapped", [&](Fields& f) { std::iter_swap(find(f, Tag::Symbol), find(f, Tag::ScriptName)); }},
        {"a field the record does not hold",
         [&](Fields& f) { f.insert(find(f, Tag::ExpiryTime), TextField(Tag::UserID, "who")); }},
        {"a field sent again, shorter",
         [&](Fields& f) { f.insert(find(f, Tag::CaText), TextField(Tag::ScriptID, "x")); }},
        {"the key's security sent again after the body",
         [&](Fields& f) { f.push_back(TextField(Tag::SecurityID, "again")); }},
        {"a text with a zero inside",
         [&](Fields& f) { *find(f, Tag::ScriptID) = TextField(Tag::ScriptID, std::string("ab\0cd", 5)); }},
        {"a text with a zero past its first 16 bytes",
         [&](Fields& f) {
             *find(f, Tag::SecondSymbol) = TextField(Tag::SecondSymbol, std::string(20, 's') + '\0' + "t");
         }},
        {"a text as wide as its field allows",
         [&](Fields& f) { *find(f, Tag::UnderlyingName) = TextField(Tag::UnderlyingName, std::string(16, 'u')); }},
        {"a text wider than its field",
         [&](Fields& f) { *find(f, Tag::UnderlyingName) = TextField(Tag::UnderlyingName, std::string(17, 'u')); }},
        {"an empty text", [&](Fields& f) { *find(f, Tag::StrikeText) = TextField(Tag::StrikeText, ""); }},
        {"a short text last", [&](Fields& f) { cutAfter(f, Tag::ScriptName); }},
        {"a number cut short last",
         [&](Fields& f) {
             cutAfter(f, Tag::TickSize);
             f.back().resize(f.back().size() - 2);
         }},
        {"a text cut short last",
         [&](Fields& f) {
             cutAfter(f, Tag::Symbol);
             const std::uint16_t claimed = 0x7FFF;
             std::memcpy(f.back().data() + 3, &claimed, sizeof claimed);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        for (const int way : {0, 1, 2}) {  // an update of a new contract, of a known one; a new server record
            const std::string id = "w" + std::to_string(++n);
            std::int32_t outcome = 0;
            if (way == 1) {
                ServerMessage first(randomRecord(id));
                ASSERT_NE(store->ApplyServerRecord(first.Reader, outcome), nullptr) << c.What;
            }
            if (way == 2 && !c.KeyGroupCloses)
                continue;
            VRK::Base::CTagValueMessage sent;
            store->EncodeSecurity(sent, randomRecord(id), false);
            Fields fields = FieldsOf(sent);
            c.Change(fields);
            std::vector<std::uint8_t> bytes = MessageOf(fields);
            VRK::Base::CTagValueReader byTag(bytes.data(), bytes.size());
            ASSERT_TRUE(byTag.Frame()) << c.What;
            const std::uint16_t start =
                static_cast<std::uint16_t>(byTag.GetPosition() + (c.PastCode ? fields.front().size() : 0));
            byTag.SetPosition(start);
            MasterRecord expected{};
            store->DecodeSecurity(byTag, expected);

            VRK::Base::CTagValueReader reader(bytes.data(), bytes.size());
            ASSERT_TRUE(reader.Frame()) << c.What;
            reader.SetPosition(start);
            const MasterRecord* stored =
                way == 2 ? store->ApplyServerRecord(reader, outcome) : store->ApplyUpdate(reader);
            ASSERT_NE(stored, nullptr) << c.What << ", way " << way;
            EXPECT_EQ(std::memcmp(stored, &expected, sizeof expected), 0) << c.What << ", way " << way;
            // Stored under the key it carries.
            EXPECT_EQ(store->FindSecurityByText(FieldText(stored->Exchange), FieldText(stored->SecurityID)), stored)
                << c.What << ", way " << way;
        }
    }
}

TEST_F(MasterStoreTest, ApplyUpdateKeepsTheStampRuleAndWritesOnlyKeptRecords)
{
    ASSERT_TRUE(Open(kStamp));
    std::int32_t outcome = 0;
    ServerMessage add(Contract("1", 1, 500));
    const MasterRecord* stored = store->ApplyServerRecord(add.Reader, outcome);

    MasterRecord older = Contract("1", 1, 400);
    older.StrikePrice = 5;
    ServerMessage stale(older, kMasterUpdateCode);
    EXPECT_EQ(store->ApplyUpdate(stale.Reader), nullptr);
    EXPECT_EQ(ByValue(stored->StrikePrice), 100);

    MasterRecord newer = Contract("1", 1, 600);
    newer.StrikePrice = 7;
    ServerMessage fresh(newer, kMasterUpdateCode);
    EXPECT_EQ(store->ApplyUpdate(fresh.Reader), stored);
    EXPECT_EQ(ByValue(stored->StrikePrice), 7);

    MasterRecord foreign = MakeRecord({.Exchange = "MCX", .SecurityID = "9", .RecordNo = 30});
    ServerMessage other(foreign, kMasterUpdateCode);
    EXPECT_EQ(store->ApplyUpdate(other.Reader), nullptr);
    ASSERT_TRUE(store->Flush());
    EXPECT_EQ(fs::file_size(File()), static_cast<std::uintmax_t>(2 * kMasterSlotSize));
}

TEST_F(MasterStoreTest, FullWidthTextsRoundTripThroughTheFile)
{
    ASSERT_TRUE(Open(kStamp));
    std::string wide(48, 'S');
    MasterRecord r = Contract("1", 1);
    std::memcpy(r.SecurityID, wide.data(), 48);
    std::int32_t outcome = 0;
    ServerMessage add(r);
    store->ApplyServerRecord(add.Reader, outcome);
    ASSERT_TRUE(Open(kStamp));
    const MasterRecord* back = store->FindSecurityByText("NSEFO", wide + "tail");
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(FieldText(back->SecurityID), wide);
}

TEST_F(MasterStoreTest, RecordsSurviveClearAndAreReusedInPlace)
{
    WriteMasterFile(File(), kStamp, {Contract("1", 1)});
    ASSERT_TRUE(Open(kStamp));
    const MasterRecord* before = store->FindSecurityByText("NSEFO", "1");
    ASSERT_NE(before, nullptr);
    store->Clear();
    EXPECT_EQ(store->FindSecurityByText("NSEFO", "1"), nullptr);
    EXPECT_EQ(ByValue(before->StrikePrice), 100);  // still readable

    std::int64_t stamp = kStamp;
    ASSERT_TRUE(store->InitializeFile(dir.Path.string(), "NSEFO", "NSEFO", stamp, ".qrf"));
    EXPECT_EQ(store->FindSecurityByText("NSEFO", "1"), before);
}

// The walk in no order meets what the walk in SecurityID order meets, each record once:
// records from the file and records entered one at a time since, before and after an
// ordered walk has sorted them; another segment's records stay out of it.
TEST_F(MasterStoreTest, UnorderedWalkMeetsTheOrderedWalksRecordsOnce)
{
    WriteMasterFile(File(), kStamp, {Contract("3", 3), Contract("1", 1)});
    ASSERT_TRUE(Open(kStamp));
    std::int32_t outcome = 0;
    for (const MasterRecord& record : {Contract("20", 4), Contract("2", 5), Contract("2", 5, 300),
                                       MakeRecord({.Exchange = "NSECM", .SecurityID = "4", .RecordNo = 6})}) {
        ServerMessage message(record);
        store->ApplyServerRecord(message.Reader, outcome);
    }
    ServerMessage update(Contract("10", 7), kMasterUpdateCode);
    ASSERT_NE(store->ApplyUpdate(update.Reader), nullptr);

    const auto unordered = [&] {
        std::vector<std::string> ids;
        EXPECT_TRUE(store->VisitExchange(
            "NSEFO", [&](const MasterRecord* record) { ids.emplace_back(FieldText(record->SecurityID)); }));
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    const std::vector<std::string> before = unordered();
    std::vector<std::string> ordered;
    ASSERT_TRUE(store->FindExchange("NSEFO", [&](const CVRKMasterImpl::SecurityMap& securities) {
        for (const auto& [key, record] : securities)
            ordered.emplace_back(FieldText(record->SecurityID));
    }));
    EXPECT_EQ(ordered, (std::vector<std::string>{"1", "10", "2", "20", "3"}));
    EXPECT_EQ(before, ordered);
    EXPECT_EQ(unordered(), ordered);
    EXPECT_FALSE(store->VisitExchange("MCX", [](const MasterRecord*) {}));
}

// The second segment names of a segment's records: each once, whether its records came from
// the file or one at a time since, and many records apart; none that is the segment's own
// name or empty, none of another segment's records.
TEST_F(MasterStoreTest, QuoteAliasesNameEachSecondSegmentOnce)
{
    const auto aliased = [](const char* id, std::int32_t recordNo, const char* alias) {
        MasterRecord record = Contract(id, recordNo);
        SetFieldText(record.QuoteExchange, alias);
        return record;
    };
    std::vector<MasterRecord> inFile;
    std::int32_t recordNo = 1;
    for (int i = 0; i < 20; ++i) {
        const std::string id = "F" + std::to_string(i);
        inFile.push_back(aliased(id.c_str(), recordNo++, i % 7 == 3 ? "NSEFO_OLD" : (i % 2 ? "" : "NSEFO")));
    }
    WriteMasterFile(File(), kStamp, inFile);
    ASSERT_TRUE(Open(kStamp));
    std::int32_t outcome = 0;
    for (int i = 0; i < 20; ++i) {
        const std::string id = "D" + std::to_string(i);
        ServerMessage message(aliased(id.c_str(), recordNo++, i == 11 ? "BSEFO" : (i % 5 ? "NSEFO" : "NSEFO_ALT")));
        ASSERT_NE(store->ApplyServerRecord(message.Reader, outcome), nullptr) << id;
    }
    MasterRecord other = MakeRecord({.Exchange = "NSECM", .SecurityID = "C1", .RecordNo = recordNo++});
    SetFieldText(other.QuoteExchange, "NSECM_ALT");
    ServerMessage message(other);
    store->ApplyServerRecord(message.Reader, outcome);

    std::vector<std::string> aliases = store->QuoteAliases("NSEFO");
    std::sort(aliases.begin(), aliases.end());
    EXPECT_EQ(aliases, (std::vector<std::string>{"BSEFO", "NSEFO_ALT", "NSEFO_OLD"}));
    EXPECT_EQ(store->QuoteAliases("NSECM"), std::vector<std::string>{"NSECM_ALT"});
    EXPECT_TRUE(store->QuoteAliases("MCX").empty());
}

TEST_F(MasterStoreTest, ChangeRecordRewritesTheSlot)
{
    WriteMasterFile(File(), kStamp, {Contract("1", 1)});
    ASSERT_TRUE(Open(kStamp));
    const MasterRecord* r = store->FindSecurityByText("NSEFO", "1");
    store->ChangeRecord(r, [](MasterRecord& m) { m.UpperBand = 12.5; });
    ASSERT_TRUE(Open(kStamp));
    EXPECT_EQ(ByValue(store->FindSecurityByText("NSEFO", "1")->UpperBand), 12.5);
}

// A version with the stored stamp is no older than the stored one: it replaces it, from
// the server and from a local update alike.
TEST_F(MasterStoreTest, VersionWithTheStoredStampIsApplied)
{
    ASSERT_TRUE(Open(kStamp));
    std::int32_t outcome = 0;
    ServerMessage add(Contract("1", 1, 500));
    const MasterRecord* stored = store->ApplyServerRecord(add.Reader, outcome);
    ASSERT_NE(stored, nullptr);

    MasterRecord sameStamp = Contract("1", 1, 500);
    sameStamp.StrikePrice = 7;
    ServerMessage update(sameStamp, kMasterUpdateCode);
    EXPECT_EQ(store->ApplyUpdate(update.Reader), stored);
    EXPECT_EQ(stored->StrikePrice, 7);

    sameStamp.StrikePrice = 9;
    ServerMessage server(sameStamp);
    EXPECT_EQ(store->ApplyServerRecord(server.Reader, outcome), stored);
    EXPECT_EQ(outcome, kMasterChanged);
    EXPECT_EQ(stored->StrikePrice, 9);

    // And it is what the file holds at the next start.
    ASSERT_TRUE(Open(kStamp));
    const MasterRecord* reread = store->FindSecurityByText("NSEFO", "1");
    ASSERT_NE(reread, nullptr);
    EXPECT_EQ(reread->StrikePrice, 9);
}

TEST(MasterStoreFull, RefusedSlotWritesLeaveOneLineAndKeepTheRecords)
{
    KORVU_EXPECT_ON_SMALL_FILESYSTEM(256 * 1024, [](const std::string& folder) {
        VRK::Test::CChildChecks check;
        CVRKMasterImpl store;
        store.SetClock([] { return kTestNow; });
        std::int64_t stamp = kStamp;
        check.Expect(store.InitializeFile(folder, "NSEFO", "NSEFO", stamp, ".qrf"), "open");
        const std::string line = "Record not written: " + store.GetFullPath() + ": ";
        VRK::Test::FillUp(folder);
        constexpr int kContracts = 120;  // more than the write buffer holds
        for (int n = 1; n <= kContracts; ++n) {
            std::int32_t outcome = 0;
            ServerMessage add(Contract(std::to_string(n).c_str(), n));
            store.ApplyServerRecord(add.Reader, outcome);
        }
        check.Expect(!store.Flush(), "the step's flush answered true");
        store.ChangeRecord(store.FindSecurityByText("NSEFO", "1"), [](MasterRecord& m) { m.UpperBand = 1; });
        const std::string log = VRK::Util::CVRKLog::Instance().PendingText();
        check.Expect(VRK::Test::CountOf(log, line) == 1, "lines: " + std::to_string(VRK::Test::CountOf(log, line)));
        check.Expect(store.RecordCount() == kContracts, "records kept: " + std::to_string(store.RecordCount()));
        check.Expect(store.GetFailedWrites() > 0, "no failed write counted");
        return check.Text();
    });
}

}  // namespace
}  // namespace VRK::KORV
