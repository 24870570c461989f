// Host functions: settings by caption, the server-adjusted clock, the calendar, host states,
// the password check, the text log and the host's own message query.
#include <chrono>
#include <cstring>
#include <ctime>
#include <string>
#include <type_traits>

#include "app/exports/export_support.h"
#include "app/exports/host_api_world.h"
#include "app/exports/host_calendar.h"
#include "app/settings/app_settings.h"
#include "base/app_globals.h"
#include "base/damaged_files.h"
#include "base/log/vrk_log.h"
#include "base/records/order_store.h"
#include "base/tags.h"
#include "base/text_util.h"
#include "net/access/login_reply.h"
#include "net/wire/server_data_maps.h"
#include "plugins/plugin_message.h"

using namespace VRK::KORV::Exports;

namespace {

// A null caption becomes an empty view, because building a view from a null pointer is undefined.
// The view borrows the caller's text, so it must not be kept beyond the call.
std::u16string_view CaptionOf(const char16_t* caption)
{
    return caption != nullptr ? std::u16string_view(caption) : std::u16string_view();
}

// The session's time synchronisation keeps the offset (the world's reach to it); a host
// table given its own (a host without a session) takes precedence.
std::int64_t ServerClockOffset()
{
    VRK::Plugins::CPluginHost* host = VRK::Plugins::ActivePluginHost();
    // An own offset of 0 counts as not set. An own offset of -30 is returned as it is, while 0
    // with a session offset of 120 gives 120.
    const std::int64_t own = host != nullptr ? host->ServerClockOffsetSeconds() : 0;
    if (own != 0)
        return own;
    const HostApiWorld* world = ActiveHostApiWorld();
    // Without a world or a session the offset is 0, which leaves the callers with the plain host
    // clock.
    return world != nullptr && world->Session != nullptr ? world->Session->ServerClockOffset() : 0;
}

std::string ExchangeText(const char16_t* exchange)
{
    return exchange != nullptr ? VRK::Util::Utf16ToUtf8(exchange) : std::string();
}

// The last tag 55010 of a message, cut to 48 bytes; empty when it has none.
std::string LastExchangeOf(VRK::Base::CTagValueReader& reader)
{
    // Walks the reader to its end, so no tags are left for a later reader of the same message.
    // Each readable exchange replaces the one before it; a tag whose string cannot be read leaves
    // the earlier value standing.
    std::string exchange;
    while (reader.NextTag()) {
        if (reader.GetTag() == VRK::Tag::Exchange) {
            std::string text;
            if (reader.GetStdString(text))
                exchange = text.substr(0, 48);
        }
    }
    return exchange;
}

// Serves both ways: OnMessage compares the request's code with it, and the answer carries the same
// code.
constexpr std::uint16_t kCodeExchangeUsers = 32032;

// 32032: the Client users permitted on the message's exchange, one tag 55001 each.
void AnswerExchangeUsers(VRK::Base::CTagValueReader& reader, KorvuByteSink* answer)
{
    const std::string exchange = LastExchangeOf(reader);
    const HostApiWorld* world = ActiveHostApiWorld();
    VRK::Base::CTagValueMessage message;
    // The code goes in before the world is looked at, so without a world or permission store the
    // caller still gets a finished answer, with the code and no users in it.
    message.Add(VRK::Tag::MessageCode, kCodeExchangeUsers);
    if (world != nullptr && world->Permissions != nullptr)
        world->Permissions->AppendUsersForExchange(exchange.c_str(), message);
    // The message has to be finished after the last user is added and before its bytes and size
    // are taken for the sink.
    message.Finish();
    // A sink that cannot take the answer drops it; the caller's bytes stay as they were.
    if (answer != nullptr && answer->append != nullptr)
        (void)answer->append(answer->context, message.GetData(), message.GetSize());
}

// The installed program's settings; null before the root installs them and after.
const VRK::KORV::AppSettings* Settings()
{
    // Looked up anew on each call, since the world can be removed between two calls. Take the
    // result once per export and test it for null before use.
    const HostApiWorld* world = ActiveHostApiWorld();
    return world != nullptr ? world->Settings : nullptr;
}

// The setting's answer, or the caller's default when no settings are installed.
template <typename R, typename Read>
R FromSettings(const char* exportName, R fallback, Read&& read) noexcept
{
    // The settings pointer is fetched once, so the null test and the read use the same object. The
    // function is noexcept: an exception that got out of it would end the process, which is why
    // the read runs inside Guarded.
    const VRK::KORV::AppSettings* settings = Settings();
    if (settings == nullptr)
        return fallback;
    return Guarded(exportName, fallback, [&] { return read(*settings); });
}

}  // namespace

// The caller's integer comes back unchanged, so 5 stays 5; the Bool export below reduces a
// non-zero byte to 1.
KORVU_HOST_EXPORT std::int32_t GetDefualtPropertyBOOL(const char16_t* caption, const std::int32_t* defaultValue)
{
    KORVU_EXPORT_CALLER();
    // No caption is known to it: the caller's value comes back.
    return defaultValue != nullptr ? *defaultValue : 0;
}

KORVU_HOST_EXPORT std::uint8_t GetDefualtPropertyBool(const char16_t* caption, const std::uint8_t* defaultValue)
{
    KORVU_EXPORT_CALLER();
    // The byte is reduced to a truth value first: a default of 2 becomes true and is returned as
    // 1, and a null pointer counts as false.
    const bool fallback = defaultValue != nullptr && *defaultValue != 0;
    // The fallback is cast back to a byte so that R is deduced as std::uint8_t, the type the
    // lambda returns as well.
    return FromSettings("GetDefualtPropertyBool", static_cast<std::uint8_t>(fallback), [&](const auto& settings) {
        // The three-argument call selects the overload that takes the settings, not this
        // two-argument export, so it does not call itself. The other typed getters below rely on
        // the same difference.
        return static_cast<std::uint8_t>(GetDefualtPropertyBool(settings, CaptionOf(caption), fallback) ? 1 : 0);
    });
}

KORVU_HOST_EXPORT std::int32_t GetDefualtPropertyColor(const char16_t* caption, const std::int32_t* defaultValue)
{
    KORVU_EXPORT_CALLER();
    const std::int32_t fallback = defaultValue != nullptr ? *defaultValue : 0;
    return FromSettings("GetDefualtPropertyColor", fallback, [&](const auto& settings) {
        // The caller's integer is cast to COLORREF for the lookup, and the answer is cast back
        // because the export's signature carries colours as std::int32_t.
        return static_cast<std::int32_t>(
            GetDefualtPropertyColor(settings, CaptionOf(caption), static_cast<VRK::KORV::COLORREF>(fallback)));
    });
}

KORVU_HOST_EXPORT KorvuLogFont GetDefualtPropertyFont(const char16_t* caption, const KorvuLogFont* defaultValue)
{
    KORVU_EXPORT_CALLER();
    // Equal sizes keep the two copies below within bounds. The check says nothing of the field
    // order, which both structures must also keep alike.
    static_assert(sizeof(KorvuLogFont) == sizeof(VRK::KORV::LOGFONTW));
    // Starts zeroed, so a null default with no settings installed yields a font with all fields
    // zero.
    KorvuLogFont result{};
    if (defaultValue != nullptr)
        result = *defaultValue;
    const VRK::KORV::AppSettings* settings = Settings();
    if (settings == nullptr)
        return result;
    // The result holds the caller's default until the last copy in this block, so a lookup that
    // does not get that far still returns the default rather than a half-written font.
    GuardedVoid("GetDefualtPropertyFont", [&] {
        VRK::KORV::LOGFONTW fallback;
        // The bytes are copied because the two font types are unrelated, and reading one through a
        // pointer to the other would be undefined.
        std::memcpy(static_cast<void*>(&fallback), &result, sizeof fallback);
        const VRK::KORV::LOGFONTW font = GetDefualtPropertyFont(*settings, CaptionOf(caption), fallback);
        std::memcpy(&result, &font, sizeof result);
    });
    return result;
}

KORVU_HOST_EXPORT std::int32_t GetDefualtPropertyInt(const char16_t* caption, const std::int32_t* defaultValue)
{
    KORVU_EXPORT_CALLER();
    // A null default counts as 0. With no settings installed, a default of 7 comes back as 7.
    const std::int32_t fallback = defaultValue != nullptr ? *defaultValue : 0;
    return FromSettings("GetDefualtPropertyInt", fallback, [&](const auto& settings) {
        return GetDefualtPropertyInt(settings, CaptionOf(caption), fallback);
    });
}

KORVU_HOST_EXPORT void GetDefualtPropertyCString(const char16_t* caption, const char16_t* defaultValue,
                                                 KorvuTextSink* result)
{
    KORVU_EXPORT_CALLER();
    // The default is copied into a string of our own, since constructing one from a null pointer
    // is undefined. That also makes R a std::u16string for FromSettings.
    const std::u16string fallback = defaultValue != nullptr ? std::u16string(defaultValue) : std::u16string();
    const std::u16string text = FromSettings("GetDefualtPropertyCString", fallback, [&](const auto& settings) {
        return GetDefualtPropertyCString(settings, CaptionOf(caption), fallback);
    });
    // The text leaves through the sink, not as a return value, so no host string object crosses to
    // the plug-in. The default is appended too when no settings are installed.
    AppendText(result, text);
}

KORVU_HOST_EXPORT double GetDefualtPropertyDouble(const char16_t* caption, const double* defaultValue)
{
    KORVU_EXPORT_CALLER();
    const double fallback = defaultValue != nullptr ? *defaultValue : 0.0;
    // The fallback is a double, so R is double and the setting's fraction survives the trip.
    return FromSettings("GetDefualtPropertyDouble", fallback, [&](const auto& settings) {
        return GetDefualtPropertyDouble(settings, CaptionOf(caption), fallback);
    });
}

KORVU_HOST_EXPORT void GetOrderLotQty(KorvuTextSink* result)
{
    KORVU_EXPORT_CALLER();
    // The label is "Qty" only when no settings are installed or the guard falls back. The stored
    // label is UTF-8 and is converted because the sink is fed UTF-16.
    const std::u16string text = FromSettings("GetOrderLotQty", std::u16string(u"Qty"), [](const auto& settings) {
        return VRK::Util::Utf8ToUtf16(settings.m_strQtyLot.Get());
    });
    AppendText(result, text);
}

KORVU_HOST_EXPORT std::uint8_t DefaultwatchShow()
{
    KORVU_EXPORT_CALLER();
    const VRK::KORV::AppSettings* settings = Settings();
    // The && binds before the ?:, so missing settings give 0 without the flag being touched. The
    // two exports below follow the same pattern.
    return settings != nullptr && settings->m_bDefaultwatchShow.load() ? 1 : 0;
}

KORVU_HOST_EXPORT std::uint8_t IsLocalTrade()
{
    KORVU_EXPORT_CALLER();
    const VRK::KORV::AppSettings* settings = Settings();
    return settings != nullptr && settings->m_bLocalTrade.load() ? 1 : 0;
}

KORVU_HOST_EXPORT std::uint8_t IsExpiryClose()
{
    KORVU_EXPORT_CALLER();
    const VRK::KORV::AppSettings* settings = Settings();
    return settings != nullptr && settings->m_bExpiryClose.load() ? 1 : 0;
}

KORVU_HOST_EXPORT void NetPositionExcelOpen()
{
    // Kept for plug-ins that call it; it has nothing to do.
}

KORVU_HOST_EXPORT std::int64_t VRKGetTime(std::int64_t* time)
{
    KORVU_EXPORT_CALLER();
    // Host seconds plus the offset: 1000 with an offset of 5 gives 1005. The same value is stored
    // and returned, so a caller may pass null and use the return value alone.
    const std::int64_t now = HostNow() + ServerClockOffset();
    if (time != nullptr)
        *time = now;
    return now;
}

KORVU_HOST_EXPORT void VRKGetLocalTime(KorvuSystemTime* time)
{
    KORVU_EXPORT_CALLER();
    if (time == nullptr)
        return;
    // Read once, because it decides both the seconds and the milliseconds further down; two
    // readings could disagree if the session adjusted its offset in between.
    const std::int64_t offset = ServerClockOffset();
    const std::time_t seconds = static_cast<std::time_t>(HostNow() + offset);
    // The re-entrant conversion fills this local structure, so calls from several plug-in threads
    // do not share a buffer. The result is in the machine's own time zone.
    std::tm local{};
    ::localtime_r(&seconds, &local);
    // The C structure counts years from 1900 and months from 0: tm_year 125 with tm_mon 0 becomes
    // year 2025, month 1. The weekday needs no shift, Sunday being 0.
    time->wYear = static_cast<std::uint16_t>(local.tm_year + 1900);
    time->wMonth = static_cast<std::uint16_t>(local.tm_mon + 1);
    time->wDayOfWeek = static_cast<std::uint16_t>(local.tm_wday);
    time->wDay = static_cast<std::uint16_t>(local.tm_mday);
    time->wHour = static_cast<std::uint16_t>(local.tm_hour);
    time->wMinute = static_cast<std::uint16_t>(local.tm_min);
    time->wSecond = static_cast<std::uint16_t>(local.tm_sec);
    // With an offset the time is a computed one, to the second.
    const auto sinceEpoch = std::chrono::system_clock::now().time_since_epoch();
    // With no offset the fraction is the remainder of the epoch milliseconds: 1700000000123 gives
    // 123.
    time->wMilliseconds = offset != 0
                              ? 0
                              : static_cast<std::uint16_t>(
                                    std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000);
}

KORVU_HOST_EXPORT std::int32_t IsWorkingDay(const char16_t* exchange, const std::int64_t* time)
{
    KORVU_EXPORT_CALLER();
    // A missing time answers 0, the same as a day that is not a working day, so callers cannot
    // tell the two apart.
    if (time == nullptr)
        return 0;
    return Guarded("IsWorkingDay", std::int32_t{0}, [&] {
        const HostApiWorld* world = ActiveHostApiWorld();
        // Without a world the calendar is passed as null and a null exchange as an empty string;
        // the decision stays with IsWorkingDayOn.
        return IsWorkingDayOn(world != nullptr ? world->Holidays : nullptr, ExchangeText(exchange), *time);
    });
}

KORVU_HOST_EXPORT std::int64_t GetPreviousWorkingDay(const char16_t* exchange, const std::int32_t* segment)
{
    KORVU_EXPORT_CALLER();
    // Taken once, so the fallback and the calendar search start from the same moment.
    const std::int64_t now = HostNow() + ServerClockOffset();
    // The fallback is worked out from the clock alone, without the holiday calendar. As an
    // argument it is computed on every call, before the guarded body runs.
    return Guarded("GetPreviousWorkingDay", PreviousLocalMidnight(LocalMidnight(now)), [&] {
        const HostApiWorld* world = ActiveHostApiWorld();
        // A null segment is passed as -1, so a caller's own -1 means the same as giving none.
        return PreviousWorkingDayOf(world != nullptr ? world->Holidays : nullptr, ExchangeText(exchange),
                                    segment != nullptr ? *segment : -1, now);
    });
}

KORVU_HOST_EXPORT std::uint8_t IsKORVULogin()
{
    KORVU_EXPORT_CALLER();
    // The world is taken into a local once, so that the null tests and the call work on the same
    // pointer even if the installed one changes meanwhile.
    const HostApiWorld* world = ActiveHostApiWorld();
    return Guarded("IsKORVULogin", std::uint8_t{0}, [&] {
        return static_cast<std::uint8_t>(world != nullptr && world->Session != nullptr && world->Session->LoggedIn() ? 1 : 0);
    });
}

KORVU_HOST_EXPORT std::uint8_t GetPreOpen()
{
    KORVU_EXPORT_CALLER();
    const HostApiWorld* world = ActiveHostApiWorld();
    return Guarded("GetPreOpen", std::uint8_t{0}, [&] {
        return static_cast<std::uint8_t>(world != nullptr && world->Session != nullptr && world->Session->PreOpen() ? 1 : 0);
    });
}

// The order sequence the login reply sets; the host's own numbering draws from it too.
// 0 when no session is installed.
KORVU_HOST_EXPORT std::int32_t GetOrderNo()
{
    KORVU_EXPORT_CALLER();
    const HostApiWorld* world = ActiveHostApiWorld();
    return world != nullptr && world->Session != nullptr ? world->Session->NextOrderNumber() : 0;
}

// The order is found by its number among the logged-in user's orders on the log-in's
// server; true only when its traded and pending quantities are first and second.
KORVU_HOST_EXPORT std::uint8_t ModifyOrderQtyCheck(const char* orderKey, const std::int32_t* orderNumber,
                                                   const std::int32_t* first, const std::int32_t* second)
{
    KORVU_EXPORT_CALLER();
    // All three numbers are required, and a missing one answers 0 just like an order that was not
    // found or does not match.
    if (orderNumber == nullptr || first == nullptr || second == nullptr)
        return 0;
    return Guarded("ModifyOrderQtyCheck", std::uint8_t{0}, [&] {
        HostApiWorld* world = ActiveHostApiWorld();
        if (world == nullptr || world->Orders == nullptr || world->Session == nullptr)
            return std::uint8_t{0};
        VRK::KORV::OrderEntry entry{};
        // The server, number and user must all fit. The entry is filled by the search and is read
        // only after it succeeds.
        if (!world->Orders->FindOrder(world->Session->SelectedServer(), *orderNumber, world->Session->LoginId(), entry))
            return std::uint8_t{0};
        (void)orderKey;
        // Both quantities must agree: an order with 30 traded and 70 pending passes for 30 and 70,
        // but not for 30 and 60.
        const bool same = entry.Record.TradedQuantity == *first && entry.Record.PendingQuantity == *second;
        return static_cast<std::uint8_t>(same ? 1 : 0);
    });
}

KORVU_HOST_EXPORT std::uint8_t PasswordVerification()
{
    KORVU_EXPORT_CALLER();
    // The confirmation dialog over the log-in password's salted hash, shown on the UI
    // thread; 1 only when the user typed that password and pressed OK.
    return Guarded("PasswordVerification", std::uint8_t{0}, [] {
        // A call from another thread can wait here until the dialog is answered or the host API is
        // closed, so a caller must not hold a lock that the UI thread needs.
        const HostApiWorld* world = ActiveHostApiWorld();
        return static_cast<std::uint8_t>(world != nullptr && world->Session != nullptr && world->Session->VerifyPassword() ? 1 : 0);
    });
}

KORVU_HOST_EXPORT void Log(const char* text)
{
    KORVU_EXPORT_CALLER();
    if (text == nullptr)
        return;
    GuardedVoid("Log", [&] { VRK::Util::CVRKLog::LogText(text, false); });
}

// A plug-in's damaged file joins the program's notice; the plug-in logged it already.
KORVU_HOST_EXPORT void KorvuReportDamagedFile(const char* file, const char* keptAs, const char* what)
{
    KORVU_EXPORT_CALLER();
    if (file == nullptr)
        return;
    GuardedVoid("KorvuReportDamagedFile", [&] {
        // Only the file name is required; the other two texts may be null and are then reported as
        // empty strings.
        VRK::Base::PassDamagedFileReport({file, keptAs != nullptr ? keptAs : "", what != nullptr ? what : ""});
    });
}

KORVU_HOST_EXPORT void OnMessage(KorvuMessage* message, KorvuByteSink* answer)
{
    KORVU_EXPORT_CALLER();
    GuardedVoid("OnMessage", [&] {
        VRK::Base::CTagValueReader reader;
        // When the message cannot be finished into the reader, the call ends with neither an
        // answer nor a log line.
        if (!VRK::Plugins::FinishPluginMessage(message, reader))
            return;
        if (reader.GetCode() == kCodeExchangeUsers) {
            // The reader is handed on with the message, and its tags are walked to the end there.
            AnswerExchangeUsers(reader, answer);
            return;
        }
        // Any other code is only logged, for instance "Missing MessageCode: 32033", and the sink
        // gets nothing. A newly served code needs its branch, with a return, ahead of this line.
        VRK::Util::CVRKLog::LogText(("Missing MessageCode: " + std::to_string(reader.GetCode())).c_str(), false);
    });
}

// Taking an address like this needs the name to mean one function in this scope. An overload made
// visible here by a declaration or a using-directive would make it ambiguous and stop the build.
static_assert(std::is_same_v<decltype(&GetDefualtPropertyBOOL), GetDefualtPropertyBOOLFn>);
static_assert(std::is_same_v<decltype(&GetDefualtPropertyBool), GetDefualtPropertyBoolFn>);
static_assert(std::is_same_v<decltype(&GetDefualtPropertyColor), GetDefualtPropertyColorFn>);
static_assert(std::is_same_v<decltype(&GetDefualtPropertyFont), GetDefualtPropertyFontFn>);
static_assert(std::is_same_v<decltype(&GetDefualtPropertyInt), GetDefualtPropertyIntFn>);
static_assert(std::is_same_v<decltype(&GetDefualtPropertyCString), GetDefualtPropertyCStringFn>);
static_assert(std::is_same_v<decltype(&GetDefualtPropertyDouble), GetDefualtPropertyDoubleFn>);
static_assert(std::is_same_v<decltype(&GetOrderLotQty), GetOrderLotQtyFn>);
static_assert(std::is_same_v<decltype(&DefaultwatchShow), DefaultwatchShowFn>);
static_assert(std::is_same_v<decltype(&IsLocalTrade), IsLocalTradeFn>);
static_assert(std::is_same_v<decltype(&IsExpiryClose), IsExpiryCloseFn>);
static_assert(std::is_same_v<decltype(&NetPositionExcelOpen), NetPositionExcelOpenFn>);
static_assert(std::is_same_v<decltype(&VRKGetTime), VRKGetTimeFn>);
static_assert(std::is_same_v<decltype(&VRKGetLocalTime), VRKGetLocalTimeFn>);
static_assert(std::is_same_v<decltype(&IsWorkingDay), IsWorkingDayFn>);
static_assert(std::is_same_v<decltype(&GetPreviousWorkingDay), GetPreviousWorkingDayFn>);
static_assert(std::is_same_v<decltype(&IsKORVULogin), IsKORVULoginFn>);
static_assert(std::is_same_v<decltype(&GetPreOpen), GetPreOpenFn>);
static_assert(std::is_same_v<decltype(&GetOrderNo), GetOrderNoFn>);
static_assert(std::is_same_v<decltype(&ModifyOrderQtyCheck), ModifyOrderQtyCheckFn>);
static_assert(std::is_same_v<decltype(&PasswordVerification), PasswordVerificationFn>);
static_assert(std::is_same_v<decltype(&Log), LogFn>);
static_assert(std::is_same_v<decltype(&OnMessage), OnMessageFn>);
static_assert(std::is_same_v<decltype(&KorvuReportDamagedFile), KorvuReportDamagedFileFn>);
