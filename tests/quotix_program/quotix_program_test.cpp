// Quotix64R as the program runs it: the program's root in this process, the real library
// loaded from the program's Plugin/ folder, the loopback servers holding the demo's index
// derivatives. After the log-in the default watch holds the index future; quotes reach its
// row through the frame's drain and the library's watch callback, and its refresh asks the
// broadcast server for the day's reference record (5157), whose answer (5158) reaches the
// library's hub and the row's interval average; another plug-in's "add scripts"
// (32033) adds the index and an option and leaves out the script already there; when the
// broadcast server drops its connections, the program reconnects, the library asks for its
// records again and every row takes quotes again.
#include <dlfcn.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <csignal>
#include <ctime>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "app/program_root.h"
#include "base/plugin_api/korvu_plugin_api.h"
#include "base/tag_value.h"
#include "base/tags.h"
#include "platform/file_util.h"
#include "tests/loopback_end_to_end.h"
#include "tools/broadcast_server.h"
#include "tools/demo_market.h"
#include "ui/login/login_dialog.h"
#include "ui/login/tests/login_test_support.h"
#include "ui/mask_edit.h"
#include "ui/xml/xml_settings.h"

namespace VRK::Testing {
namespace {

using namespace std::chrono_literals;
using Step = std::function<bool()>;

constexpr std::uint16_t kQuoteRequest = 5157;
constexpr std::uint16_t kAddScripts = 32033;
constexpr const char* kGlobalOptions = "PLUGINDLLS\\Quotix\\GlobalPropery";

class QuotixProgramRun : public VRK::Loopback::Testing::LoopbackEndToEnd {
protected:
    void Start(VRK::Loopback::LoginMarketOptions options)
    {
        ASSERT_NO_FATAL_FAILURE(StartServers("korvu_quotix_program", std::move(options)));
        // The circular seen; the terms not yet taken, so this first run shows the default watch.
        std::ofstream(root / "Settings.xml") << "<LOCAL_MACHINE>\n<EnvCommon>\n"
                                                "<SebiCircular>\"4102444800\"</SebiCircular>\n</EnvCommon>\n"
                                                "</LOCAL_MACHINE>\n";
        std::ofstream(root / "config.ini", std::ios::trunc)
            << "[COMMON]\nBroadcastIP=\nHostAddress=DEMO*|" << access->Address() << "\n";
    }

    // Runs the program; a step is called every 20 ms on the UI thread until it says it is
    // done; after the last (or the bound) the program is told to end as SIGTERM does.
    int Run(std::vector<Step> steps, std::chrono::seconds bound = 90s)
    {
        std::string name = "KORVU64R";
        char* argv[] = {name.data(), nullptr};
        int argc = 1;
        VRK::KORV::CProgramRoot program(argc, argv);
        std::size_t next = 0;
        bool inStep = false, ended = false;
        const auto deadline = std::chrono::steady_clock::now() + bound;
        QTimer driver;
        QObject::connect(&driver, &QTimer::timeout, [&] {
            if (inStep || ended)
                return;
            inStep = true;
            AnswerBoxes();
            const bool late = std::chrono::steady_clock::now() > deadline;
            if (next < steps.size() && !late && steps[next]())
                ++next;
            if (next == steps.size() || late) {
                if (late)
                    ADD_FAILURE() << "step " << next << " of " << steps.size() << " never finished; rows:\n" << Shown();
                ended = true;
                ::kill(::getpid(), SIGTERM);
            }
            inStep = false;
        });
        driver.start(20);
        const int result = program.Run();
        driver.stop();
        return result;
    }

    // A message box is answered with its accepting button; the terms are accepted and the
    // user-risk dialog after the log-in is skipped.
    static void AnswerBoxes()
    {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            if (!window->isVisible())
                continue;
            for (QPushButton* button : window->findChildren<QPushButton*>())
                if (button->isVisible() &&
                    (button->text() == QLatin1String("Skip") || button->text() == QLatin1String("Accept")) &&
                    !button->property("answered").toBool()) {
                    button->setProperty("answered", true);
                    QPointer<QPushButton> skip = button;
                    QTimer::singleShot(0, [skip] {
                        if (skip)
                            skip->click();
                    });
                }
        }
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (box == nullptr || box->property("answered").toBool())
            return;
        box->setProperty("answered", true);
        QAbstractButton* accept = box->defaultButton();
        for (QAbstractButton* button : box->buttons())
            if (box->buttonRole(button) == QMessageBox::YesRole || box->buttonRole(button) == QMessageBox::AcceptRole)
                accept = button;
        QPointer<QAbstractButton> pressed = accept;
        QTimer::singleShot(0, [pressed] {
            if (pressed)
                pressed->click();
        });
    }

    static bool TypeLogIn(const std::string& loginId)
    {
        VRK::UI::DlgKORVULogin* dialog = VRK::UI::Test::VisibleDialog<VRK::UI::DlgKORVULogin>();
        if (dialog == nullptr || !dialog->isVisible() || !dialog->SubmitButton()->isEnabled())
            return false;
        dialog->UserIdEdit()->clear();
        VRK::UI::Test::KeyClicks(dialog->UserIdEdit(), QString::fromStdString(loginId));
        dialog->PasswordEdit()->clear();
        VRK::UI::Test::KeyClicks(dialog->PasswordEdit(), QStringLiteral("pass-word-1"));
        QPointer<QPushButton> submit = dialog->SubmitButton();
        QTimer::singleShot(0, [submit] {
            if (submit)
                submit->click();
        });
        return true;
    }

    // The watch grid's rows as shown: "exchange|security id" -> LTP text, one entry a row.
    static std::multimap<std::string, std::string> WatchRows() { return WatchColumn("LTP"); }
    // The same with the text of another column.
    static std::multimap<std::string, std::string> WatchColumn(const char* shown)
    {
        std::multimap<std::string, std::string> rows;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* grid = qobject_cast<QTableView*>(widget);
            if (grid == nullptr || grid->model() == nullptr ||
                QString(grid->metaObject()->className()).indexOf(QLatin1String("CWatchGrid")) < 0)
                continue;
            const QAbstractItemModel& model = *grid->model();
            std::map<QString, int> columns;
            for (int c = 0; c < model.columnCount(); ++c)
                columns[model.headerData(c, Qt::Horizontal).toString()] = c;
            if (!columns.count(QStringLiteral("Exchange")) || !columns.count(QStringLiteral("SecurityID")) ||
                !columns.count(QString::fromLatin1(shown)))
                continue;
            const auto text = [&](int row, const char* header) {
                return model.index(row, columns[QString::fromLatin1(header)]).data().toString().toStdString();
            };
            for (int r = 0; r < model.rowCount(); ++r)
                if (!text(r, "SecurityID").empty())
                    rows.emplace(text(r, "Exchange") + "|" + text(r, "SecurityID"), text(r, shown));
        }
        return rows;
    }
    static std::string Shown()
    {
        std::string all;
        if (QWidget* modal = QApplication::activeModalWidget())
            all += std::string("modal: ") + modal->metaObject()->className() + "\n";
        for (const auto& [key, ltp] : WatchRows())
            all += key + " " + ltp + "\n";
        return all;
    }

    // Quotix's plug-in message entry, from the library the program loaded.
    static KorvuMessageCallback PluginMessageEntry()
    {
        const std::string path = VRK::Platform::JoinPath(VRK::Platform::ProgramFolder(), "Plugin/Quotix64R.so");
        void* library = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (library == nullptr)
            return nullptr;
        auto* entry = reinterpret_cast<KorvuMessageCallback>(::dlsym(library, "OnPluginMessage"));
        ::dlclose(library);  // the program's own reference keeps it loaded
        return entry;
    }
};

std::string Price(double value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", value);
    return text;
}

// With "MultipleAllow" on, the scripts another plug-in adds go in even when the watch
// already has them; off, only the new ones.
class QuotixProgramRunMultiple : public QuotixProgramRun, public ::testing::WithParamInterface<bool> {};

TEST_P(QuotixProgramRunMultiple, QuotesReachTheWatchRowsThroughTheDrainAndAgainAfterTheBroadcastReconnects)
{
    // The program binds process-wide pieces once: a second run needs a process of its own.
    static bool ran = false;
    if (std::exchange(ran, true))
        GTEST_SKIP() << "one program run per process: run each test alone (ctest does)";
    const bool multipleAllow = GetParam();
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    VRK::Loopback::LoginMarketOptions options;
    options.IndexDerivatives = true;
    options.IndexDerivativesClock = now;
    ASSERT_NO_FATAL_FAILURE(Start(options));

    const std::vector<VRK::Loopback::DemoContract> contracts = VRK::Loopback::DemoIndexContracts(now);
    const VRK::Loopback::DemoContract& index = contracts[0];
    const VRK::Loopback::DemoContract& future = contracts[1];
    const VRK::Loopback::DemoContract& call = contracts[6];  // the current expiry's 24000 call
    ASSERT_EQ(future.SecurityType, "FUTIDX");
    ASSERT_EQ(call.OptionType, "CE");
    // Quotes of 15:30 today: past the day's cut-off, so a row asks for its reference record.
    const auto quote = [&](const VRK::Loopback::DemoContract& contract, double ltp) {
        VRK::Net::BroadCastRecord record = VRK::Loopback::DemoIndexQuote(contract, now, 1);
        record.LTP = ltp;
        record.UpdateTime = record.TradedTime = static_cast<std::uint32_t>(VRK::Loopback::DemoDayStart(now) + 55'800);
        return record;
    };
    const auto key = [](const VRK::Loopback::DemoContract& contract) {
        return contract.Exchange + "|" + contract.SecurityID;
    };
    // The answers to the library's requests for a contract's current record: 100 traded
    // fewer at an average of 100, so the rows' interval average over that reference can
    // come only from this answer.
    for (const auto& contract : contracts) {
        VRK::Net::BroadCastRecord answer = quote(contract, contract.SecurityType == "OPTIDX" ? 111.10 : 24'321.45);
        answer.Volume -= 100;
        answer.ATP = 100;
        broadcast.SetSnapshot(answer);
    }
    const VRK::Net::BroadCastRecord futureQuote = quote(future, 0);
    const double volume = futureQuote.Volume;
    const std::string sinceAnswer = Price((futureQuote.ATP * volume - 100.0 * (volume - 100)) / 100.0);
    const auto intervalShown = [&] {
        const auto rows = WatchColumn("vWAP");
        const auto [from, to] = rows.equal_range(key(future));
        if (from == to)
            return false;
        for (auto row = from; row != to; ++row)
            if (row->second != sinceAnswer)
                return false;
        return true;
    };
    // Every row shows its price of this round.
    const auto showing = [&](const std::vector<std::pair<std::string, double>>& wanted) {
        const auto rows = WatchRows();
        for (const auto& [contract, ltp] : wanted) {
            const auto [from, to] = rows.equal_range(contract);
            if (from == to)
                return false;
            for (auto row = from; row != to; ++row)
                if (row->second != Price(ltp))
                    return false;
        }
        return true;
    };
    // Sends one quote of each, each time, until the rows show them.
    const auto streamUntilShown = [&](double indexLtp, double futureLtp, double callLtp) {
        const VRK::Net::BroadCastRecord records[] = {quote(index, indexLtp), quote(future, futureLtp),
                                                     quote(call, callLtp)};
        if (showing({{key(index), indexLtp}, {key(future), futureLtp}, {key(call), callLtp}}))
            return true;
        broadcast.SendQuotes(records, 3);
        return false;
    };

    std::size_t rowsBefore = 0, rowsAfter = 0, accepted = 0, requests = 0, requestsAtDrop = 0;
    const int result = Run({
        [&] {
            // The plug-in reads its global options from the host's settings after the log-in.
            VRK::UI::CVRKPXMLSettings settings(false, false);
            return settings.CreateKey(kGlobalOptions) && settings.Open(kGlobalOptions) &&
                   settings.Write("MultipleAllow", std::int32_t{multipleAllow ? 1 : 0});
        },
        [&] { return TypeLogIn(scenario->Options().LoginId); },
        // The default watch's future, through the drain; its refresh asks for the record.
        [&] {
            if (showing({{key(future), 24'310.20}}))
                return broadcast.Count(kQuoteRequest) > 0;
            const VRK::Net::BroadCastRecord record = quote(future, 24'310.20);
            broadcast.SendQuotes(&record, 1);
            return false;
        },
        // The server's answer (5158) reached the hub: the row's interval average is taken
        // over it.
        [&] {
            if (intervalShown())
                return true;
            const VRK::Net::BroadCastRecord record = quote(future, 24'310.20);
            broadcast.SendQuotes(&record, 1);
            return false;
        },
        [&] {
            requests = broadcast.Count(kQuoteRequest);
            rowsBefore = WatchRows().size();
            KorvuMessageCallback entry = PluginMessageEntry();
            if (entry == nullptr)
                return false;
            VRK::Base::CTagValueMessage add(VRK::Base::kTagValueModePlain);
            add.Add(VRK::Tag::MessageCode, kAddScripts);
            for (const auto* contract : {&index, &future, &call}) {
                add.AddStdString(VRK::Tag::Exchange, contract->Exchange);
                add.AddStdString(VRK::Tag::SecurityID, contract->SecurityID);
            }
            add.Finish();
            VRK::Base::CTagValueReader reader(add.GetData(), add.GetSize());
            if (!reader.Frame())
                return false;
            KorvuMessageView view{reader.GetData(),
                                  static_cast<std::uint32_t>(add.GetSize()),
                                  reader.GetPosition(),
                                  reader.GetCode(),
                                  {}};
            EXPECT_EQ(entry(&view), 1);
            return true;
        },
        [&] { return streamUntilShown(24'300.55, 24'350.10, 321.30) && intervalShown(); },
        [&] {
            rowsAfter = WatchRows().size();
            accepted = broadcast.AcceptedCount();
            requestsAtDrop = broadcast.Count(kQuoteRequest);
            broadcast.DropConnections();
            return true;
        },
        [&] { return broadcast.AcceptedCount() > accepted && broadcast.ConnectionCount() > 0; },
        [&] { return streamUntilShown(24'280.05, 24'333.35, 305.65); },
        [&] { return broadcast.Count(kQuoteRequest) > requestsAtDrop; },
    });
    EXPECT_EQ(result, 0);
    EXPECT_EQ(rowsAfter, rowsBefore + (multipleAllow ? 3 : 2));
    EXPECT_GE(requests, 1u);
}

INSTANTIATE_TEST_SUITE_P(MultipleAllow, QuotixProgramRunMultiple, ::testing::Bool());

}  // namespace
}  // namespace VRK::Testing
