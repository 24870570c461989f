/*
 * Checks HandleMasterRequest against two small master files written to disk, loaded into real
 * CVRKMaster objects and queried by numeric kind. The fixture builds the records, writes one file
 * per segment and opens them. A table test then sends one request per row and compares the return
 * code, the text list, the found contract or the security ID written back into the request.
 * Expected values depend on the fixture's records, so changing a record there can change several
 * rows at once.
 */
#include <gtest/gtest.h>

#include "base/master/master_index.h"
#include "base/master/master_query.h"
#include "master_fixture.h"

namespace VRK::KORV {
namespace {

using namespace Testing;

// Earlier than kApr, although "03APR2033" sorts before "27MAR2033" as text. That lets the table
// tell the two orders apart: kind 8 expects April first, kind 28 expects March first.
constexpr std::int64_t kMar = 2'000'000'000;
constexpr std::int64_t kApr = 2'000'600'000;
// Used both when writing the files and when opening them, so the two stay in agreement. It lies
// 3600 before the fixed test clock.
constexpr std::int64_t kStamp = kTestNow - 3600;

// Two segments: NIFTY options of two expiries (April preferred), futures in a group with
// the index, a stock option with an underlying and a stock future known by a second
// segment name; a cash equity on NSECM.
class MasterRequestTest : public ::testing::Test {
protected:
    // Runs before each test, so the tests don't share masters or files.
    void SetUp() override
    {
        // Fields left out take MakeRecord's values; the table relies on records 1, 2 and 4 being
        // NIFTY OPTIDX calls. Records 1 and 3 differ only in option type, apart from their
        // numbering, and 5 and 6 share group G1, where kind 16 must return 6.
        std::vector<MasterRecord> fo = {
            MakeRecord(
                {.SecurityID = "1", .ExpiryTime = kMar, .ExpiryDate = "27MAR2033", .Strike = 100.5, .RecordNo = 1}),
            MakeRecord(
                {.SecurityID = "2", .ExpiryTime = kMar, .ExpiryDate = "27MAR2033", .Strike = 1000, .RecordNo = 2}),
            MakeRecord({.SecurityID = "3",
                        .ExpiryTime = kMar,
                        .ExpiryDate = "27MAR2033",
                        .OptionType = "PE",
                        .Strike = 100.5,
                        .RecordNo = 3}),
            MakeRecord({.SecurityID = "4",
                        .ExpiryTime = kApr,
                        .ExpiryDate = "03APR2033",
                        .Strike = 105,
                        .TickSize = 5,
                        .Flag5060 = 1,
                        .RecordNo = 4}),
            MakeRecord({.SecurityID = "5",
                        .SecurityType = "FUTIDX",
                        .ExpiryTime = kMar,
                        .ExpiryDate = "27MAR2033",
                        .OptionType = "XX",
                        .Group = "G1",
                        .RecordNo = 5}),
            MakeRecord({.SecurityID = "6",
                        .SecurityType = "INDEX",
                        .OptionType = "",
                        .Group = "G1",
                        .Flag5108 = 1,
                        .RecordNo = 6}),
            MakeRecord({.SecurityID = "7",
                        .SecurityType = "OPTSTK",
                        .Symbol = "ABC",
                        .ExpiryTime = kMar,
                        .ExpiryDate = "27MAR2033",
                        .Strike = 50,
                        .Underlying = "U1",
                        .RecordNo = 7}),
            MakeRecord({.SecurityID = "8",
                        .SecurityType = "FUTSTK",
                        .Symbol = "XABC",
                        .ExpiryTime = kMar,
                        .ExpiryDate = "27MAR2033",
                        .OptionType = "XX",
                        .Alias = "NFO",
                        .RecordNo = 8}),
        };
        // RecordNo starts again at 1 for the second segment, while SecurityID continues at 9, so
        // an expected ID in the table names one record across both files.
        std::vector<MasterRecord> cm = {
            MakeRecord({.Exchange = "NSECM",
                        .SecurityID = "9",
                        .SecurityType = "EQUITY",
                        .Symbol = "ABC",
                        .OptionType = "",
                        .Name = "ABC LTD",
                        .RecordNo = 1}),
        };
        WriteMasterFile(dir.Path / "NSEFO.qrf", kStamp, fo);
        WriteMasterFile(dir.Path / "NSECM.qrf", kStamp, cm);
        for (const char* segment : {"NSEFO", "NSECM"}) {
            // The clock and folder are set before opening, because OpenMasterFile is given only
            // the segment and the stamp.
            CVRKMaster* master = masters.GetOrCreate(segment);
            master->SetClock([] { return kTestNow; });
            master->SetMasterFolder(dir.Path.string());
            // A failed open is fatal here, so googletest skips the test body instead of running
            // the table on missing data.
            ASSERT_TRUE(master->OpenMasterFile(segment, kStamp));
        }
        // BSECM is permitted but has no master loaded. Kind 2 with "NSE" in S6 must leave it out.
        context.PermittedSegments = [] { return std::vector<std::string>{"NSEFO", "NSECM", "BSECM"}; };
    }

    // Declared before masters, so it is destroyed after them and the folder object outlives the
    // masters loaded from it.
    TempFolder dir;
    MasterStoreMap masters;
    MasterRequestContext context;
};

// Several rows pin down matching rules. Kind 13 accepts an inexact strike: 101 finds record 4 at
// 105, and 100.46 finds record 1 at 100.5. Kind 25 finds nothing for 100.00, yet ignores 12.00 for
// the equity. Kind 28 filters by prefix, not substring: "03" keeps 03APR2033 but drops 27MAR2033,
// which contains "03" inside its year.
TEST_F(MasterRequestTest, EveryKind)
{
    struct Case {
        int kind;
        // Copied to request.S index by index; texts left off the end of a row are empty strings. A
        // blank segment in kinds 4 and 6 covers both masters.
        std::array<std::string, kRequestTexts> s;
        // Rows that expect list entries expect 0. Rows that check a contract expect 1 even when
        // none is found, as with MCX in kind 0, so the code alone doesn't reveal a miss.
        int result;
        MasterTextList list;       // expected list (kinds that list)
        // Setting this or s7 also makes the loop pass a null list to the handler.
        const char* contract;      // expected Result's SecurityID, "" for none, null: not checked
        const char* s7 = nullptr;  // expected S7 afterwards
    } cases[] = {
        {0, {"NSEFO", "", "", "", "", "", "", "1"}, 1, {}, "1"},
        {0, {"MCX", "", "", "", "", "", "", "1"}, 1, {}, ""},
        {1, {"NSEFO"}, 1, {}, nullptr},
        {2, {"", "", "", "", "", "", "NSE"}, 0, {"NSEFO", "NSECM"}, nullptr},
        {3, {"NSEFO"}, 0, {}, nullptr},
        {3, {"MCX"}, 1, {}, nullptr},
        {4, {"nsefo", ""}, 0, {"FUTIDX", "FUTSTK", "INDEX", "OPTIDX", "OPTSTK"}, nullptr},
        {4, {"", ""}, 0, {"EQUITY", "FUTIDX", "FUTSTK", "INDEX", "OPTIDX", "OPTSTK"}, nullptr},
        {4, {"MCX", ""}, 1, {}, nullptr},
        {5, {"NSEFO", "OPTIDX"}, 0, {}, nullptr},
        {5, {"NSEFO", "OPTCUR"}, 1, {}, nullptr},
        {6, {"NSEFO", "OPTIDX", ""}, 0, {"NIFTY"}, nullptr},
        {6, {"", "", ""}, 0, {"ABC", "NIFTY", "XABC"}, nullptr},
        {7, {"NSEFO", "OPTSTK", "ABC"}, 1, {}, "7"},
        {8, {"NSEFO", "OPTIDX", "nifty", ""}, 0, {"03APR2033", "27MAR2033"}, nullptr},
        {9, {"NSEFO", "OPTIDX", "NIFTY", "27MAR2033"}, 1, {}, "3"},
        {10, {"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", ""}, 0, {"CE", "PE"}, nullptr},
        {11, {"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", "pe"}, 0, {}, nullptr},
        {11, {"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", "XX"}, 1, {}, nullptr},
        {12, {"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", "CE", ""}, 0, {"100.50", "1000.00"}, nullptr},
        {13, {"NSEFO", "OPTIDX", "NIFTY", "03APR2033", "ce", "101"}, 1, {}, "4"},
        {13, {"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", "CE", "100.46"}, 1, {}, "1"},
        {14, {"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", "CE", "1000"}, 1, {}, nullptr, "2"},
        {14, {"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", "", ""}, 1, {}, nullptr, "3"},
        {16, {"NSEFO", "", "", "", "", "", "", "", "G1"}, 1, {}, "6"},
        {16, {"NSEFO", "", "", "", "", "", "", "", "G9"}, 1, {}, ""},
        {17, {"NSEFO"}, 0, {"NSEFO,NIFTY,6,INDEX"}, nullptr},
        {18, {"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", "CE", "00000000000000001000.00"}, 1, {}, "2"},
        {19, {"NSEFO"}, 0, {"1", "2", "3", "4", "5", "6", "7", "8"}, nullptr},
        {20, {"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", "CE", "", "", "3"}, 1, {}, "4"},
        {21, {"NSEFO", "OPTIDX", "NIFTY", "03APR2033", "CE", "", "", "3"}, 1, {}, "1"},
        {20, {"NSECM", "OPTIDX", "NIFTY", "03APR2033", "CE", "", "", "0"}, 1, {}, "4"},
        {21, {"NSEFO", "EQUITY", "ABC", "", "", "", "", "0"}, 1, {}, "9"},
        {22, {"NFO", "", "", "", "", "", "", "8"}, 1, {}, "8"},
        {25, {"NSEFO", "OPTIDX", "NIFTY", "27MAR2033", "pe", "100.50"}, 1, {}, "3"},
        {25, {"NSEFO", "", "ABC", "27MAR2033", "CE", "50.00"}, 1, {}, "7"},
        {25, {"NSEFO", "", "NIFTY", "27MAR2033", "CE", "100.00"}, 1, {}, ""},
        {25, {"NSEFO", "", "NIFTY", "27MAR2033", "XX", "0.00"}, 1, {}, "5"},
        {25, {"NSECM", "", "ABC", "", "", "12.00"}, 1, {}, "9"},
        {25, {"NSECM", "", "XYZ", "", "", "0.00"}, 1, {}, ""},
        {26, {"NSECM", "", "", "", "", "", "abc ltd"}, 1, {}, "9"},
        {27, {"NSEFO", "", "", "", "", "", ""}, 0, {"ABC", "NIFTY", "XABC"}, nullptr},
        {27, {"NSEFO", "", "", "", "", "", "X"}, 0, {"XABC"}, nullptr},
        {28, {"NSEFO", "", "NIFTY", "", "", "", ""}, 0, {"", "27MAR2033", "03APR2033"}, nullptr},
        {28, {"NSEFO", "", "NIFTY", "", "", "", "03"}, 0, {"03APR2033"}, nullptr},
        {29, {"NSEFO"}, 0, {"U1"}, nullptr},
        {30, {"NSEFO", "", "U1"}, 0, {"ABC"}, nullptr},
    };
    // A new request and list per row keep results from carrying over; masters and context are
    // shared by all rows.
    for (const Case& c : cases) {
        MasterRequest request;
        request.Kind = c.kind;
        request.S = c.s;
        MasterTextList list;
        // Kinds that only answer yes or no, such as 5 and 11, also get a list, which must stay
        // empty. The limit of 100 is far above the longest expected list, eight entries, so
        // nothing is cut.
        bool lists = c.contract == nullptr && c.s7 == nullptr;
        int result = HandleMasterRequest(masters, request, lists ? &list : nullptr, 100, context);
        std::string what = "kind " + std::to_string(c.kind) + " " + c.s[0] + "/" + c.s[3] + "/" + c.s[6];
        EXPECT_EQ(result, c.result) << what;
        EXPECT_EQ(list, c.list) << what;
        if (c.contract) {
            // A null Result becomes an empty string, which lets "" in the table stand for no
            // contract.
            EXPECT_EQ(request.Result ? std::string(FieldText(request.Result->SecurityID)) : "", c.contract) << what;
        }
        if (c.s7) {
            EXPECT_EQ(request.S[kReqSecurityID], c.s7) << what;
        }
    }
}

// With blank texts the full answer would be six types from both segments. A limit of 2 keeps the
// first two in sorted order, EQUITY from NSECM and FUTIDX from NSEFO, so the cut applies to the
// merged list.
TEST_F(MasterRequestTest, ListsStopAtTheLimit)
{
    MasterRequest request;
    request.Kind = kMasterListTypes;
    MasterTextList list;
    EXPECT_EQ(HandleMasterRequest(masters, request, &list, 2, context), 0);
    EXPECT_EQ(list, (MasterTextList{"EQUITY", "FUTIDX"}));
    // Emptied so that the last check proves the second call added nothing. A limit of 0 returns 1,
    // the same code as a list request with no matches.
    list.clear();
    EXPECT_EQ(HandleMasterRequest(masters, request, &list, 0, context), 1);
    EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace VRK::KORV
