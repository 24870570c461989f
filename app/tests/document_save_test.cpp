// Whether a text document may close: the question, the save-as and the write, by case.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "app/frame/documents/document_save.h"
#include "ui/message_box.h"

using namespace VRK::KORV;
using VRK::UI::IDCANCEL;
using VRK::UI::IDNO;
using VRK::UI::IDYES;

namespace {

class RecordingSteps : public IDocumentSaveSteps {
public:
    int answer = IDYES;
    std::optional<std::string> chosen;
    bool writes = true;
    std::vector<std::string> log;

    int AskSaveChanges(const std::string& text) override
    {
        log.push_back("ask:" + text);
        return answer;
    }
    std::optional<std::string> AskSavePath(const std::string& name) override
    {
        log.push_back("where:" + name);
        return chosen;
    }
    bool Save(const std::string& path) override
    {
        log.push_back("save:" + path);
        return writes;
    }
};

TEST(DocumentSave, MayCloseByCase)
{
    struct Case {
        const char* name;
        bool modified;
        const char* path;
        int answer;
        std::optional<std::string> chosen;
        bool writes;
        bool mayClose;
        std::vector<std::string> log;
    };
    const std::string askNew = "ask:Save changes to KORVU1?";
    const std::string askFile = "ask:Save changes to /tmp/notes.txt?";
    const Case cases[] = {
        {"unmodified closes unasked", false, "", IDYES, std::nullopt, true, true, {}},
        {"no drops the changes", true, "", IDNO, std::nullopt, true, true, {askNew}},
        {"cancel keeps it", true, "", IDCANCEL, std::nullopt, true, false, {askNew}},
        {"a box closed otherwise keeps it", true, "", 0, std::nullopt, true, false, {askNew}},
        {"yes saves a file in place", true, "/tmp/notes.txt", IDYES, std::nullopt, true, true,
         {askFile, "save:/tmp/notes.txt"}},
        {"yes on a new one asks where", true, "", IDYES, "/tmp/new.txt", true, true,
         {askNew, "where:KORVU1", "save:/tmp/new.txt"}},
        {"a cancelled save-as keeps it", true, "", IDYES, std::nullopt, true, false, {askNew, "where:KORVU1"}},
        {"an empty path is a cancel", true, "", IDYES, "", true, false, {askNew, "where:KORVU1"}},
        {"a failed write keeps it", true, "/tmp/notes.txt", IDYES, std::nullopt, false, false,
         {askFile, "save:/tmp/notes.txt"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingSteps steps;
        steps.answer = c.answer;
        steps.chosen = c.chosen;
        steps.writes = c.writes;
        DocumentSaveState document{"KORVU1", c.path, c.modified};
        EXPECT_EQ(CDocumentSaveRules::MayClose(document, steps), c.mayClose);
        EXPECT_EQ(steps.log, c.log);
    }
}

TEST(DocumentSave, PlainSaveAsksWhereOnlyWithoutAFile)
{
    RecordingSteps steps;
    steps.chosen = "/tmp/a.txt";
    EXPECT_TRUE(CDocumentSaveRules::SaveDocument({"KORVU2", "", true}, steps));
    EXPECT_TRUE(CDocumentSaveRules::SaveDocument({"b.txt", "/tmp/b.txt", false}, steps));
    EXPECT_EQ(steps.log, (std::vector<std::string>{"where:KORVU2", "save:/tmp/a.txt", "save:/tmp/b.txt"}));
}

}  // namespace
