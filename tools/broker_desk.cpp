/*
 * Keeps the desk's records in ordered maps and turns packets into changes to them and back again.
 * Answer picks the work by message code under the desk's one lock: a save is read tag by tag
 * through ForEachField into the maps, and a request is answered with messages filled from the maps
 * and copied out as packets. A packet holding just a message code closes a list of rows. A user's
 * preference rows come into being when that user first asks for them, so the request has to come
 * before a save.
 */
#include "tools/broker_desk.h"

#include "base/tags.h"
#include "base/wire/tag_value.h"
#include "net/wire/message_codes.h"

namespace VRK::Loopback {

using VRK::Base::CTagValueMessage;
using VRK::Base::CTagValueReader;
namespace Codes = VRK::Net;

namespace {

// Compared exactly, case included, with the session's login id and not with anything the packet
// says.
constexpr const char* kAdministrator = "ADMIN";
constexpr std::uint16_t kPreferencesReply = Codes::MSG_USER_PREFERENCES_RESPONSE;

// The record's fields in the order the broker's server sends them; the limited ones go
// without their closing zero.
struct BrokerTag {
    std::uint16_t tag;
    std::size_t limit;  // 0: a free text
};
// Serves both directions: Serve sends these tags in this order, and TakeBroker stores no tag that
// is missing here. The limits apply to sending alone; the stored text stays whole.
constexpr BrokerTag kBrokerTags[] = {
    {Tag::BrokerName, 0},   {Tag::FirmName, 0}, {Tag::AddressLine1, 256}, {Tag::AddressLine2, 256},
    {Tag::PreLoginText, 64}, {Tag::Telephone, 16}, {Tag::CdslDpID, 0},    {Tag::NsdlDpID, 0},
    {Tag::WebsiteLink, 0},  {Tag::BankDetailsLink, 0},
};

// The packet owns a copy of the bytes, so the caller can reset the same message and build the next
// packet in it.
Packet Bytes(CTagValueMessage& message)
{
    message.Finish();
    return Packet(message.GetData(), message.GetData() + message.GetSize());
}

Packet CodeOnly(std::uint16_t code)
{
    CTagValueMessage message;
    message.Add(Tag::MessageCode, code);
    return Bytes(message);
}

// Calls `field` for every tag of the packet with the reader on its value.
template <typename Fn>
void ForEachField(const Packet& bytes, Fn field)
{
    // When the frame can't be read, `field` is never called and the caller goes on with its
    // starting values. The Take methods therefore have to treat an empty segment, name or user as
    // nothing to save.
    CTagValueReader reader(bytes.data(), bytes.size());
    if (!reader.Frame())
        return;
    // Callbacks leave the values of tags they don't know unread, so the loop relies on NextTag to
    // step over them.
    while (reader.NextTag())
        if (reader.GetTag() != Tag::MessageCode)
            field(reader.GetTag(), reader);
}

std::string Text(CTagValueReader& reader)
{
    std::string text;
    reader.GetStdString(text);
    return text;
}

}  // namespace

CBrokerDesk::CBrokerDesk(std::vector<std::string> segments) : m_segmentNames(std::move(segments))
{
    m_broker = {
        {Tag::BrokerName, "Loopback Securities"},
        {Tag::FirmName, "Loopback Securities Pvt Ltd"},
        {Tag::AddressLine1, "4th Floor, Trade Tower, Nariman Point"},
        {Tag::AddressLine2, "Mumbai 400021"},
        {Tag::PreLoginText, "support@loopback.example"},
        {Tag::Telephone, "022-40001234"},
        {Tag::CdslDpID, "12081600"},
        {Tag::NsdlDpID, "IN300126"},
        {Tag::WebsiteLink, "https://www.loopback.example"},
        {Tag::BankDetailsLink, "https://www.loopback.example/bank"},
    };
    // Numbers follow the order of the given list: the first segment gets "LB-901" and
    // "INZ000100001". The loop reads the member because the parameter has been moved from.
    int n = 1;
    for (const std::string& segment : m_segmentNames) {
        m_segments[segment] = {"LB-" + std::to_string(900 + n), "INZ000" + std::to_string(100'000 + n)};
        ++n;
    }
    m_links = {{"Margin Calculator", "https://www.loopback.example/margin"},
               {"Research", "https://www.loopback.example/research"}};
}

// Has to stay in step with the switch in Answer. MSG_BROKER_INFO_RESPONSE is claimed here too,
// although Answer gives it an empty result through its default case.
bool CBrokerDesk::Handles(std::uint16_t code)
{
    switch (code) {
    case Codes::MSG_BROKER_INFO_REQUEST:
    case Codes::MSG_BROKER_INFO:
    case Codes::MSG_BROKER_SEGMENTS:
    case Codes::MSG_BROKER_LINKS:
    case Codes::MSG_BROKER_INFO_RESPONSE:
    case Codes::MSG_USER_PREFERENCES_REQUEST:
    case Codes::MSG_NOTIFICATION_PREFERENCE:
        return true;
    default:
        return false;
    }
}

// The lock is taken here, in the cases, and the private helpers run with it held. They must not
// call the public getters, which lock the same non-recursive mutex. An empty result means there is
// nothing to send back.
std::vector<Packet> CBrokerDesk::Answer(std::uint16_t code, const Packet& bytes, const std::string& loginId)
{
    const bool admin = loginId == kAdministrator;
    switch (code) {
    case Codes::MSG_BROKER_INFO_REQUEST: {
        std::lock_guard guard(m_lock);
        return Serve();
    }
    case Codes::MSG_BROKER_INFO:
    case Codes::MSG_BROKER_SEGMENTS:
    case Codes::MSG_BROKER_LINKS: {
        std::lock_guard guard(m_lock);
        // The broker's own data: only the administrator changes it, whatever the terminal shows.
        if (!admin) {
            // The refusal shows in this counter alone; the session gets no packet about it.
            ++m_refused;
            return {};
        }
        if (code == Codes::MSG_BROKER_INFO)
            TakeBroker(bytes);
        else if (code == Codes::MSG_BROKER_SEGMENTS)
            TakeSegment(bytes);
        else
            TakeLink(bytes);
        return {};
    }
    case Codes::MSG_USER_PREFERENCES_REQUEST: {
        std::lock_guard guard(m_lock);
        return Preferences(loginId);
    }
    case Codes::MSG_NOTIFICATION_PREFERENCE: {
        std::lock_guard guard(m_lock);
        if (!TakePreference(bytes, loginId))
            ++m_refused;
        return {};
    }
    default:
        // The client's 400 ends its changes; nothing to answer.
        return {};
    }
}

// Call with m_lock held. Segments and links go out sorted by name, as the maps keep them, not in
// the order they were added. With both maps empty the answer is still the broker record and the
// closing code.
std::vector<Packet> CBrokerDesk::Serve() const
{
    std::vector<Packet> out;
    CTagValueMessage message;
    message.Add(Tag::MessageCode, Codes::MSG_BROKER_INFO);
    for (const BrokerTag& field : kBrokerTags) {
        const auto found = m_broker.find(field.tag);
        // A field without a stored value is sent as an empty text, so the record carries the same
        // tags whatever has been saved.
        const std::string text = found != m_broker.end() ? found->second : std::string();
        if (field.limit == 0)
            message.AddStdString(field.tag, text);
        else
            message.AddString(field.tag, std::string_view(text).substr(0, field.limit));
    }
    out.push_back(Bytes(message));
    for (const auto& [segment, values] : m_segments) {
        message.ResetBody();
        message.Add(Tag::MessageCode, Codes::MSG_BROKER_SEGMENTS);
        // TakeSegment reads these same tags back, so a change to the row's layout has to be made
        // in both methods.
        message.AddStdString(Tag::Exchange, segment);
        message.AddStdString(Tag::MemberID, values.first);
        message.AddStdString(Tag::Field55379, values.second);
        out.push_back(Bytes(message));
    }
    for (const auto& [name, site] : m_links) {
        message.ResetBody();
        message.Add(Tag::MessageCode, Codes::MSG_BROKER_LINKS);
        message.AddStdString(Tag::ShortcutName, name);
        message.AddStdString(Tag::Field55351, site);
        out.push_back(Bytes(message));
    }
    out.push_back(CodeOnly(Codes::MSG_BROKER_INFO_RESPONSE));
    return out;
}

// A partial update: tags absent from the packet keep their stored text, while a tag sent with an
// empty text clears it.
void CBrokerDesk::TakeBroker(const Packet& bytes)
{
    ForEachField(bytes, [this](std::uint16_t tag, CTagValueReader& reader) {
        for (const BrokerTag& field : kBrokerTags)
            if (field.tag == tag)
                m_broker[tag] = Text(reader);
    });
}

// Replaces the row as a whole: a save without a member code stores an empty one. A new name adds a
// row and a deletion removes one, but m_segmentNames stays as it is, so the preference rows don't
// change.
void CBrokerDesk::TakeSegment(const Packet& bytes)
{
    // Stays zero when the tag is absent, which makes the packet a save.
    std::uint8_t deleted = 0;
    std::string segment, member, registration;
    ForEachField(bytes, [&](std::uint16_t tag, CTagValueReader& reader) {
        if (tag == Tag::Deleted)
            reader.Get(deleted);
        else if (tag == Tag::Exchange)
            segment = Text(reader);
        else if (tag == Tag::MemberID)
            member = Text(reader);
        else if (tag == Tag::Field55379)
            registration = Text(reader);
    });
    // Without a key there is no row to change; an unreadable packet ends here as well.
    if (segment.empty())
        return;
    if (deleted != 0)
        m_segments.erase(segment);
    else
        m_segments[segment] = {member, registration};
}

// The name is the key, so saving a link under a new name adds a second one, and the old one stays
// until a packet deletes it.
void CBrokerDesk::TakeLink(const Packet& bytes)
{
    std::uint8_t deleted = 0;
    std::string name, site;
    ForEachField(bytes, [&](std::uint16_t tag, CTagValueReader& reader) {
        if (tag == Tag::Deleted)
            reader.Get(deleted);
        else if (tag == Tag::ShortcutName)
            name = Text(reader);
        else if (tag == Tag::Field55351)
            site = Text(reader);
    });
    if (name.empty())
        return;
    if (deleted != 0)
        m_links.erase(name);
    else
        m_links[name] = site;
}

// Not const, since the first request creates the user's rows. Call with m_lock held.
std::vector<Packet> CBrokerDesk::Preferences(const std::string& loginId)
{
    std::vector<Packet> out;
    CTagValueMessage message;
    int number = 1;
    for (const std::string& segment : m_segmentNames) {
        // try_emplace leaves an existing row alone, so saved choices survive and the defaults
        // below go into new rows alone.
        auto [at, made] = m_preferences.try_emplace({loginId, segment});
        if (made) {
            // A new user starts with SMS for trades and the end-of-day mails for completed orders.
            at->second.Number = number;
            at->second.Traded = 1;
            at->second.Completed = 16;
        }
        // Counts the segment whether or not its row is new, so a default number is the segment's
        // place in the list, from 1. A saved row is sent with the number it was saved with.
        ++number;
        const Masks& masks = at->second;
        message.ResetBody();
        message.Add(Tag::MessageCode, Codes::MSG_NOTIFICATION_PREFERENCE);
        message.Add(Tag::RecordNumber, masks.Number);
        message.AddStdString(Tag::Exchange, segment);
        // A save has to carry this id back, as TakePreference compares it with the session's
        // login.
        message.AddStdString(Tag::UserID, loginId);
        message.Add(Tag::TradedMask, masks.Traded);
        message.Add(Tag::CancelledMask, masks.Cancelled);
        message.Add(Tag::RejectedMask, masks.Rejected);
        message.Add(Tag::CompletedMask, masks.Completed);
        out.push_back(Bytes(message));
    }
    out.push_back(CodeOnly(kPreferencesReply));
    return out;
}

bool CBrokerDesk::TakePreference(const Packet& bytes, const std::string& loginId)
{
    // Starts at zero, not at the stored row, so a mask missing from the packet is saved as 0.
    Masks masks;
    std::string exchange, user;
    ForEachField(bytes, [&](std::uint16_t tag, CTagValueReader& reader) {
        switch (tag) {
        case Tag::RecordNumber:
            reader.Get(masks.Number);
            break;
        case Tag::Exchange:
            exchange = Text(reader);
            break;
        case Tag::UserID:
            user = Text(reader);
            break;
        case Tag::TradedMask:
            reader.Get(masks.Traded);
            break;
        case Tag::CancelledMask:
            reader.Get(masks.Cancelled);
            break;
        case Tag::RejectedMask:
            reader.Get(masks.Rejected);
            break;
        case Tag::CompletedMask:
            reader.Get(masks.Completed);
            break;
        default:
            break;
        }
    });
    // A user's choices are the user's own: never another user's, never an unknown segment.
    if (user != loginId || loginId.empty() || m_preferences.count({loginId, exchange}) == 0)
        return false;
    // The row is known to exist here, because the count check above passed. A user who saves
    // before ever asking for preferences has no rows yet and is refused.
    m_preferences[{loginId, exchange}] = masks;
    return true;
}

// An unknown tag and a field stored empty both give an empty text.
std::string CBrokerDesk::BrokerField(std::uint16_t tag) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_broker.find(tag);
    return found != m_broker.end() ? found->second : std::string();
}

// Returns a copy made under the lock, so the caller can walk it while connections go on changing
// the desk.
std::map<std::string, std::pair<std::string, std::string>> CBrokerDesk::Segments() const
{
    std::lock_guard guard(m_lock);
    return m_segments;
}

std::map<std::string, std::string> CBrokerDesk::Links() const
{
    std::lock_guard guard(m_lock);
    return m_links;
}

// An empty map means the user has no such row; a row with nothing chosen gives four zeros instead.
// The record number is left out.
std::map<std::string, std::int32_t> CBrokerDesk::Preference(const std::string& loginId,
                                                            const std::string& exchange) const
{
    std::lock_guard guard(m_lock);
    const auto found = m_preferences.find({loginId, exchange});
    if (found == m_preferences.end())
        return {};
    const Masks& m = found->second;
    return {{"Traded", m.Traded}, {"Cancelled", m.Cancelled}, {"Rejected", m.Rejected}, {"Completed", m.Completed}};
}

// Adds up both kinds: broker changes from other logins and preference saves that TakePreference
// turned down.
int CBrokerDesk::Refused() const
{
    std::lock_guard guard(m_lock);
    return m_refused;
}

}  // namespace VRK::Loopback
