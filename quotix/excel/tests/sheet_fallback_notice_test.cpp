// The decision behind the one notice on screen of a sheet that went to its snapshot file:
// the first fall-back of the run is told with the office's latest reason and the file; every
// later one, for any watch and any reason, is left to the log.
#include "quotix/excel/sheet_fallback_notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace VRK::Quotix {
namespace {

struct Event {
    const char* reason;  // null: a snapshot chosen
    const char* watch;
    const char* path;
};

TEST(SheetFallbackNotice, TheFirstFallBackOfARunIsToldOnceWithItsReasonAndFile)
{
    struct Case {
        const char* what;
        std::vector<Event> events;
        // The event whose snapshot is told (-1: none), and what its text holds.
        int told;
        std::vector<std::string> holds;
    };
    const Case cases[] = {
        {"no office",
         {{"no office listens on the pipe \"korvu-calc-dealer\" and there is no display to start one on", "", ""},
          {nullptr, "Banks", "/app/Watch-Banks.xlsx"}},
         1,
         {"no display to start one on", "\"Banks\"", "/app/Watch-Banks.xlsx"}},
        {"the latest reason is told",
         {{"its module did not load: QuotixCalc.so: cannot open shared object file", "", ""},
          {"the folder is read-only", "", ""},
          {nullptr, "Main", "/app/Watch-Main.xlsx"}},
         2,
         {"the folder is read-only", "/app/Watch-Main.xlsx"}},
        {"no reason known", {{nullptr, "Main", "/app/Watch-Main.xlsx"}}, 0, {"no spreadsheet program", "Main"}},
        {"once per run, whatever watch or reason follows",
         {{"nobody listens", "", ""},
          {nullptr, "Main", "/app/Watch-Main.xlsx"},
          {nullptr, "Main", "/app/Watch-Main.xlsx"},
          {"the folder is read-only", "", ""},
          {nullptr, "Banks", "/app/Watch-Banks.xlsx"}},
         1,
         {"nobody listens"}},
        {"a sheet without a file is not a fall-back to tell",
         {{"nobody listens", "", ""}, {nullptr, "a/b", ""}, {nullptr, "Main", "/app/Watch-Main.xlsx"}},
         2,
         {"/app/Watch-Main.xlsx"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CSheetFallbackNotice notice;
        for (int i = 0; i < static_cast<int>(c.events.size()); ++i) {
            const Event& event = c.events[static_cast<std::size_t>(i)];
            if (event.reason != nullptr) {
                notice.OfficeRefused(event.reason);
                continue;
            }
            const std::string text = notice.SnapshotChosen(event.watch, event.path);
            if (i != c.told) {
                EXPECT_EQ(text, "") << "event " << i;
                continue;
            }
            EXPECT_EQ(text.rfind("Excel Open: ", 0), 0u) << text;
            for (const std::string& part : c.holds)
                EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
        }
    }
}

}  // namespace
}  // namespace VRK::Quotix
