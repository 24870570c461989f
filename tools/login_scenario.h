#pragma once
// A full log-in on the loopback access server: the server greets, then answers every step
// of the client's download sequence from a small generated market (security masters,
// symbol information, closing prices, option volatility, underlyings, holidays and
// trades of a few exchange segments) and points the client at a broadcast server.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "base/records/trade_record.h"
#include "tools/access_server.h"
#include "tools/broker_desk.h"

namespace VRK::Loopback {

// A position the server sends whole, on master number Contract of the first segment (its
// security id): a server position (431) or a carried one of the end-of-day sequence (9108).
// Amounts are quantity x price (the market's multiplier is 1).
struct ScenarioPosition {
    int Contract = 1;
    std::int32_t RecordNo = 1;
    std::int32_t BuyQty = 0;
    std::int32_t SellQty = 0;
    double BuyPrice = 0;
    double SellPrice = 0;
    bool Deleted = false;
    bool ForeignScriptId = false;  // a 431 whose script id is not the master's
};

struct LoginMarketOptions {
    // Segment name -> number of master contracts.
    std::vector<std::pair<std::string, int>> Segments = {{"NSECM", 200}, {"NSEFO", 150}};
    std::string LoginId = "TRADER1";
    std::string ServerName = "LOOPBACK";
    std::string BroadcastAddress;  // "127.0.0.1:port" of the broadcast server
    std::uint8_t UserType = 3;
    std::int64_t ServerStartStamp = 1'000;
    std::int64_t MasterStamp = 1'700'000'000;
    int MasterBatch = 5'000;  // master records answered per request
    int SymbolInfoPerSegment = 20;
    int VolatilityPerSegment = 20;
    int ClosingPricesPerSegment = 20;
    int Underlyings = 10;
    int Holidays = 2;
    int Trades = 3;
    std::int64_t ClosingStamp = 1'700'000'500;  // the server's stamp of each closing-price day
    bool RefuseLogin = false;                   // the login reply refuses (5001 = 0, refusal code 7)
    // Non-empty: a log-in with this password is refused as RefuseLogin refuses, any other
    // accepted (the demo shows a refusal with it).
    std::string RefusePassword;
    // Non-empty: the pre-login reply asks this second-factor question (kind 1).
    std::string SecondFactorQuestion;
    // The one-time code the server sent for a forgotten password (pre-login with 55136);
    // the reset request 395 is accepted with it and refused with any other.
    std::string ResetCode = "246810";
    // Import error reports (506) answered to a Branch user's request 505 before its end
    // 507: numbered 1, 2, ... with status "Failed", naming the RMS import library.
    int ErrorReports = 0;
    // Plug-in files the server offers: listed in the answer to 9213 (name, version, MD5 of
    // the bytes) and sent (6003) when a 9225 asks for them by name.
    struct PluginFile {
        std::string Name;
        std::string Version;
        std::vector<std::uint8_t> Bytes;
        bool CorruptInTransit = false;  // the sent bytes differ from the listed check sum
    };
    std::vector<PluginFile> PluginFiles;
    // Sent after the trade download: the server's positions (431), then, when any carried
    // positions are listed, the end-of-day sequence (9114, their 9108s in order, 9116).
    std::vector<ScenarioPosition> ServerPositions;
    std::vector<ScenarioPosition> EodPositions;
    // The demo's index and its derivatives (tools/demo_market.h) after the generated
    // contracts of NSECM and NSEFO, their expiries worked out at IndexDerivativesClock
    // (Unix seconds; 0: when the scenario is made).
    bool IndexDerivatives = false;
    std::int64_t IndexDerivativesClock = 0;
    // The market's day: its trades fall on it and its carried positions on the day before,
    // as a trade book opened today expects them. The date of this clock (Unix seconds) in
    // the local time zone; 0: when the scenario is made.
    std::int64_t TradeDayClock = 0;
    // The equities carry their series in the expiry field, as a broker's masters do, so the
    // key cells list it after the symbol; the series is the master number, as the script
    // ids read. Off, a contract is found by its symbol alone.
    bool EquitySeries = false;
    // The generated stock futures ("FUTSTK") expire on the demo's monthly expiries
    // (tools/demo_market.h) as of IndexDerivativesClock, as a broker's futures do: master
    // numbers 1 to 50 on the current one, 51 to 100 on the next, and so on, so the futures
    // of one symbol differ by their expiry. Their masters and trades carry its date, their
    // masters its close. Off, they carry none.
    bool FutureExpiries = false;
};

// The demo's market: the index derivatives, equities with their series and stock futures
// with their expiry, all worked out at IndexDerivativesClock.
void UseDemoMarket(LoginMarketOptions& options);

// The demo's positions: a server position and two carried ones on quoted contracts.
void AddDemoPositions(LoginMarketOptions& options);

// The server's request that the terminal restart (6009), with the text it shows.
Packet MakeRestartRequest(const std::string& text);

// Thread: the access server's connection threads call OnSessionStart and OnPacket; the
// market is built at construction and only read afterwards; m_lock guards the options
// that tests change between log-ins.
class CLoginScenario : public IAccessScenario {
public:
    explicit CLoginScenario(LoginMarketOptions options);

    std::vector<Packet> OnSessionStart(int connection) override;
    std::vector<Packet> OnPacket(const ReceivedPacket& packet) override;
    // A log-out is answered and the line closed, as the broker's server does.
    bool CloseAfter(const ReceivedPacket& packet) override;
    // The security master's answers are parts of buffers kept whole, sent without a copy.
    std::vector<PacketSlice> OnPacketSlices(const ReceivedPacket& packet) override;

    // The request of that code is answered with 17 ("not implemented") naming it.
    void SetNotImplemented(std::uint16_t requestCode, bool on = true);
    void SetBroadcastAddress(const std::string& address);
    // The next answer to that request (symbol information 372, option volatility 60088 or
    // closing prices 60069) for the exchange carries only its first `records` records and
    // nothing after them, as when the line drops in the middle of a download.
    void CutNextAnswer(std::uint16_t requestCode, const std::string& exchange, int records);
    // The next request of that code is not answered: the line closes on it, as when the
    // broker's server goes away in the middle of the download sequence.
    void DropOnNext(std::uint16_t requestCode);
    // A live trade (9101) of the generated market, number n (beyond the downloaded ones).
    Packet MakeLiveTrade(int n) const;
    // A server position (431) and a carried position (9108) of the generated market.
    Packet MakeServerPosition(const ScenarioPosition& position) const;
    Packet MakeEodPosition(const ScenarioPosition& position) const;

    const LoginMarketOptions& Options() const { return m_options; }
    int MasterCount() const;
    // Message code of a received packet of any mode (mode-2 bodies deciphered).
    static std::uint16_t CodeOf(const ReceivedPacket& packet);
    // The new password of the last accepted reset (empty before one).
    std::string ResetPassword() const;
    // The broker information and notification preferences the server keeps.
    CBrokerDesk& BrokerDesk() { return m_desk; }

private:
    std::vector<Packet> Answer(std::uint16_t code, const Packet& bytes, int connection);
    void AddIndexDerivatives(const std::string& segment, std::vector<Packet>& masters) const;
    void AnswerMaster(std::uint16_t code, const Packet& bytes, std::vector<Packet>& out) const;
    std::vector<PacketSlice> MasterSlices(std::uint16_t code, const Packet& bytes) const;
    void AnswerSequenced(std::uint16_t code, const Packet& bytes, std::vector<Packet>& out);
    void AnswerClosingPrices(const Packet& bytes, std::vector<Packet>& out);
    void AnswerPluginList(std::vector<Packet>& out) const;
    void AnswerPluginUpdate(const Packet& bytes, std::vector<Packet>& out) const;
    // Trade n of the generated market, on the contract of security id 1 + n % 10.
    VRK::KORV::TradeRecord MakeTrade(int n) const;
    // The records to send of an answer to the request for the exchange: all of them, or
    // the cut's count (and the cut is used up). False when the answer ends there.
    bool TakeCut(std::uint16_t requestCode, const std::string& exchange, int& records);

    LoginMarketOptions m_options;
    // Midnight of the market's day as the exchange's times count (the local date's wall
    // clock, written as UTC seconds).
    std::int64_t m_tradeDay = 0;
    // The clock the stock futures' expiries are worked out at (0: they have none).
    std::int64_t m_futureClock = 0;
    // Encoded records by segment, in sequence order.
    std::map<std::string, std::vector<Packet>> m_masters;
    // The same records back to back, as the full download (7000) and as updates (8128),
    // with where each record starts (and the end).
    // A copy of a buffer in a memory file, for the server to send from; closed with it.
    struct BufferFile {
        BufferFile() = default;
        explicit BufferFile(const Packet& bytes);
        ~BufferFile();
        BufferFile(const BufferFile&) = delete;
        BufferFile& operator=(const BufferFile&) = delete;
        int fd = -1;  // -1: none could be made, the buffer is sent itself
    };
    struct MasterBuffers {
        std::shared_ptr<const Packet> Full;
        std::shared_ptr<const Packet> Updates;
        std::shared_ptr<const BufferFile> FullFile;
        std::shared_ptr<const BufferFile> UpdatesFile;
        std::vector<std::size_t> Starts;
    };
    std::map<std::string, MasterBuffers> m_masterBuffers;
    std::map<std::string, std::vector<Packet>> m_symbolInfo;
    std::map<std::string, std::vector<Packet>> m_volatility;
    std::vector<Packet> m_underlyings;

    mutable std::mutex m_lock;
    std::set<std::uint16_t> m_notImplemented;
    std::string m_broadcastAddress;
    std::string m_resetPassword;
    struct Cut {
        std::uint16_t requestCode;
        std::string exchange;
        int records;
    };
    std::vector<Cut> m_cuts;
    std::set<std::uint16_t> m_drops;
    std::map<int, std::string> m_loginIds;  // by connection, once its log-in was accepted
    CBrokerDesk m_desk;
};

}  // namespace VRK::Loopback
