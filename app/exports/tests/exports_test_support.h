#pragma once
// The host's exports as the tests call them (defined in the exports' object files), and
// a test world installed for one test's length.

#include <cstdint>
#include <string>

#include "app/exports/host_api_world.h"
#include "app/exports/password_route.h"
#include "net/broadcast/session_hub.h"

class QApplication;
#include "base/plugin_api/korvu_plugin_api.h"

extern "C" {
std::int32_t GetDefualtPropertyBOOL(const char16_t* caption, const std::int32_t* defaultValue);
std::uint8_t IsLocalTrade();
std::uint8_t GetDefualtPropertyBool(const char16_t* caption, const std::uint8_t* defaultValue);
std::int32_t GetDefualtPropertyInt(const char16_t* caption, const std::int32_t* defaultValue);
std::int32_t GetDefualtPropertyColor(const char16_t* caption, const std::int32_t* defaultValue);
double GetDefualtPropertyDouble(const char16_t* caption, const double* defaultValue);
void GetDefualtPropertyCString(const char16_t* caption, const char16_t* defaultValue, KorvuTextSink* result);
std::int64_t VRKGetTime(std::int64_t* time);
void VRKGetLocalTime(KorvuSystemTime* time);
std::int32_t IsWorkingDay(const char16_t* exchange, const std::int64_t* time);
std::int64_t GetPreviousWorkingDay(const char16_t* exchange, const std::int32_t* segment);
std::int32_t GetOrderNo();
std::uint8_t ModifyOrderQtyCheck(const char* orderKey, const std::int32_t* orderNumber, const std::int32_t* first,
                                 const std::int32_t* second);
std::uint8_t IsKORVULogin();
std::uint8_t PasswordVerification();
void OnMessage(KorvuMessage* message, KorvuByteSink* answer);
std::uint8_t GetWatch(const KorvuContractKey* key, KorvuBroadCastRecord* out);
void ApplicationFocus(KorvuWindow window, std::uint8_t remove);
KorvuWindow GetPrevFocus(KorvuWindow window);
std::uint8_t GetDepth(const KorvuContractKey* key, KorvuBroadCastRecord* out);
std::int32_t OptVolatilityRequest(KorvuMasterRequest* request, KorvuTextSink* list);
std::uint8_t GetPreOpen();
std::int32_t GetMasterRequest(KorvuMasterRequest* request, KorvuTextSink* list, const std::int32_t* limit);
double GetExchangeInterestRate(const char* exchange, const char* instrumentType, double* rate);
void GetDTEData(const KorvuMasterRecord* record, KorvuDTEEntry* entry);
void GetUsermaster(KorvuRecordSink* list);
}

namespace VRK::KORV::Exports::Testing {

// The tests' one application (offscreen unless a display is given).
QApplication& TestApp();

// The world's session part as a test sets it: fixed answers, the order numbers of a hub
// and the password route when given (none: 0 and "not verified").
struct FakeHostSession final : IHostApiSession {
    std::string loginId;
    std::string server;
    bool loggedIn = false;
    bool preOpen = false;
    std::int64_t clockOffset = 0;
    VRK::Net::SessionHub* net = nullptr;
    CPasswordVerificationRoute* password = nullptr;

    std::string LoginId() override { return loginId; }
    std::string SelectedServer() override { return server; }
    bool LoggedIn() override { return loggedIn; }
    std::int32_t NextOrderNumber() override { return net != nullptr ? net->Login().NextOrderNumber() : 0; }
    bool PreOpen() override { return preOpen; }
    bool VerifyPassword() override { return password != nullptr && password->Verify(); }
    std::int64_t ServerClockOffset() override { return clockOffset; }
};

// Installs a world for the scope and removes it after.
struct ScopedWorld {
    HostApiWorld World;
    ScopedWorld() { SetActiveHostApiWorld(&World); }
    ~ScopedWorld() { SetActiveHostApiWorld(nullptr); }
};

// Runs the scope in another time zone.
class ScopedZone {
public:
    explicit ScopedZone(const char* zone);
    ~ScopedZone();

private:
    std::string m_saved;
    bool m_had = false;
};

// Local time of a calendar date and clock time in the current zone.
std::int64_t LocalTime(int year, int month, int day, int hour = 0, int minute = 0);

inline void AppendTextTo(void* context, const char16_t* text, std::uint32_t length)
{
    static_cast<std::u16string*>(context)->append(text, length).push_back(u'|');
}

}  // namespace VRK::KORV::Exports::Testing
