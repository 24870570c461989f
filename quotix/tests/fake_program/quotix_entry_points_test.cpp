// The real library's entry points in a program whose host functions are the fake's: the
// registration buffer, the notices and requests the host delivers, the start-up, and the
// three menu commands with a window of another plug-in holding the focus.
#include <dlfcn.h>

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QDockWidget>
#include <QLineEdit>
#include <QMainWindow>
#include <QTimer>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "fake_host.h"
#include "platform/tests/temp_folder.h"
#include "plugins/plugin_host.h"
#include "ui/tests/test_application.h"

namespace VRK::Quotix {
namespace {

using Testing::FakeHost;

// The libraries loaded stay loaded to the program's end, and their statics still call the
// host's functions as they go: a fake stands for the program's host past the last test (each
// test's own fake stands in front of it while the test runs). Never deleted, like the hosts
// the tests keep.
class ProgramHost final : public ::testing::Environment {
public:
    void SetUp() override
    {
        static FakeHost* host = new FakeHost;
        (void)host;
    }
};
[[maybe_unused]] ::testing::Environment* const g_programHost =
    ::testing::AddGlobalTestEnvironment(new ProgramHost);

struct Appended {
    static int Append(void* context, const void* bytes, std::uint32_t length)
    {
        const auto* p = static_cast<const std::uint8_t*>(bytes);
        static_cast<std::vector<std::uint8_t>*>(context)->insert(
            static_cast<std::vector<std::uint8_t>*>(context)->end(), p, p + length);
        return 1;
    }
};

// The code of every message in the buffer, and every callback id (tag 30001) it carries.
void Decode(const std::vector<std::uint8_t>& bytes, std::vector<std::uint16_t>& codes,
            std::vector<std::int64_t>& callbacks)
{
    std::size_t offset = 0;
    while (offset < bytes.size()) {
        Base::CTagValueReader reader(bytes.data() + offset, bytes.size() - offset);
        std::uint16_t needed = 0, consumed = 0;
        if (!reader.Frame(needed, consumed) || consumed == 0)
            break;
        codes.push_back(reader.GetCode());
        while (reader.NextTag())
            if (reader.GetTag() == Tag::PluginCallback) {
                std::int64_t id = 0;
                reader.Get(Tag::PluginCallback, id);
                callbacks.push_back(id);
            }
        offset += consumed;
    }
}

std::vector<std::uint16_t> g_replies;
std::string g_exchange, g_securityId;
KorvuMessageCallback g_pluginMessage = nullptr;

int Requester(KorvuMessageView* message)
{
    g_replies.push_back(message->code);
    return 1;
}

// Another plug-in's bar: answers the selected-script question with its script.
int BarAnswer(KorvuMessageView* message)
{
    Base::CTagValueReader reader(message->bytes, message->length);
    if (!reader.Frame())
        return 1;
    Base::CTagValueMessage answer(Base::kTagValueModePlain);
    answer.Add(Tag::MessageCode, std::uint16_t{32023});
    answer.AddStdString(Tag::Exchange, g_exchange);
    answer.AddStdString(Tag::SecurityID, g_securityId);
    answer.Finish();
    return FakeHost::Deliver(g_pluginMessage,
                             std::vector<std::uint8_t>(answer.GetData(), answer.GetData() + answer.GetSize()));
}

class QuotixEntryPoints : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_replies.clear();
        host = std::make_unique<Plugins::CPluginHost>();
        Plugins::SetActivePluginHost(host.get());
        // A copy of the library of its own: a loaded library stays loaded for the process with
        // what it keeps (its worker, its timer, the masters it asked for), and a new file is a
        // new load, as each program run is.
        const std::filesystem::path built = KORVU_QUOTIX_PLUGIN;
        ASSERT_FALSE(folder.Path().empty());
        const std::filesystem::path library = std::filesystem::path(folder.Path()) / built.filename();
        std::filesystem::copy_file(built, library);
        ASSERT_TRUE(host->LoadPlugin(library.parent_path().string(), library.filename().string(), 1));
        ASSERT_TRUE(host->NotLoaded().empty());
        handle = ::dlopen(library.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(handle, nullptr);
        getDllInfo = reinterpret_cast<KorvuGetDllInfoFn>(::dlsym(handle, "GetDllInfo"));
        onPluginMessage = reinterpret_cast<KorvuMessageCallback>(::dlsym(handle, "OnPluginMessage"));
        ASSERT_NE(getDllInfo, nullptr);
        ASSERT_NE(onPluginMessage, nullptr);
        g_pluginMessage = onPluginMessage;
        fake.PluginCallback = onPluginMessage;
    }
    void TearDown() override
    {
        // The program's end as the host gives it: the application quits, and the library's
        // worker stops before the next test's library starts its own.
        QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
        QApplication::exec();
        // Then the host's windows go, before the application does: the watch bars the test
        // left open with them (a bar tells its library's manager as it goes).
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->inherits("VRK::Quotix::CWatchBar"))
                delete window;
        if (handle != nullptr)
            ::dlclose(handle);
        Plugins::SetActivePluginHost(nullptr);
        // Its plug-in stays loaded and may still call the fake's functions: the host lives on
        // where the leak check at exit still reaches it.
        static auto* kept = new std::vector<std::unique_ptr<Plugins::CPluginHost>>;
        kept->push_back(std::move(host));
    }
    int Send(std::uint16_t code, std::uint64_t callback = 0, std::int64_t window = 0)
    {
        Base::CTagValueMessage message(Base::kTagValueModePlain);
        message.Add(Tag::MessageCode, code);
        if (callback != 0)
            message.Add(Tag::ReplyCallback, callback);
        if (window != 0)
            message.Add(Tag::PluginWindow, window);
        message.Finish();
        return FakeHost::Deliver(onPluginMessage,
                                 std::vector<std::uint8_t>(message.GetData(), message.GetData() + message.GetSize()));
    }
    std::size_t Sent(std::uint16_t code) const
    {
        return static_cast<std::size_t>(std::count(fake.PluginMessages.begin(), fake.PluginMessages.end(), code));
    }
    std::size_t Logged(const std::string& text) const
    {
        return static_cast<std::size_t>(
            std::count_if(fake.LogLines.begin(), fake.LogLines.end(),
                          [&](const auto& line) { return line.find(text) != std::string::npos; }));
    }
    // The menu handler of the entry at index of the 30005 message.
    KorvuCommandCallback Handler(std::size_t index)
    {
        std::vector<std::uint8_t> bytes;
        KorvuByteSink sink{&bytes, &Appended::Append, 0, {}};
        std::uint8_t flag = 0;
        getDllInfo(&sink, &flag);
        std::vector<std::uint16_t> codes;
        std::vector<std::int64_t> callbacks;
        Decode(bytes, codes, callbacks);
        // 30005 carries the three handlers right after nothing else with a callback.
        return reinterpret_cast<KorvuCommandCallback>(
            const_cast<void*>(fake.Resolve(static_cast<KorvuHandleId>(callbacks.at(index)))));
    }

    FakeHost fake;
    VRK::Test::CTempFolder folder;
    std::unique_ptr<Plugins::CPluginHost> host;
    void* handle = nullptr;
    KorvuGetDllInfoFn getDllInfo = nullptr;
    KorvuMessageCallback onPluginMessage = nullptr;
};

TEST_F(QuotixEntryPoints, TheRegistrationBufferCarriesItsMessagesAndLiveCallbacks)
{
    std::vector<std::uint8_t> bytes;
    KorvuByteSink sink{&bytes, &Appended::Append, 0, {}};
    std::uint8_t flag = 0;
    getDllInfo(&sink, &flag);
    std::vector<std::uint16_t> codes;
    std::vector<std::int64_t> callbacks;
    Decode(bytes, codes, callbacks);
    EXPECT_EQ(codes, (std::vector<std::uint16_t>{30004, 30005, 30006, 30027, 30007}));
    ASSERT_EQ(callbacks.size(), 6u);  // three handlers, OnMessage twice, OnPluginMessage
    for (const std::int64_t id : callbacks)
        EXPECT_NE(fake.Resolve(static_cast<KorvuHandleId>(id)), nullptr) << id;
    EXPECT_EQ(fake.Resolve(static_cast<KorvuHandleId>(callbacks[5])), reinterpret_cast<const void*>(onPluginMessage));
    // The loader's order: the greeting (whose exchange question registered OnPluginMessage
    // first) ran before the registration, which registered OnMessage next.
    EXPECT_EQ(callbacks[5], 1);
    EXPECT_EQ(callbacks[3], 2);
    EXPECT_EQ(callbacks[4], 2);

    std::vector<std::uint8_t> flagged;
    KorvuByteSink second{&flagged, &Appended::Append, 0, {}};
    flag = 1;
    getDllInfo(&second, &flag);
    codes.clear();
    callbacks.clear();
    Decode(flagged, codes, callbacks);
    EXPECT_EQ(codes, std::vector<std::uint16_t>{30004});
}

TEST_F(QuotixEntryPoints, TheGreetingAsksForTheExchangesAndTheNoticesAnswerOne)
{
    EXPECT_EQ(Sent(30011), 1u) << "the greeting ran before the registration";
    EXPECT_EQ(Logged("Quotix: loaded"), 1u);

    EXPECT_EQ(Send(30024), 1) << "the host's close is never refused";
    EXPECT_EQ(Send(30019), 1);
    EXPECT_EQ(Send(32074), 1);

    // A selected block of a bar that is no watch: only the end.
    const KorvuHandleId requester = fake.Register(reinterpret_cast<const void*>(&Requester));
    Send(32056, requester, 4242);
    EXPECT_EQ(g_replies, std::vector<std::uint16_t>{32058});
    Send(32022, requester, 4242);
    EXPECT_EQ(g_replies, (std::vector<std::uint16_t>{32058, 32023}));
}

TEST_F(QuotixEntryPoints, TwoStartupsSetOneTimerAndStartOneWorker)
{
    Send(30025);
    Send(30025);
    EXPECT_EQ(Sent(32005), 1u);
    ASSERT_EQ(fake.Timers.size(), 1u);
    EXPECT_EQ(fake.Timers.begin()->second.PeriodMs, 1000);
    EXPECT_EQ(Logged("Quotix: watch worker started"), 1u);
    fake.Tick();  // the timer callback runs and answers
}

class QuotixCommands : public QuotixEntryPoints {
protected:
    void SetUp() override
    {
        QuotixEntryPoints::SetUp();
        dock = new QDockWidget(QStringLiteral("Other"), &window);
        edit = new QLineEdit(dock);
        dock->setWidget(edit);
        window.addDockWidget(Qt::LeftDockWidgetArea, dock);
        window.show();
        QApplication::setActiveWindow(&window);
        edit->setFocus();
        QCoreApplication::processEvents();
        ASSERT_EQ(QApplication::focusWidget(), edit);
        fake.WindowCallbacks[fake.Register(dock)] = fake.Register(reinterpret_cast<const void*>(&BarAnswer));
    }
    // Closes the next modal window, noting its title.
    void CloseNextModal()
    {
        QTimer::singleShot(0, [this] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                modalTitles.push_back(modal->windowTitle().toStdString());
                if (auto* dialog = qobject_cast<QDialog*>(modal))
                    dialog->reject();
                else
                    modal->close();
            }
        });
    }

    // The application comes before any widget, and before the library loads.
    struct ApplicationFirst {
        ApplicationFirst() { UI::Test::App(); }
    } applicationFirst;
    QMainWindow window;
    QDockWidget* dock = nullptr;
    QLineEdit* edit = nullptr;
    std::vector<std::string> modalTitles;
};

TEST_F(QuotixCommands, TheWorkerStopsWhenTheApplicationIsAboutToQuit)
{
    Send(30025);
    EXPECT_EQ(Logged("Quotix: watch worker started"), 1u);
    QTimer::singleShot(0, QCoreApplication::instance(), &QCoreApplication::quit);
    QApplication::exec();
    // Before the host's windows go, within the worker's bound.
    EXPECT_EQ(Logged("Quotix: watch worker stopped"), 1u);
}

TEST_F(QuotixCommands, DerivativeChainAsksForTheMastersOncePerRun)
{
    g_exchange = "NSEFO";
    g_securityId = "35001";
    Handler(2)();
    Handler(2)();
    EXPECT_EQ(Sent(32022), 2u);
    EXPECT_EQ(Sent(7009), 1u);
}

TEST_F(QuotixCommands, DerivativeChainRefusesACashScript)
{
    g_exchange = "NSECM";
    g_securityId = "2885";
    CloseNextModal();
    Handler(2)();
    EXPECT_EQ(modalTitles, std::vector<std::string>{"DerivativeChain"});
    EXPECT_EQ(Sent(7009), 0u);
    EXPECT_EQ(Logged("DerivativeChain not open in CM script"), 1u);
}

TEST_F(QuotixCommands, DerivativeChainWithoutASelectedScriptSendsNoChainRequest)
{
    fake.WindowCallbacks.clear();  // the bar does not answer: the empty reply
    Handler(2)();
    EXPECT_EQ(Sent(32022), 1u);
    EXPECT_EQ(Sent(7009), 0u);
}

TEST_F(QuotixCommands, OpenWatchCancelledChangesNothingAndGivesTheFocusBack)
{
    CloseNextModal();
    Handler(1)();
    EXPECT_EQ(modalTitles.size(), 1u);
    EXPECT_EQ(Sent(32022), 0u);
    QCoreApplication::processEvents();
    // The window's focus is back on the edit, whenever the window is active again.
    EXPECT_EQ(window.focusWidget(), edit);
}

TEST_F(QuotixCommands, CreateWatchAsksTheFocusedBarForItsScript)
{
    g_exchange = "NSEFO";
    g_securityId = "35001";
    Handler(0)();
    EXPECT_EQ(Sent(32022), 1u);
}

}  // namespace
}  // namespace VRK::Quotix
