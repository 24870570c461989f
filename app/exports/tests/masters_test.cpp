/*
 * Checks the master data requests that plugins make, along with days to expiry, volatility
 * symbols, interest rates and user records. The fixture writes two small contract files to a
 * temporary folder and opens them under a fixed clock; a request then goes in as fixed-size UTF-16
 * fields, and its answer comes back as a return code, a record pointer in the request or texts
 * appended to a sink. Many expected security ids follow from the order in which the fixture adds
 * its records, so new records belong at the end. The remaining tests fill their own tables, and
 * those that call an exported function first attach the table to a scoped world.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/exports/host_dte.h"
#include "app/exports/master_exports.h"
#include "base/master/master_index.h"
#include "base/records/opt_volatility_store.h"
#include "base/tests/master_fixture.h"
#include "base/text_util.h"
#include "base/wire/tag_value.h"
#include "exports_test_support.h"
#include "net/access/load_threads.h"
#include "net/wire/server_data_maps.h"
#include "positions/reference/dte_profile.h"
#include "positions/reference/interest_rate_profile.h"

namespace VRK::KORV::Exports {
namespace {

using namespace Testing;
using namespace VRK::KORV::Testing;

// One hour before the test clock. The same stamp is written into the files and passed when they
// are opened.
constexpr std::int64_t kStamp = kTestNow - 3600;
// One week in seconds, 604800, the step between the weekly expiries.
constexpr std::int64_t kWeek = 7 * 86'400;

// NSEFO: NIFTY futures of 40 weekly expiries, NIFTY options of two expiries with 60 strikes
// each side, the index with its group, stock futures and options; NSECM: 100 equities.
class MasterExportsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::vector<MasterRecord> fo;
        std::int32_t number = 1;
        // Numbers records in the order they are added: the id is 1000 plus the record number.
        // Futures get 1001 to 1040, index options 1041 to 1280, the index 1281 and the stock
        // contracts 1282 to 1287.
        auto add = [&](ContractFields fields) {
            fields.SecurityID = std::to_string(1000 + number);
            fields.RecordNo = number++;
            fo.push_back(MakeRecord(fields));
        };
        // Forty expiries are more than the limit of 30 used below, so a list that ignored its
        // limit would be noticed.
        for (int week = 1; week <= 40; ++week) {
            char text[8];
            std::snprintf(text, sizeof text, "W%02d", week);
            add({.SecurityType = "FUTIDX",
                 .ExpiryTime = kTestNow + week * kWeek,
                 .ExpiryDate = text,
                 .OptionType = "XX",
                 .Group = "G1"});
        }
        for (int week = 1; week <= 2; ++week) {
            for (const char* side : {"CE", "PE"}) {
                for (int strike = 0; strike < 60; ++strike) {
                    // Strikes run from 20000 to 22950 in steps of 50. The calls of W01 come first,
                    // then its puts, then the same for W02; the security type is left to the
                    // default of ContractFields.
                    add({.ExpiryTime = kTestNow + week * kWeek,
                         .ExpiryDate = week == 1 ? "W01" : "W02",
                         .OptionType = side,
                         .Strike = 20000.0 + 50 * strike});
                }
            }
        }
        // Shares group G1 with the futures, so a search by that underlying must pick this record,
        // 1281, out of 41 with the same group.
        add({.SecurityType = "INDEX", .OptionType = "", .Group = "G1", .Flag5108 = 1});
        // The third symbol contains "AB" but does not begin with it, which lets the symbol list
        // show that its filter matches only at the start.
        for (const char* symbol : {"ABC", "ABD", "XABC"}) {
            add({.SecurityType = "FUTSTK",
                 .Symbol = symbol,
                 .ExpiryTime = kTestNow + kWeek,
                 .ExpiryDate = "W01",
                 .OptionType = "XX"});
            add({.SecurityType = "OPTSTK",
                 .Symbol = symbol,
                 .ExpiryTime = kTestNow + kWeek,
                 .ExpiryDate = "W01",
                 .Strike = 100});
        }
        std::vector<MasterRecord> cm;
        for (int i = 1; i <= 100; ++i) {
            cm.push_back(MakeRecord({.Exchange = "NSECM",
                                     .SecurityID = std::to_string(i),
                                     .SecurityType = "EQUITY",
                                     .Symbol = "EQ" + std::to_string(i),
                                     .OptionType = "",
                                     .RecordNo = i}));
        }
        // The counts are 287 and 100, 387 in all; this stops the setup if the data is ever cut
        // down too far.
        ASSERT_GT(fo.size() + cm.size(), 300u);
        WriteMasterFile(dir.Path / "NSEFO.qrf", kStamp, fo);
        WriteMasterFile(dir.Path / "NSECM.qrf", kStamp, cm);
        for (const char* segment : {"NSEFO", "NSECM"}) {
            CVRKMaster* master = masters.GetOrCreate(segment);
            // The clock and folder are set before opening: the expiries are laid out from the test
            // time, and the file is opened by segment name, so the folder must already be known.
            master->SetClock([] { return kTestNow; });
            master->SetMasterFolder(dir.Path.string());
            ASSERT_TRUE(master->OpenMasterFile(segment, kStamp));
        }
        // MCX is allowed to the user but has no master file, which separates having an exchange
        // from having its contracts.
        world.UserExchanges = [] { return std::vector<std::string>{"NSEFO", "NSECM", "MCX"}; };
    }

    // Copies the text with its terminating zero into a request field. The field's size is not
    // checked, so the text must fit.
    static void Set(char16_t* field, const char* text)
    {
        const std::u16string wide = VRK::Util::Utf8ToUtf16(text);
        std::memcpy(field, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    }
    static std::string Get(const char16_t* field) { return VRK::Util::Utf16ToUtf8(field); }

    TempFolder dir;
    MasterStoreMap masters;
    HostApiWorld world;
};

// Cuts the sink's text at each bar and drops whatever follows the last one, so each item must end
// with a bar: "A|B|" gives A and B, and an empty text gives no items.
std::vector<std::string> Split(const std::u16string& joined)
{
    std::vector<std::string> out;
    std::string text = VRK::Util::Utf16ToUtf8(joined);
    std::size_t start = 0;
    for (std::size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
        out.push_back(text.substr(start, bar - start));
        start = bar + 1;
    }
    return out;
}

// Builds the expiry texts in the same two-digit form as the fixture, so Weeks(1, 3) gives W01, W02
// and W03.
std::vector<std::string> Weeks(int first, int last)
{
    std::vector<std::string> out;
    for (int week = first; week <= last; ++week) {
        char text[8];
        std::snprintf(text, sizeof text, "W%02d", week);
        out.emplace_back(text);
    }
    return out;
}

TEST_F(MasterExportsTest, KindByKind)
{
    // The result code has to be read by kind: a list that was filled gives 0, an exact expiry
    // gives 1 with no list, and kind 0 gives 1 whether or not it finds the id. That is why the
    // rows for single records also check the contract.
    struct Case {
        std::int32_t kind;
        std::vector<const char*> fields;  // Exchange, InstrumentType, Symbol, Expiry, OptionType, Strike, Filter,
                                          // SecurityId, Underlying
        bool withList;
        std::int32_t limit;
        std::int32_t result;
        std::vector<std::string> listed;
        const char* contract;  // the Result's security id; null: not checked, "": none
    } cases[] = {
        {8, {"NSEFO", "FUTIDX", "NIFTY", ""}, true, 30, 0, Weeks(1, 30), nullptr},
        {8, {"NSEFO", "FUTIDX", "NIFTY", "W05"}, true, 30, 1, {}, nullptr},
        {6, {"NSEFO", "FUTSTK", "", "", "", "", "AB"}, true, 30, 0, {"ABC", "ABD"}, nullptr},
        {4, {"NSEFO", "", "", "", "", "", "STK"}, true, 30, 0, {"FUTSTK", "OPTSTK"}, nullptr},
        {4, {"NSEFO", "", "", "", "", "", "IDX"}, true, 30, 0, {"FUTIDX", "OPTIDX"}, nullptr},
        {3, {"NSEFO"}, false, 0, 0, {}, nullptr},
        {3, {"MCX"}, false, 0, 1, {}, nullptr},
        {16, {"NSEFO", "", "", "", "", "", "", "", "G1"}, false, 0, 1, {}, "1281"},
        {2, {"", "", "", "", "", "", "NSE"}, true, 30, 0, {"NSEFO", "NSECM"}, nullptr},
        {0, {"NSECM", "", "", "", "", "", "", "7"}, false, 0, 1, {}, "7"},
        {0, {"NSECM", "", "", "", "", "", "", "999"}, false, 0, 1, {}, ""},
        {12,
         {"NSEFO", "OPTIDX", "NIFTY", "W02", "PE", "", "20"},
         true,
         3,
         0,
         {"20000.00", "20050.00", "20100.00"},
         nullptr},
        {1, {"NSEFO"}, true, 30, 1, {}, nullptr},
    };
    for (const Case& c : cases) {
        KorvuMasterRequest request{};
        request.Kind = c.kind;
        // The order must match the field order noted in the case type, since the texts are
        // assigned by position. A shorter row leaves the remaining fields zeroed by the
        // initializer above.
        char16_t* fields[] = {request.Exchange, request.InstrumentType, request.Symbol,
                              request.Expiry,   request.OptionType,     request.Strike,
                              request.Filter,   request.SecurityId,     request.Underlying};
        for (std::size_t i = 0; i < c.fields.size(); ++i)
            Set(fields[i], c.fields[i]);
        std::u16string joined;
        KorvuTextSink sink{&joined, &AppendTextTo};
        // A row without a list passes a null sink, while the limit is passed in each case.
        const std::int32_t result =
            ServeMasterRequest(masters, &world, request, c.withList ? &sink : nullptr, &c.limit);
        const std::string what = "kind " + std::to_string(c.kind) + " " + c.fields[0];
        EXPECT_EQ(result, c.result) << what;
        EXPECT_EQ(Split(joined), c.listed) << what;
        // An empty expected id means that the result pointer must be null; a null expectation
        // skips the check.
        if (c.contract != nullptr) {
            const auto* record = reinterpret_cast<const MasterRecord*>(request.Result);
            EXPECT_EQ(record != nullptr ? std::string(FieldText(record->SecurityID)) : "", c.contract) << what;
        }
    }
}

TEST_F(MasterExportsTest, PathKindsUpperCaseTheCallersFields)
{
    KorvuMasterRequest request{};
    request.Kind = 8;
    Set(request.Exchange, "nsefo");
    Set(request.InstrumentType, "futidx");
    Set(request.Symbol, "nifty");
    Set(request.OptionType, "ce");
    // The character occurs in each of W01, W02 and W03, and the limit of 3 ends the list there.
    Set(request.Filter, "0");
    std::u16string joined;
    KorvuTextSink sink{&joined, &AppendTextTo};
    const std::int32_t limit = 3;
    EXPECT_EQ(ServeMasterRequest(masters, &world, request, &sink, &limit), 0);
    EXPECT_EQ(Get(request.Exchange), "NSEFO");
    EXPECT_EQ(Get(request.InstrumentType), "FUTIDX");
    EXPECT_EQ(Get(request.Symbol), "NIFTY");
    EXPECT_EQ(Get(request.OptionType), "ce");  // past the kind's path
    EXPECT_EQ(Split(joined), Weeks(1, 3));

    // A single-record kind compares as given and leaves the caller's texts alone.
    KorvuMasterRequest exact{};
    exact.Kind = 7;
    Set(exact.Exchange, "NSEFO");
    Set(exact.InstrumentType, "futidx");
    Set(exact.Symbol, "NIFTY");
    // The lower-case instrument type matches no record here, although the list kind above accepted
    // the same text after changing its case.
    EXPECT_EQ(ServeMasterRequest(masters, &world, exact, nullptr, nullptr), 1);
    EXPECT_EQ(exact.Result, nullptr);
    EXPECT_EQ(Get(exact.InstrumentType), "futidx");
}

TEST_F(MasterExportsTest, StrikeKindWritesTheSecurityId)
{
    KorvuMasterRequest request{};
    request.Kind = 14;
    Set(request.Exchange, "NSEFO");
    Set(request.InstrumentType, "OPTIDX");
    Set(request.Symbol, "NIFTY");
    Set(request.Expiry, "W01");
    Set(request.OptionType, "CE");
    // Written without decimals, although the strike list gives this strike as 20100.00; the
    // contract must still be found.
    Set(request.Strike, "20100");
    ServeMasterRequest(masters, &world, request, nullptr, nullptr);
    // The third strike of the first expiry's calls.
    EXPECT_EQ(Get(request.SecurityId), "1043");
}

TEST(HostDaysToExpiry, TheWorkedExample)
{
    // The zone must be set before the local times below are built, as the profile's session hours
    // are local clock times too.
    ScopedZone zone("Asia/Kolkata");
    DTETable table;
    DTEEntry profile{};
    std::strcpy(profile.Segment, "NSEFO");
    // The session lasts 375 minutes, from 09:15 to 15:30. At 10:00, 330 of them are left, which
    // gives the numerators in the cases.
    std::strcpy(profile.StartTime, "09:15:AM");
    std::strcpy(profile.StopTime, "03:30:PM");
    profile.DaysLimit = 10;
    table.Set(profile);
    DTEEntry zero = profile;
    std::strcpy(zero.Segment, "MCX");
    // Start and stop are the same, so the session length that the minutes are divided by would be
    // zero; the entry must come back as not valid.
    std::strcpy(zero.StopTime, "09:15:AM");
    table.Set(zero);

    const std::int64_t now = LocalTime(2026, 3, 4, 10, 0);  // Wednesday 10:00
    MasterRecord record = MakeRecord({.SecurityID = "1", .ExpiryTime = LocalTime(2026, 3, 5, 15, 30)});
    // For an expiry on the next day, include adds a full session to what is left of today: 330 +
    // 375 = 705 minutes, or 1.88 days. Without it only the 330 minutes count, or 0.88. An expiry
    // 16 days ahead exceeds the profile's limit of 10.
    struct Case {
        const char* exchange;
        std::int64_t expiry;
        bool include;
        std::int32_t daysLimit;
        std::uint8_t valid;
        double value;
    } cases[] = {
        {"NSEFO", LocalTime(2026, 3, 5, 15, 30), true, 10, 1, 705.0 / 375.0},  // 1.88
        {"NSEFO", LocalTime(2026, 3, 5, 15, 30), false, 10, 1, 330.0 / 375.0},
        {"NSEFO", LocalTime(2026, 3, 4, 9, 0), true, 10, 1, 330.0 / 375.0},  // expired: today's part only
        {"NSEFO", LocalTime(2026, 3, 20, 15, 30), true, 10, 0, 0},           // past the days limit
        {"MCX", LocalTime(2026, 3, 5, 15, 30), true, 10, 0, 0},              // a session of no length
        {"BSEFO", LocalTime(2026, 3, 5, 15, 30), true, 10, 0, 0},            // no profile entry
    };
    for (const Case& c : cases) {
        SetFieldText(record.Exchange, c.exchange);
        record.ExpiryTime = c.expiry;
        DTEEntry entry{};
        // Starts as valid so that a 0 afterwards proves the call cleared it, rather than left it
        // alone.
        entry.Valid = 1;
        GetDTEDataOf(&table, &record, now, c.include, entry);
        EXPECT_EQ(entry.Valid, c.valid) << c.exchange << " " << c.expiry;
        // The value is compared only for valid entries, so the zeros in the other rows are just
        // fillers.
        if (c.valid) {
            EXPECT_NEAR(entry.DaysToExpiry, c.value, 1e-9) << c.exchange;
        }
    }
    EXPECT_NEAR(705.0 / 375.0, 1.88, 1e-9);
    DTEEntry none{};
    none.Valid = 1;
    // A null record must also clear the flag instead of being read.
    GetDTEDataOf(&table, nullptr, now, true, none);
    EXPECT_EQ(none.Valid, 0);
}

TEST(HostDaysToExpiry, WholeDaysWrapAtTheYearsEnd)
{
    const std::int64_t dec30 = 1'798'588'800 + 12 * 3600;  // 2026-12-30 12:00 UTC
    // Three days on is 2 January, so the day of the year falls from 364 to 2. The plain difference
    // is -362, and adding the year's 365 days gives 3.
    EXPECT_EQ(WholeDaysToExpiry(dec30 + 3 * 86'400, dec30), 3);
    EXPECT_EQ(WholeDaysToExpiry(dec30 + 3600, dec30), 0);
    // An expiry one minute past gives 0, not a negative count.
    EXPECT_EQ(WholeDaysToExpiry(dec30 - 60, dec30), 0);
}

// Kind 2 lists the exchange's symbols with volatility data that contain the filter, once
// each; a deleted record and another exchange's symbols stay out; kind 0 still finds one.
TEST(HostVolatility, KindTwoListsTheSymbolsWithVolatilityData)
{
    TempFolder dir;
    VRK::Net::DownloadStores stores(dir.Path.string());
    CVRKOptionVolatility* fo = stores.Volatility("NSEFO");
    CVRKOptionVolatility* cm = stores.Volatility("NSECM");
    ASSERT_NE(fo, nullptr);
    ASSERT_NE(cm, nullptr);
    for (CVRKOptionVolatility* store : {fo, cm}) {
        // The clock is replaced before the file is opened, so that the opening stamp, 100 seconds
        // earlier, is judged against the test time.
        store->SetClock([] { return kTestNow; });
        ASSERT_TRUE(store->OpenFile(store == fo ? "NSEFO" : "NSECM", kTestNow - 100));
    }
    struct Row {
        CVRKOptionVolatility* store;
        const char* exchange;
        const char* symbol;
        bool deleted;
    };
    std::int32_t number = 1;
    // FINNIFTY and NIFTYBEES both contain the filter text used below. They would appear in the
    // NSEFO list if deleted records or the other exchange's symbols were let in.
    for (const Row& row :
         {Row{fo, "NSEFO", "NIFTY", false}, Row{fo, "NSEFO", "BANKNIFTY", false}, Row{fo, "NSEFO", "FINNIFTY", true},
          Row{fo, "NSEFO", "RELIANCE", false}, Row{cm, "NSECM", "NIFTYBEES", false}}) {
        OptVolatilityRecord record{};
        record.recordNumber = number;
        std::strcpy(record.exchange, row.exchange);
        std::strcpy(record.symbol, row.symbol);
        record.values[0] = 0.2;
        // A deleted record is one stored first and withdrawn by a later sequence.
        for (const bool deleted : {false, true}) {
            if (deleted && !row.deleted)
                break;
            // The withdrawal needs a higher sequence than the record it removes: record 3 is
            // stored with 30 and deleted with 31.
            record.sequence = number * 10 + (deleted ? 1 : 0);
            record.deleted = deleted ? 1 : 0;
            VRK::Base::CTagValueMessage message;
            // Records go in as encoded messages through Apply, the way an update would, so that
            // storing and deleting both pass through the store's own handling.
            row.store->EncodeRecord(message, &record, false);
            VRK::Base::CTagValueReader reader(message);
            int status = -1;
            row.store->Apply(reader, status);
            // Apply reports 1 for a stored record and 2 for a deletion; the -1 set before it shows
            // up if no status was written.
            ASSERT_EQ(status, deleted ? 2 : 1) << row.symbol;
        }
        ++number;
    }
    ScopedWorld world;
    world.World.Stores = &stores;
    auto list = [](const char* exchange, const char* filter) {
        KorvuMasterRequest request{};
        request.Kind = 2;
        const std::u16string wideExchange = VRK::Util::Utf8ToUtf16(exchange);
        const std::u16string wideFilter = VRK::Util::Utf8ToUtf16(filter);
        // Copies no terminator; the zeroed request supplies it.
        std::copy(wideExchange.begin(), wideExchange.end(), request.Exchange);
        // This request takes its filter from the symbol field, not from the field named Filter.
        std::copy(wideFilter.begin(), wideFilter.end(), request.Symbol);
        std::u16string joined;
        KorvuTextSink sink{&joined, &AppendTextTo};
        const std::int32_t result = ::OptVolatilityRequest(&request, &sink);
        return std::make_pair(result, Split(joined));
    };
    // NIFTY was stored before BANKNIFTY, so the list is in order of symbol, not of arrival. The
    // code is 0 when something was listed and 1 when nothing matched.
    EXPECT_EQ(list("NSEFO", "NIFTY"), std::make_pair(0, std::vector<std::string>{"BANKNIFTY", "NIFTY"}));
    EXPECT_EQ(list("NSEFO", ""), std::make_pair(0, std::vector<std::string>{"BANKNIFTY", "NIFTY", "RELIANCE"}));
    EXPECT_EQ(list("NSEFO", "TCS"), std::make_pair(1, std::vector<std::string>{}));
    EXPECT_EQ(list("MCX", ""), std::make_pair(1, std::vector<std::string>{}));

    KorvuMasterRequest single{};
    std::copy_n(u"NSEFO", 5, single.Exchange);
    // The kind is left at 0 by the initializer, and for a single record the symbol is passed in
    // the instrument type field.
    std::copy_n(u"RELIANCE", 8, single.InstrumentType);
    ::OptVolatilityRequest(&single, nullptr);
    ASSERT_NE(single.Result, nullptr);
}

TEST(HostReference, InterestRates)
{
    InterestRateTable rates;
    InterestRateEntry entry{};
    entry.Rate = 6.75;
    rates.Set("NSEFO", "FUTIDX", entry);
    ScopedWorld world;
    world.World.InterestRates = &rates;
    // The caller's value doubles as the default: a pair with no entry returns 10.0 and leaves the
    // variable alone, while a known pair returns 6.75 and overwrites it.
    double rate = 10.0;
    EXPECT_EQ(::GetExchangeInterestRate("NSEFO", "OPTIDX", &rate), 10.0);
    EXPECT_EQ(rate, 10.0);
    EXPECT_EQ(::GetExchangeInterestRate("NSEFO", "FUTIDX", &rate), 6.75);
    EXPECT_EQ(rate, 6.75);
}

// Receives one record per call from the sink and keeps its user id. The size is checked before the
// copy, so a record of another length ends the function instead of being read wrongly.
void AppendRecord(void* context, const void* record, std::uint32_t size)
{
    auto* out = static_cast<std::vector<std::string>*>(context);
    VRK::Net::UserMasterRecord user{};
    ASSERT_EQ(size, sizeof user);
    std::memcpy(&user, record, size);
    out->emplace_back(user.UserId);
}

TEST(HostReference, UserMasterCopies)
{
    VRK::Net::UserMasterStore users;
    // Stored in reverse so that the expected U1, U2 shows the records come out by id and not in
    // the order they were put in.
    for (const char* id : {"U2", "U1"}) {
        VRK::Net::UserMasterRecord user{};
        std::strcpy(user.UserId, id);
        users.Put(user);
    }
    ScopedWorld world;
    world.World.UserMasters = &users;
    std::vector<std::string> ids;
    KorvuRecordSink sink{&ids, &AppendRecord};
    ::GetUsermaster(&sink);
    EXPECT_EQ(ids, (std::vector<std::string>{"U1", "U2"}));
}

}  // namespace
}  // namespace VRK::KORV::Exports
