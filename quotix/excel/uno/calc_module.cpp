// The Calc module: a watch's sheet in a LibreOffice Calc document, driven over the office's
// UNO bridge through a per-user pipe. Loaded by the plug-in with dlopen; every entry of the
// table catches everything, so no exception reaches the plug-in.
//
// Thread: each session is used by one thread at a time (the plug-in's worker); sessions
// share one bridge under a lock. Abandon may come from any thread.

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <com/sun/star/beans/PropertyValue.hpp>
#include <com/sun/star/beans/XPropertySet.hpp>
#include <com/sun/star/bridge/BridgeFactory.hpp>
#include <com/sun/star/bridge/XBridge.hpp>
#include <com/sun/star/connection/Connector.hpp>
#include <com/sun/star/connection/NoConnectException.hpp>
#include <com/sun/star/container/XEnumeration.hpp>
#include <com/sun/star/container/XEnumerationAccess.hpp>
#include <com/sun/star/frame/Desktop.hpp>
#include <com/sun/star/frame/XComponentLoader.hpp>
#include <com/sun/star/frame/XDesktop2.hpp>
#include <com/sun/star/frame/XModel.hpp>
#include <com/sun/star/frame/XStorable.hpp>
#include <com/sun/star/lang/DisposedException.hpp>
#include <com/sun/star/lang/Locale.hpp>
#include <com/sun/star/lang/XComponent.hpp>
#include <com/sun/star/sheet/XCalculatable.hpp>
#include <com/sun/star/sheet/XCellRangeData.hpp>
#include <com/sun/star/sheet/XSpreadsheet.hpp>
#include <com/sun/star/sheet/XSpreadsheetDocument.hpp>
#include <com/sun/star/sheet/XSpreadsheetView.hpp>
#include <com/sun/star/frame/XController.hpp>
#include <com/sun/star/sheet/XSpreadsheets.hpp>
#include <com/sun/star/table/XCellRange.hpp>
#include <com/sun/star/task/XInteractionAbort.hpp>
#include <com/sun/star/task/XInteractionHandler.hpp>
#include <com/sun/star/task/XInteractionRequest.hpp>
#include <com/sun/star/uno/RuntimeException.hpp>
#include <com/sun/star/uno/XComponentContext.hpp>
#include <com/sun/star/util/XCloseable.hpp>
#include <com/sun/star/util/XNumberFormats.hpp>
#include <com/sun/star/util/XNumberFormatsSupplier.hpp>
#include <cppuhelper/bootstrap.hxx>
#include <cppuhelper/exc_hlp.hxx>
#include <cppuhelper/implbase1.hxx>
#include <osl/file.hxx>
#include <rtl/bootstrap.hxx>
#include <rtl/uri.hxx>
#include <rtl/ustring.hxx>

#include "quotix/excel/calc_module_api.h"
#include "quotix/excel/uno/pipe_signal_hold.h"

extern char** environ;

namespace {

namespace css = com::sun::star;
using css::uno::Any;
using css::uno::Reference;
using css::uno::Sequence;
using css::uno::UNO_QUERY;
using css::uno::UNO_QUERY_THROW;
using rtl::OUString;
using rtl::OUStringToOString;

// ---- text -------------------------------------------------------------------------------

OUString U(const std::string& text)
{
    return OUString(text.data(), static_cast<sal_Int32>(text.size()), RTL_TEXTENCODING_UTF8);
}
std::string N(const OUString& text) { return OUStringToOString(text, RTL_TEXTENCODING_UTF8).getStr(); }

void Put(char* out, size_t size, const std::string& text)
{
    if (!out || size == 0)
        return;
    size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

// The exception being handled as "Type: message", for the user's one notice.
std::string CaughtReason()
{
    try {
        Any caught = cppu::getCaughtException();
        std::string text = N(caught.getValueTypeName());
        css::uno::Exception e;
        if ((caught >>= e) && !e.Message.isEmpty())
            text += ": " + N(e.Message);
        return text;
    } catch (...) {
        return "an unknown error of the office";
    }
}

// ---- finding and starting the office -------------------------------------------------------

// The resolved path of the first executable "soffice" on the PATH; empty when none.
std::string FindOffice()
{
    const char* path = getenv("PATH");
    std::string list = path ? path : "";
    size_t start = 0;
    while (start <= list.size()) {
        size_t end = list.find(':', start);
        if (end == std::string::npos)
            end = list.size();
        std::string dir = list.substr(start, end - start);
        start = end + 1;
        if (dir.empty())
            continue;
        std::string candidate = dir + "/soffice";
        if (access(candidate.c_str(), X_OK) == 0) {
            char resolved[PATH_MAX];
            if (realpath(candidate.c_str(), resolved))
                return resolved;
        }
    }
    return {};
}

// Module-wide because the table's Abandon takes no argument: the plug-in calls it through a
// plain function pointer, and these are all it can reach.
std::atomic<bool> g_abandoned{false};
std::mutex g_waitLock;
std::condition_variable g_wake;

// Waits up to ms unless the plug-in is stopping; false when abandoned.
bool WaitFor(int ms)
{
    std::unique_lock<std::mutex> guard(g_waitLock);
    g_wake.wait_for(guard, std::chrono::milliseconds(ms), [] { return g_abandoned.load(); });
    return !g_abandoned.load();
}

// Runs the office from an argument vector (no shell) in a session of its own, so it outlives
// the plug-in; a thread reaps the launcher when it ends.
bool StartOffice(const std::string& office, const std::string& pipe, std::string& reason)
{
    std::vector<std::string> args = {office, "--nologo", "--norestore", "--nodefault",
                                     "--accept=pipe,name=" + pipe + ";urp;"};
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawnattr_t attr;
    posix_spawn_file_actions_init(&actions);
    posix_spawnattr_init(&attr);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);
    posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, office.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        reason = "soffice could not be started: " + std::string(strerror(rc));
        return false;
    }
    std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
    return true;
}

// ---- the bridge ---------------------------------------------------------------------------

struct Connection {
    Reference<css::lang::XComponent> Bridge;
    Reference<css::uno::XComponentContext> Remote;
    Reference<css::frame::XDesktop2> Desktop;
    std::string Pipe;
    bool Dead = false;
};

// Module-wide because the table hands out sessions but no module object: every Create is a
// plain C call, and the sessions of all watches share the one bridge to each office.
std::mutex g_lock;  // the local context and the shared connections
Reference<css::uno::XComponentContext> g_local;
std::string g_officeDir;
std::map<std::string, std::shared_ptr<Connection>> g_connections;  // by pipe

bool Bootstrap(std::string& reason)
{
    if (g_local.is())
        return true;
    std::string office = FindOffice();
    if (office.empty()) {
        reason = "soffice was not found on the PATH";
        return false;
    }
    g_officeDir = office.substr(0, office.rfind('/'));
    OUString fundamental;
    if (osl::FileBase::getFileURLFromSystemPath(U(g_officeDir + "/fundamentalrc"), fundamental) !=
        osl::FileBase::E_None) {
        reason = "the office folder " + g_officeDir + " cannot be named as a URL";
        return false;
    }
    try {
        // The office's own settings name its type libraries and services (not the URE's
        // alone, which lack the office API), for this process only.
        rtl::Bootstrap::set("URE_BOOTSTRAP", fundamental);
        g_local = cppu::defaultBootstrap_InitialComponentContext();
    } catch (...) {
        reason = "the office's UNO runtime did not start (" + CaughtReason() + ")";
        return false;
    }
    return g_local.is();
}

// Null when nobody listens on the pipe.
std::shared_ptr<Connection> TryConnect(const std::string& pipe)
{
    Reference<css::connection::XConnection> link;
    try {
        link = css::connection::Connector::create(g_local)->connect(U("pipe,name=" + pipe));
    } catch (const css::connection::NoConnectException&) {
        return nullptr;
    }
    auto connection = std::make_shared<Connection>();
    Reference<css::bridge::XBridge> bridge =
        css::bridge::BridgeFactory::create(g_local)->createBridge(OUString(), "urp", link, nullptr);
    connection->Bridge.set(bridge, UNO_QUERY);
    connection->Remote.set(bridge->getInstance("StarOffice.ComponentContext"), UNO_QUERY);
    if (connection->Remote.is())
        connection->Desktop = css::frame::Desktop::create(connection->Remote);
    return connection;
}

void DisposeBridge(const std::shared_ptr<Connection>& connection)
{
    if (!connection || !connection->Bridge.is())
        return;
    connection->Dead = true;
    // A hung office must not hold the plug-in: the bridge goes down on a thread of its own,
    // waited for a moment only.
    auto done = std::make_shared<std::atomic<bool>>(false);
    Reference<css::lang::XComponent> bridge = connection->Bridge;
    connection->Bridge.clear();
    connection->Remote.clear();
    connection->Desktop.clear();
    std::thread([bridge, done]() mutable {
        try {
            bridge->dispose();
        } catch (...) {
        }
        bridge.clear();
        done->store(true);
    }).detach();
    for (int i = 0; i < 40 && !done->load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

// ---- one watch's sheet ----------------------------------------------------------------------

struct CellValue {
    enum class Kind { Empty, Number, Text } Type = Kind::Empty;
    double Number = 0;
    std::string Text;
    bool TwoDecimals = false;
};

using CellKey = std::pair<int, int>;  // row, column (1-based)

struct Session {
    KorvuCalcOptions Options{};
    std::string Pipe;
    std::shared_ptr<Connection> Link;
    Reference<css::sheet::XSpreadsheetDocument> Document;
    Reference<css::sheet::XSpreadsheet> Sheet;
    sal_Int32 TwoDecimalFormat = -1;
    bool Detached = false;
    bool Locked = false;
    bool CalculationWasOn = true;
    std::map<CellKey, CellValue> Pending;
    std::map<CellKey, CellValue> Written;  // what this session last wrote into the sheet
    std::set<CellKey> Formatted;  // cells given the two-decimal format
};

void DropDocument(Session& s)
{
    s.Sheet.clear();
    s.Document.clear();
    s.Pending.clear();
    s.Written.clear();
    s.Formatted.clear();
    s.Locked = false;
    s.TwoDecimalFormat = -1;
}

// A disposed object or a bridge failure: the document or the office went away.
int Detach(Session& s)
{
    DropDocument(s);
    s.Detached = true;
    std::shared_ptr<Connection> link = std::move(s.Link);
    if (link && !link->Dead) {
        // Is the office still there (only the document closed)? Else the bridge goes.
        bool alive = false;
        try {
            alive = link->Desktop.is() && link->Desktop->getComponents().is();
        } catch (...) {
        }
        if (!alive) {
            std::lock_guard<std::mutex> guard(g_lock);
            DisposeBridge(link);
            if (auto known = g_connections.find(link->Pipe); known != g_connections.end() && known->second == link)
                g_connections.erase(known);
        }
    }
    return KORVU_CALC_DETACHED;
}

// Runs one step against the office and sorts what it throws.
template <typename Step>
int Guarded(Session& s, Step step)
{
    try {
        return step();
    } catch (const css::uno::RuntimeException&) {
        return Detach(s);
    } catch (...) {
        return KORVU_CALC_FAILED;
    }
}

int Attach(Session& s, std::string& reason)
{
    if (s.Detached) {
        DropDocument(s);
        s.Detached = false;
    }
    if (s.Link && !s.Link->Dead)
        return KORVU_CALC_DONE;
    std::lock_guard<std::mutex> guard(g_lock);
    if (auto known = g_connections.find(s.Pipe); known != g_connections.end() && !known->second->Dead) {
        s.Link = known->second;
        return KORVU_CALC_DONE;
    }
    if (g_abandoned) {
        reason = "the plug-in is stopping";
        return KORVU_CALC_FAILED;
    }
    if (!Bootstrap(reason))
        return KORVU_CALC_FAILED;
    try {
        std::shared_ptr<Connection> connection = TryConnect(s.Pipe);
        if (!connection) {
            if (!s.Options.MayStartOffice) {
                reason = "no office listens on the pipe \"" + s.Pipe + "\" and there is no display to start one on";
                return KORVU_CALC_FAILED;
            }
            if (!StartOffice(g_officeDir + "/soffice", s.Pipe, reason))
                return KORVU_CALC_FAILED;
            // The office takes a few seconds to come up; ask again with growing pauses.
            auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(s.Options.StartBoundMilliseconds);
            int pause = 100;
            while (!connection) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    reason = "the office did not answer on the pipe \"" + s.Pipe + "\" within " +
                             std::to_string(s.Options.StartBoundMilliseconds / 1000) + " s";
                    return KORVU_CALC_FAILED;
                }
                if (!WaitFor(std::min<int>(pause, static_cast<int>(left.count())))) {
                    reason = "the plug-in is stopping";
                    return KORVU_CALC_FAILED;
                }
                pause = std::min(pause * 2, 1000);
                connection = TryConnect(s.Pipe);
            }
        }
        if (!connection->Desktop.is()) {
            DisposeBridge(connection);
            reason = "the office on the pipe \"" + s.Pipe + "\" answered with no desktop";
            return KORVU_CALC_FAILED;
        }
        connection->Pipe = s.Pipe;
        g_connections[s.Pipe] = connection;
        s.Link = connection;
        return KORVU_CALC_DONE;
    } catch (...) {
        reason = "the office could not be reached (" + CaughtReason() + ")";
        return KORVU_CALC_FAILED;
    }
}

OUString FileUrl(const std::string& path)
{
    OUString url;
    if (osl::FileBase::getFileURLFromSystemPath(U(path), url) != osl::FileBase::E_None)
        throw css::uno::Exception("the path cannot be named as a URL", nullptr);
    return url;
}

// The decoded last segment of a document's location.
OUString FileNameOf(const OUString& url)
{
    sal_Int32 slash = url.lastIndexOf('/');
    OUString last = slash < 0 ? url : url.copy(slash + 1);
    return rtl::Uri::decode(last, rtl_UriDecodeWithCharset, RTL_TEXTENCODING_UTF8);
}

// Answers every question of the office with its abort: a load must never wait on a dialog
// (a locked file would otherwise hold the worker until the user clicks); it fails instead.
class AbortingHandler : public cppu::WeakImplHelper1<css::task::XInteractionHandler> {
public:
    void SAL_CALL handle(const Reference<css::task::XInteractionRequest>& request) override
    {
        const Sequence<Reference<css::task::XInteractionContinuation>> choices = request->getContinuations();
        for (const auto& choice : choices) {
            Reference<css::task::XInteractionAbort> abort(choice, UNO_QUERY);
            if (abort.is()) {
                abort->select();
                return;
            }
        }
    }
};

int OpenWorkbook(Session& s, const std::string& folder, const std::string& name, std::string& reason)
{
    if (!s.Link || s.Link->Dead)
        return KORVU_CALC_DETACHED;
    DropDocument(s);
    const std::string path = folder + "/" + name;
    try {
        // An open spreadsheet whose file name is exactly the workbook's name.
        const OUString wanted = U(name);
        Reference<css::container::XEnumeration> open = s.Link->Desktop->getComponents()->createEnumeration();
        while (open->hasMoreElements()) {
            Reference<css::frame::XModel> model(open->nextElement(), UNO_QUERY);
            Reference<css::sheet::XSpreadsheetDocument> sheet(model, UNO_QUERY);
            if (model.is() && sheet.is() && !model->getURL().isEmpty() && FileNameOf(model->getURL()) == wanted) {
                s.Document = sheet;
                return KORVU_CALC_DONE;
            }
        }
        Reference<css::frame::XComponentLoader> loader(s.Link->Desktop, UNO_QUERY_THROW);
        std::vector<css::beans::PropertyValue> props(1);
        props[0].Name = "InteractionHandler";
        props[0].Value <<= Reference<css::task::XInteractionHandler>(new AbortingHandler);
        if (s.Options.HiddenDocuments) {
            props.emplace_back();
            props.back().Name = "Hidden";
            props.back().Value <<= true;
        }
        const Sequence<css::beans::PropertyValue> how(props.data(), static_cast<sal_Int32>(props.size()));
        const OUString url = FileUrl(path);
        if (access(path.c_str(), R_OK) == 0) {
            Reference<css::lang::XComponent> loaded = loader->loadComponentFromURL(url, "_blank", 0, how);
            s.Document.set(loaded, UNO_QUERY);
            if (!s.Document.is()) {
                reason = path + ": the office did not open it as a spreadsheet";
                return KORVU_CALC_FAILED;
            }
            return KORVU_CALC_DONE;
        }
        Reference<css::lang::XComponent> made = loader->loadComponentFromURL("private:factory/scalc", "_blank", 0, how);
        s.Document.set(made, UNO_QUERY);
        if (!s.Document.is()) {
            reason = path + ": the office made no spreadsheet";
            return KORVU_CALC_FAILED;
        }
        css::beans::PropertyValue filter;
        filter.Name = "FilterName";
        filter.Value <<= OUString("Calc MS Excel 2007 XML");
        try {
            Reference<css::frame::XStorable>(s.Document, UNO_QUERY_THROW)->storeAsURL(url, Sequence<css::beans::PropertyValue>(&filter, 1));
        } catch (const css::uno::RuntimeException&) {
            throw;
        } catch (...) {
            // The empty document is ours alone: it goes rather than linger untitled.
            reason = path + ": " + CaughtReason();
            try {
                Reference<css::util::XCloseable>(s.Document, UNO_QUERY_THROW)->close(true);
            } catch (...) {
            }
            s.Document.clear();
            return KORVU_CALC_FAILED;
        }
        return KORVU_CALC_DONE;
    } catch (const css::uno::RuntimeException&) {
        reason = path + ": " + CaughtReason();
        return Detach(s);
    } catch (...) {
        reason = path + ": " + CaughtReason();
        s.Document.clear();
        return KORVU_CALC_FAILED;
    }
}

int SelectSheet(Session& s, const std::string& name, std::string& reason)
{
    if (!s.Document.is())
        return s.Detached ? KORVU_CALC_DETACHED : KORVU_CALC_FAILED;
    s.Sheet.clear();
    s.Pending.clear();
    s.Written.clear();
    s.Formatted.clear();
    try {
        Reference<css::sheet::XSpreadsheets> sheets = s.Document->getSheets();
        const OUString wanted = U(name);
        if (!sheets->hasByName(wanted))
            sheets->insertNewByName(wanted, static_cast<sal_Int16>(sheets->getElementNames().getLength()));
        s.Sheet.set(sheets->getByName(wanted), UNO_QUERY_THROW);
        // The user sees the watch they linked; a document without a window has no view.
        try {
            Reference<css::frame::XModel> model(s.Document, UNO_QUERY);
            Reference<css::sheet::XSpreadsheetView> view(model.is() ? model->getCurrentController() : nullptr,
                                                         UNO_QUERY);
            if (view.is())
                view->setActiveSheet(s.Sheet);
        } catch (const css::uno::RuntimeException&) {
            throw;
        } catch (...) {
        }
        Reference<css::util::XNumberFormats> formats =
            Reference<css::util::XNumberFormatsSupplier>(s.Document, UNO_QUERY_THROW)->getNumberFormats();
        const css::lang::Locale locale;
        s.TwoDecimalFormat = formats->queryKey("0.00", locale, false);
        if (s.TwoDecimalFormat < 0)
            s.TwoDecimalFormat = formats->addNew("0.00", locale);
        return KORVU_CALC_DONE;
    } catch (const css::uno::RuntimeException&) {
        reason = "sheet \"" + name + "\": " + CaughtReason();
        return Detach(s);
    } catch (...) {
        reason = "sheet \"" + name + "\": " + CaughtReason();
        s.Sheet.clear();
        return KORVU_CALC_FAILED;
    }
}

int Queue(Session& s, int row, int column, CellValue value)
{
    if (s.Detached)
        return KORVU_CALC_DETACHED;
    if (!s.Sheet.is() || row < 1 || column < 1)
        return KORVU_CALC_FAILED;
    s.Pending[{row, column}] = std::move(value);
    return KORVU_CALC_DONE;
}

Any AsAny(const CellValue& v)
{
    switch (v.Type) {
    case CellValue::Kind::Number:
        return Any(v.Number);
    case CellValue::Kind::Text:
        return Any(U(v.Text));
    case CellValue::Kind::Empty:
        break;
    }
    // An empty text leaves the cell empty: the range is emptied before it is filled. A void
    // value would stop the office (7.4 ends on one).
    return Any(OUString());
}

// One rectangle of cells sent as one range.
struct Block {
    int FirstRow = 0, LastRow = 0, FirstColumn = 0, LastColumn = 0;
};

// The value a flush sends for a cell: the new one, else the one already there (written by
// this session); null when the cell is neither, so the block may not cover it.
const CellValue* Known(const Session& s, CellKey key)
{
    if (auto it = s.Pending.find(key); it != s.Pending.end())
        return &it->second;
    if (auto it = s.Written.find(key); it != s.Written.end())
        return &it->second;
    return nullptr;
}

bool Covered(const Session& s, int firstRow, int lastRow, int firstColumn, int lastColumn)
{
    for (int r = firstRow; r <= lastRow; ++r)
        for (int c = firstColumn; c <= lastColumn; ++c)
            if (!Known(s, {r, c}))
                return false;
    return true;
}

// Every call is a round trip, so the tick's cells go out in as few rectangles as can be
// made of new values and values this session wrote before.
std::vector<Block> PlanBlocks(const Session& s)
{
    std::vector<Block> runs;  // per row: adjacent columns, gaps bridged by known cells
    for (auto it = s.Pending.begin(); it != s.Pending.end();) {
        const int row = it->first.first;
        Block run{row, row, it->first.second, it->first.second};
        for (++it; it != s.Pending.end() && it->first.first == row; ++it) {
            const int column = it->first.second;
            if (Covered(s, row, row, run.LastColumn + 1, column - 1)) {
                run.LastColumn = column;
            } else {
                runs.push_back(run);
                run = Block{row, row, column, column};
            }
        }
        runs.push_back(run);
    }
    std::vector<Block> blocks;
    for (const Block& run : runs) {
        if (!blocks.empty()) {
            Block& last = blocks.back();
            const int first = std::min(last.FirstColumn, run.FirstColumn);
            const int end = std::max(last.LastColumn, run.LastColumn);
            if (run.FirstRow == last.LastRow + 1 && Covered(s, last.FirstRow, run.FirstRow, first, end)) {
                last = Block{last.FirstRow, run.FirstRow, first, end};
                continue;
            }
        }
        blocks.push_back(run);
    }
    return blocks;
}

int Flush(Session& s)
{
    if (s.Detached)
        return KORVU_CALC_DETACHED;
    if (s.Pending.empty())
        return KORVU_CALC_DONE;
    if (!s.Sheet.is()) {
        s.Pending.clear();
        return KORVU_CALC_FAILED;
    }
    int answer = Guarded(s, [&] {
        Reference<css::table::XCellRange> sheet(s.Sheet, UNO_QUERY_THROW);
        for (const Block& b : PlanBlocks(s)) {
            Sequence<Sequence<Any>> data(b.LastRow - b.FirstRow + 1);
            auto rows = data.getArray();
            for (int r = b.FirstRow; r <= b.LastRow; ++r) {
                Sequence<Any> line(b.LastColumn - b.FirstColumn + 1);
                auto cells = line.getArray();
                for (int c = b.FirstColumn; c <= b.LastColumn; ++c)
                    cells[c - b.FirstColumn] = AsAny(*Known(s, {r, c}));
                rows[r - b.FirstRow] = line;
            }
            Reference<css::sheet::XCellRangeData> range(
                sheet->getCellRangeByPosition(b.FirstColumn - 1, b.FirstRow - 1, b.LastColumn - 1, b.LastRow - 1),
                UNO_QUERY_THROW);
            range->setDataArray(data);
        }
        // The two-decimal look, once per cell, a column's new cells in runs of rows.
        std::map<int, std::vector<int>> byColumn;
        for (const auto& [key, value] : s.Pending)
            if (value.TwoDecimals && !s.Formatted.count(key))
                byColumn[key.second].push_back(key.first);
        for (auto& [column, rows] : byColumn) {
            for (std::size_t i = 0; i < rows.size();) {
                std::size_t j = i;
                while (j + 1 < rows.size() && rows[j + 1] == rows[j] + 1)
                    ++j;
                Reference<css::beans::XPropertySet> range(
                    sheet->getCellRangeByPosition(column - 1, rows[i] - 1, column - 1, rows[j] - 1), UNO_QUERY_THROW);
                range->setPropertyValue("NumberFormat", Any(s.TwoDecimalFormat));
                for (std::size_t k = i; k <= j; ++k)
                    s.Formatted.insert({rows[k], column});
                i = j + 1;
            }
        }
        for (auto& [key, value] : s.Pending)
            s.Written[key] = std::move(value);
        s.Pending.clear();
        return KORVU_CALC_DONE;
    });
    // A refused tick is dropped, not sent again at every tick; its cells are no longer
    // known, so no later range fills a gap with what they held before.
    for (const auto& entry : s.Pending)
        s.Written.erase(entry.first);
    s.Pending.clear();
    return answer;
}

int Suspend(Session& s)
{
    if (s.Detached)
        return KORVU_CALC_DETACHED;
    if (s.Locked || !s.Document.is())
        return KORVU_CALC_DONE;
    // The office counts controller locks; the writer suspends at every placement and resumes
    // once a batch, so only the first suspend locks.
    return Guarded(s, [&] {
        Reference<css::frame::XModel>(s.Document, UNO_QUERY_THROW)->lockControllers();
        s.Locked = true;
        Reference<css::sheet::XCalculatable> calc(s.Document, UNO_QUERY_THROW);
        s.CalculationWasOn = calc->isAutomaticCalculationEnabled();
        calc->enableAutomaticCalculation(false);
        return KORVU_CALC_DONE;
    });
}

int Unlock(Session& s)
{
    if (!s.Locked || !s.Document.is())
        return KORVU_CALC_DONE;
    s.Locked = false;
    return Guarded(s, [&] {
        Reference<css::frame::XModel>(s.Document, UNO_QUERY_THROW)->unlockControllers();
        if (s.CalculationWasOn)
            Reference<css::sheet::XCalculatable>(s.Document, UNO_QUERY_THROW)->enableAutomaticCalculation(true);
        return KORVU_CALC_DONE;
    });
}

int Resume(Session& s)
{
    if (s.Detached)
        return KORVU_CALC_DETACHED;
    int flushed = Flush(s);
    if (flushed == KORVU_CALC_DETACHED)
        return flushed;
    int unlocked = Unlock(s);
    return flushed != KORVU_CALC_DONE ? flushed : unlocked;
}

void Release(Session& s)
{
    if (!s.Detached)
        Unlock(s);  // the user's document is never left locked
    DropDocument(s);
    s.Detached = false;
}

// ---- the table ------------------------------------------------------------------------------

template <typename F>
int Safely(F f) noexcept
{
    VRK::Quotix::PipeSignalHold hold;  // every call may write to an office that has just ended
    try {
        return f();
    } catch (...) {
        return KORVU_CALC_FAILED;
    }
}

KorvuCalcSession* ApiCreate(const KorvuCalcOptions* options) noexcept
{
    try {
        auto* s = new Session;
        if (options)
            s->Options = *options;
        s->Pipe = options && options->PipeName ? options->PipeName : "";
        if (s->Options.StartBoundMilliseconds <= 0)
            s->Options.StartBoundMilliseconds = 20000;
        return reinterpret_cast<KorvuCalcSession*>(s);
    } catch (...) {
        return nullptr;
    }
}

Session& Of(KorvuCalcSession* session) { return *reinterpret_cast<Session*>(session); }

void ApiDestroy(KorvuCalcSession* session) noexcept
{
    if (!session)
        return;
    VRK::Quotix::PipeSignalHold hold;
    try {
        Session& s = Of(session);
        Release(s);
        // The last watch to let go takes the bridge down (within a bounded wait); the office
        // and its documents stay as they are.
        std::shared_ptr<Connection> link = std::move(s.Link);
        std::lock_guard<std::mutex> guard(g_lock);
        if (auto known = g_connections.find(s.Pipe);
            link && known != g_connections.end() && known->second == link && link.use_count() == 2) {
            g_connections.erase(known);
            DisposeBridge(link);
        }
    } catch (...) {
    }
    delete reinterpret_cast<Session*>(session);
}

int ApiAttach(KorvuCalcSession* session, char* reason, size_t size) noexcept
{
    return Safely([&] {
        std::string why;
        int answer = Attach(Of(session), why);
        Put(reason, size, why);
        return answer;
    });
}

int ApiOpenWorkbook(KorvuCalcSession* session, const char* folder, const char* name, char* reason, size_t size) noexcept
{
    return Safely([&] {
        std::string why;
        int answer = OpenWorkbook(Of(session), folder ? folder : "", name ? name : "", why);
        Put(reason, size, why);
        return answer;
    });
}

int ApiSelectSheet(KorvuCalcSession* session, const char* name, char* reason, size_t size) noexcept
{
    return Safely([&] {
        std::string why;
        int answer = SelectSheet(Of(session), name ? name : "", why);
        Put(reason, size, why);
        return answer;
    });
}

int ApiWriteText(KorvuCalcSession* session, int row, int column, const char* text, size_t length) noexcept
{
    return Safely([&] {
        CellValue v;
        v.Type = CellValue::Kind::Text;
        v.Text.assign(text ? text : "", text ? length : 0);
        return Queue(Of(session), row, column, std::move(v));
    });
}

int ApiWriteNumber(KorvuCalcSession* session, int row, int column, double value, int twoDecimals) noexcept
{
    return Safely([&] {
        CellValue v;
        if (std::isfinite(value)) {
            v.Type = CellValue::Kind::Number;
            v.Number = value;
            v.TwoDecimals = twoDecimals != 0;
        }
        return Queue(Of(session), row, column, std::move(v));
    });
}

int ApiClear(KorvuCalcSession* session, int row, int column) noexcept
{
    return Safely([&] { return Queue(Of(session), row, column, CellValue{}); });
}

int ApiSuspend(KorvuCalcSession* session) noexcept { return Safely([&] { return Suspend(Of(session)); }); }
int ApiResume(KorvuCalcSession* session) noexcept { return Safely([&] { return Resume(Of(session)); }); }
int ApiFlush(KorvuCalcSession* session) noexcept { return Safely([&] { return Flush(Of(session)); }); }

void ApiRelease(KorvuCalcSession* session) noexcept
{
    VRK::Quotix::PipeSignalHold hold;
    try {
        Release(Of(session));
    } catch (...) {
    }
}

void ApiAbandon() noexcept
{
    {
        std::lock_guard<std::mutex> guard(g_waitLock);
        g_abandoned = true;
    }
    g_wake.notify_all();
}

const KorvuCalcApi kApi = {
    KORVU_CALC_API_VERSION, ApiCreate, ApiDestroy,  ApiAttach, ApiOpenWorkbook, ApiSelectSheet, ApiWriteText,
    ApiWriteNumber,         ApiClear,  ApiSuspend,  ApiResume, ApiFlush,        ApiRelease,     ApiAbandon,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const KorvuCalcApi* korvu_calc_module(int version)
{
    return version == KORVU_CALC_API_VERSION ? &kApi : nullptr;
}
