// The shell's globals against real files: the global column profile and RTD.ini.
#include "app/shell_globals.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <filesystem>
#include <fstream>

#include "base/ini_file.h"
#include "ui/host_api_table.h"

using namespace VRK::KORV;
namespace fs = std::filesystem;

namespace {

class ShellFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        char pattern[] = "/tmp/korvu_app_XXXXXX";
        root = ::mkdtemp(pattern);
        ::setenv("KORVU_HOME", (root / "home").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
        fs::create_directories(root / "home");
        VRK::UI::g_HostApiTable.SetMessageBox(&box);
    }
    void TearDown() override
    {
        VRK::UI::g_HostApiTable.SetMessageBox(nullptr);
        ::unsetenv("KORVU_HOME");
        ::unsetenv("XDG_CONFIG_HOME");
        fs::remove_all(root);
    }
    std::string RtdFile() const { return (root / "config" / "KORVU" / "RTD.ini").string(); }
    std::vector<std::string> Texts() const
    {
        std::vector<std::string> texts;
        for (const auto& request : box.Shown())
            texts.push_back(request.text);
        return texts;
    }

    fs::path root;
    VRK::UI::CScriptedMessageBox box;
};

TEST_F(ShellFiles, GlobalColumnProfileLoadsWhenThere)
{
    CAppGlobals missing;
    missing.LoadGlobalColumnProfile();
    EXPECT_TRUE(fs::is_directory(root / "home" / "ColumnProfile"));
    EXPECT_FALSE(missing.GlobalColumnProfile().Open("Grid"));

    std::ofstream(root / "home" / "ColumnProfile" / "ColumnProfile.xml")
        << "<ColumnProfile>\r\n<Grid>\r\n<Default>\"Standard\"</Default>\r\n</Grid>\r\n</ColumnProfile>\r\n";
    CAppGlobals globals;
    globals.LoadGlobalColumnProfile();
    auto& store = globals.GlobalColumnProfile();
    ASSERT_TRUE(store.Open("Grid"));
    std::string name;
    EXPECT_TRUE(store.Read("Default", name));
    EXPECT_EQ(name, "Standard");
}

TEST_F(ShellFiles, RtdRegistrationCases)
{
    using VRK::Util::ReadIniString;
    CAppGlobals globals;
    const std::string program = CAppGlobals::ProgramPath();

    // Off and absent: only the restart notice.
    EXPECT_FALSE(globals.UpdateRtdRegistration(false, 5005));
    EXPECT_FALSE(fs::exists(RtdFile()));
    EXPECT_EQ(Texts(), std::vector<std::string>{"Please Restart Korvu."});

    // On and absent: written.
    EXPECT_FALSE(globals.UpdateRtdRegistration(true, 5005));
    EXPECT_EQ(ReadIniString(RtdFile(), "RTD", "Path"), program);
    EXPECT_EQ(ReadIniString(RtdFile(), "RTD", "Host"), "127.0.0.1:5005");

    // On, same path: rewritten without a question.
    EXPECT_FALSE(globals.UpdateRtdRegistration(true, 6006));
    EXPECT_EQ(ReadIniString(RtdFile(), "RTD", "Host"), "127.0.0.1:6006");
    EXPECT_EQ(box.Shown().size(), 3u);

    // Another program's path: Cancel keeps it and returns true.
    VRK::Util::WriteIniString(RtdFile(), "RTD", "Path", "/opt/other/KORVU64R");
    box.Script(VRK::UI::IDCANCEL);
    EXPECT_TRUE(globals.UpdateRtdRegistration(true, 7007));
    EXPECT_EQ(ReadIniString(RtdFile(), "RTD", "Path"), "/opt/other/KORVU64R");
    ASSERT_EQ(box.Shown().size(), 5u);
    EXPECT_EQ(box.Shown()[3].text, "Do you want to overwrite RTD key?");
    EXPECT_EQ(box.Shown()[3].buttonKind, VRK::UI::MB_KIND_OKCANCEL);
    EXPECT_EQ(box.Shown()[3].extraStyle, VRK::UI::MB_DEFBUTTON2);
    EXPECT_EQ(box.Shown()[3].caption, "KORVU");
    EXPECT_EQ(box.Shown()[4].text, "Please Restart Korvu.");

    // OK overwrites.
    box.Script(VRK::UI::IDOK);
    EXPECT_FALSE(globals.UpdateRtdRegistration(true, 7007));
    EXPECT_EQ(ReadIniString(RtdFile(), "RTD", "Path"), program);
    EXPECT_EQ(ReadIniString(RtdFile(), "RTD", "Host"), "127.0.0.1:7007");

    // Off and present: removed.
    EXPECT_FALSE(globals.UpdateRtdRegistration(false, 7007));
    EXPECT_FALSE(fs::exists(RtdFile()));
}

}  // namespace
