// Browsing the chain index: lists of one level's values and resolving a contract from
// a path, with the request kinds the plug-in export serves.

#include "base/master/master_query.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <mutex>

#include "base/master/master_chain_index.h"
#include "base/master/master_index.h"
#include "base/number_util.h"

namespace VRK::KORV {

// Always writes two decimals, so 1250 becomes "1250.00". Strikes that differ only beyond the
// second decimal share one text: 82.5 and 82.5025 both give "82.50", and a strike list then shows
// that text once.
std::string StrikeText(double strike)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.2lf", strike);
    return text;
}

namespace {

using ChildEntry = ChainChild;

bool Contains(std::string_view text, std::string_view filter)
{
    return filter.empty() || text.find(filter) != std::string_view::npos;
}

// substr stops at the end of a shorter text, so a text shorter than the prefix compares unequal
// instead of reading past its end. An empty prefix matches everything, which is how an unset
// filter lets all values through.
bool StartsWith(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// Level 3 lists preferred expiries first: flagged by PreferredFlag, and when the contract
// has a group key, only the group's own flag (UnderlyingPreferredFlag) counts.
bool LeadsExpiryList(const MasterRecord& record)
{
    return record.PreferredFlag && (record.UnderlyingName[0] == 0 || record.UnderlyingPreferredFlag);
}

// Decides which child a path walk falls back on. It differs from LeadsExpiryList for a record with
// an UnderlyingName: here UnderlyingPreferredFlag alone decides, while the list order also asks
// for PreferredFlag. With PreferredFlag 0 and UnderlyingPreferredFlag 1 the child is chosen here
// but does not move to the front of the list.
bool IsPreferredChild(const MasterRecord& record)
{
    return record.UnderlyingName[0] != 0 ? record.UnderlyingPreferredFlag != 0 : record.PreferredFlag != 0;
}

}  // namespace

// Finds the child that a path component names, or null. The result points at the entry inside the
// node's map, so it is usable only while the chain stays unchanged; the query methods call this
// under the read lock.
const ChildEntry* SelectChild(const ChainNode& node, int level, std::string_view text)
{
    // Instrument type and expiry components are compared with the text of the representative
    // record rather than with the map key, so this is a scan. If several children carry the same
    // text, the first in key order wins.
    if (level == kLevelInstrumentType || level == kLevelExpiry) {
        for (const auto& child : node.Children) {
            const MasterRecord& rep = *child.second.Representative;
            std::string_view value =
                level == kLevelInstrumentType ? FieldText(rep.SecurityType) : FieldText(rep.ExpiryDate);
            if (value == text) {
                return &child;
            }
        }
        return nullptr;
    }
    // The remaining levels are looked up by exact key, with no prefix or case-insensitive match.
    auto it = node.Children.find(std::string(text));
    return it == node.Children.end() ? nullptr : &*it;
}

// Returns the first preferred child in key order, or simply the first child when none is flagged.
// Null means the node has no children, so a caller that has ruled that out may dereference the
// result.
const ChildEntry* PreferredChild(const ChainNode& node)
{
    if (node.Children.empty()) {
        return nullptr;
    }
    for (const auto& child : node.Children) {
        if (IsPreferredChild(*child.second.Representative)) {
            return &child;
        }
    }
    return &*node.Children.begin();
}

// Takes the read lock once for the whole recursion; QueryListAt relies on it and does not lock.
// The caller owns the seen set, so values already in it are left out of this list too.
void MasterIndexes::QueryList(const MasterPath& path, int level, std::string_view filter, MasterTextList& list,
                              MasterSeenSet& seen, std::size_t limit) const
{
    auto lock = ReadLock();
    QueryListAt(m_Chain, path, level, filter, list, seen, limit);
}

// Walks the path one level per call: a named component follows one child, an empty one follows all
// of them. The length of the path picks the level that is listed, so a path of three components
// lists level 2. Results are appended to what the list already holds, and the limit counts those
// earlier entries.
void MasterIndexes::QueryListAt(const ChainNode& node, const MasterPath& path, int level, std::string_view filter,
                                MasterTextList& list, MasterSeenSet& seen, std::size_t limit) const
{
    if (level >= kMasterLevels || static_cast<std::size_t>(level) >= path.size() || list.size() >= limit) {
        return;
    }
    const std::string& component = path[level];
    bool more = static_cast<std::size_t>(level) + 1 < path.size();

    // A named component only narrows the walk. When it is the last one there is nothing left to
    // list, so listing a level needs an empty final component.
    if (!component.empty()) {
        const ChildEntry* child = SelectChild(node, level, component);
        if (child && more) {
            QueryListAt(child->second, path, level + 1, filter, list, seen, limit);
        }
        return;
    }
    // An empty component before the last acts as a wildcard. Branches can yield the same text,
    // which the shared seen set reduces to one entry, and the check after each branch ends the
    // walk once the list is full.
    if (more) {
        for (const auto& [key, child] : node.Children) {
            QueryListAt(child, path, level + 1, filter, list, seen, limit);
            if (list.size() >= limit) {
                return;
            }
        }
        return;
    }
    for (const auto& [key, child] : node.Children) {
        if (list.size() >= limit) {
            return;
        }
        const MasterRecord& rep = *child.Representative;
        std::string text;
        bool passes = false;
        // Picks the shown text and the filter rule for the level. Symbols and strikes must start
        // with the filter, the others need only contain it. For strikes the two-decimal text is
        // tested, so "12" accepts "1250.00" but not "312.50".
        switch (level) {
        case kLevelInstrumentType:
            text = FieldText(rep.SecurityType);
            passes = Contains(text, filter);
            break;
        case kLevelSymbol:
            text = key;
            passes = StartsWith(text, filter);
            break;
        case kLevelExpiry:
            text = FieldText(rep.ExpiryDate);
            passes = Contains(text, filter);
            break;
        case kLevelStrike:
            text = StrikeText(rep.StrikePrice);
            passes = StartsWith(text, filter);
            break;
        default:
            text = key;
            passes = Contains(text, filter);
            break;
        }
        // The filter is tested first so that a rejected text never enters the seen set. The insert
        // stores its own copy, which is why the text can still be moved into the list below.
        if (!passes || !seen.insert(text).second) {
            continue;
        }
        // Each preferred expiry goes to the very front, so several of them end up in reverse order
        // of the visit. Visiting A, then preferred B, then preferred C gives [A], [B, A], [C, B,
        // A].
        if (level == kLevelExpiry && LeadsExpiryList(rep)) {
            list.insert(list.begin(), std::move(text));
        } else {
            list.push_back(std::move(text));
        }
    }
}

// Resolves a path to one contract under the read lock. The targetLevel names the level at which
// the walk moves to a neighbour; direction 0 means the next one and any other value the previous
// one.
const MasterRecord* MasterIndexes::QueryTree(const MasterPath& path, int level, int targetLevel, int direction) const
{
    auto lock = ReadLock();
    return QueryTreeAt(m_Chain, path, level, targetLevel, direction);
}

// Descends one level per call and, unlike the list walk, replaces a component it cannot find with
// a substitute child. Null comes back only when the path has no component for the level, the level
// is past the last one, or a node on the way has no children.
const MasterRecord* MasterIndexes::QueryTreeAt(const ChainNode& node, const MasterPath& path, int level,
                                               int targetLevel, int direction) const
{
    if (level >= kMasterLevels || static_cast<std::size_t>(level) >= path.size() || node.Children.empty()) {
        return nullptr;
    }
    const std::string& component = path[level];
    bool more = static_cast<std::size_t>(level) + 1 < path.size();
    const ChildEntry* selected = nullptr;

    // An unset component in the middle of the path goes to the preferred child, but an unset last
    // component takes the first child regardless of flags.
    if (component.empty()) {
        if (!more) {
            return node.Children.begin()->second.Representative;
        }
        selected = PreferredChild(node);
    } else {
        selected = SelectChild(node, level, component);
        // Stepping needs a component that was found and a further component after it, so the last
        // component of a path is never stepped. At either end the position stays put: among A, B,
        // C, direction 0 takes B to C and leaves C at C, while direction 1 takes B to A and leaves
        // A at A. Lower levels are then resolved under the neighbour.
        if (selected && more && level == targetLevel) {
            // SelectChild returns a pointer to the entry, and moving to a neighbour needs an
            // iterator, so the entry is looked up again by its key.
            auto it = node.Children.find(selected->first);
            if (direction == 0) {
                if (std::next(it) != node.Children.end()) {
                    ++it;
                }
            } else if (it != node.Children.begin()) {
                --it;
            }
            selected = &*it;
        }
        // Substitutes for a component with no match, which also covers a neighbour that lacks the
        // expiry or strike named further down the path. Since the node has children, every branch
        // ends with a non-null selection, and the code below depends on that.
        if (!selected) {
            if (level == kLevelExpiry) {
                selected = PreferredChild(node);
            } else if (level == kLevelInstrumentType) {
                selected = &*node.Children.begin();
            } else {
                for (const auto& child : node.Children) {
                    // Before the last level, a sibling fits if it has the next path component as a
                    // child key, which keeps the rest of the path resolvable. At the last level
                    // the component is compared with the two-decimal strike text, so "1250.00"
                    // finds a strike of 1250 even if its key is written differently.
                    bool fits = more ? child.second.Children.count(path[level + 1]) != 0
                                     : StrikeText(child.second.Representative->StrikePrice) == component;
                    if (fits) {
                        selected = &child;
                        break;
                    }
                }
                if (!selected) {
                    selected = &*node.Children.begin();
                }
            }
        }
    }
    if (more) {
        return QueryTreeAt(selected->second, path, level + 1, targetLevel, direction);
    }
    return selected->second.Representative;
}

}  // namespace VRK::KORV

// ---------------------------------------------------------------------------------------
// Request kinds of the plug-in export.

namespace VRK::KORV {

namespace {

constexpr const char* kIndexType = "INDEX";
constexpr const char* kSpreadType = "SPREAD";
constexpr int32_t kOptionGroup = 2001;
// Lies below every level the walk visits, so the comparison with targetLevel never succeeds and
// the path is resolved without a step.
constexpr int kNoStepping = -1;

// Returns false when there is no list or it is full, and most callers use that as the signal to
// stop looping. With a limit of 3, the fourth call adds nothing and returns false.
bool Append(MasterTextList* list, std::size_t limit, std::string text)
{
    if (!list || list->size() >= limit) {
        return false;
    }
    list->push_back(std::move(text));
    return true;
}

// Accepts a null node and passes null on, so lookups can be nested and a miss at any level yields
// null at the end. The match is on the exact key, with none of the substitutes used by
// QueryTreeAt.
const ChainNode* Child(const ChainNode* node, const std::string& key)
{
    if (!node) {
        return nullptr;
    }
    auto it = node->Children.find(key);
    return it == node->Children.end() ? nullptr : &it->second;
}

// Expiry nodes under (S0, S1, S2) whose ExpiryDate equals S3, in index order.
std::vector<const ChainNode*> MatchingExpiries(const ChainNode& chain, const MasterRequest& r)
{
    std::vector<const ChainNode*> expiries;
    const ChainNode* symbol = Child(Child(Child(&chain, r.S[kReqSegment]), r.S[kReqType]), r.S[kReqSymbol]);
    if (symbol) {
        for (const auto& [key, expiry] : symbol->Children) {
            if (FieldText(expiry.Representative->ExpiryDate) == r.S[kReqExpiry]) {
                expiries.push_back(&expiry);
            }
        }
    }
    return expiries;
}

// The same price at the contract's decimals.
bool SamePrice(double a, double b, int decimals)
{
    double scale = std::pow(10.0, std::min(decimals, 9));
    return std::llround(a * scale) == std::llround(b * scale);
}

// The last strike under the matching expiries and option type S4 whose price fits.
const MasterRecord* FindStrike(const ChainNode& chain, const MasterRequest& r, bool roundToTick)
{
    const MasterRecord* found = nullptr;
    double wanted = std::strtod(r.S[kReqStrike].c_str(), nullptr);
    for (const ChainNode* expiry : MatchingExpiries(chain, r)) {
        const ChainNode* option = Child(expiry, r.S[kReqOptionType]);
        if (!option) {
            continue;
        }
        for (const auto& [key, strike] : option->Children) {
            const MasterRecord& rec = *strike.Representative;
            // The wanted price is rounded anew for each record because tick size and decimals
            // belong to the record. Without rounding, the two doubles must be exactly equal.
            bool fits = roundToTick ? SamePrice(rec.StrikePrice,
                                                VRK::Util::RoundToTick(rec.PriceDecimals, wanted, rec.TickSize, true),
                                                rec.PriceDecimals)
                                    : rec.StrikePrice == wanted;
            if (fits) {
                found = &rec;
            }
        }
    }
    return found;
}

// The last index is included, so last = 2 gives three components. Upper-casing works on copies and
// leaves the request's own texts as they were.
MasterPath PathOf(const MasterRequest& r, int last, bool upper)
{
    MasterPath path;
    for (int i = 0; i <= last; ++i) {
        path.push_back(upper ? UpperAscii(r.S[i]) : r.S[i]);
    }
    return path;
}

// Must be started with depth 0 at the chain root. Each level adds one, so a node at depth
// kMasterLevels lies below the final level and its representative is the contract itself.
void ForEachLeaf(const ChainNode& node, int depth, const std::function<void(const MasterRecord&)>& visit)
{
    if (depth == kMasterLevels) {
        visit(*node.Representative);
        return;
    }
    for (const auto& [key, child] : node.Children) {
        ForEachLeaf(child, depth + 1, visit);
    }
}

// The code reflects the list alone: 0 if it holds something, 1 if it is empty or null. Kinds that
// deliver a contract through Result still return this code, so Result has to be examined
// separately.
int ListResult(const MasterTextList* list) { return list && !list->empty() ? 0 : 1; }

// One request on its way through its kind's function.
struct RequestCall {
    const MasterStoreMap& masters;
    MasterRequest& r;
    MasterTextList* list;
    std::size_t limit;
    const MasterRequestContext& context;
};

using KindFunction = int (*)(RequestCall&);
// A kind served by the master of segment S0, found for it.
using SegmentKindFunction = int (*)(RequestCall&, const CVRKMaster&, const MasterIndexes&);

int Finish(const RequestCall& c) { return ListResult(c.list); }

// The list kinds: one level's values of one segment's chain, or of every segment when S0
// is empty.
template <int Last>
int ListLevel(RequestCall& c)
{
    if (!c.list) {
        return 1;
    }
    MasterPath path = PathOf(c.r, Last, true);
    if (path[kReqSegment].empty()) {
        c.masters.Query(path, *c.list, c.r.S[kReqFilter], c.limit);
    } else if (const CVRKMaster* master = c.masters.Find(path[kReqSegment])) {
        MasterSeenSet seen;
        master->QueryList(path, c.r.S[kReqFilter], *c.list, seen, c.limit);
    }
    return Finish(c);
}

int FindSecurity(RequestCall& c)
{
    MasterKey key{};
    SetFieldText(key.Exchange, c.r.S[kReqSegment]);
    SetFieldText(key.SecurityID, c.r.S[kReqSecurityID]);
    c.r.Result = c.masters.FindSecurity(key.Exchange);
    return Finish(c);
}

// Writes the resolved segment back into the request, so the caller sees it after the call. A
// segment without an alias is used unchanged.
int FindByAlias(RequestCall& c)
{
    if (auto segment = c.masters.Aliases().Find(c.r.S[kReqSegment])) {
        c.r.S[kReqSegment] = *segment;
    }
    return FindSecurity(c);
}

// The callback in the context is optional, and without it nothing is added. Append runs only for
// segments that pass the filter, so the loop breaks on a full list and not on a filtered-out
// segment.
int PermittedSegments(RequestCall& c)
{
    if (c.context.PermittedSegments) {
        for (const std::string& segment : c.context.PermittedSegments()) {
            if (Contains(segment, c.r.S[kReqFilter]) && !Append(c.list, c.limit, segment)) {
                break;
            }
        }
    }
    return Finish(c);
}

int HasSegment(RequestCall& c) { return c.masters.Find(c.r.S[kReqSegment]) ? 0 : 1; }

// Steps from the contract of the path to its neighbour at the level in S7; level 0 steps
// between segments.
template <bool Backward>
int TreeStep(RequestCall& c)
{
    MasterRequest& r = c.r;
    // An empty S7 means no step. Text that is not a number becomes 0 through atoi and so selects
    // the step between segments.
    int level = r.S[kReqSecurityID].empty() ? kNoStepping : std::atoi(r.S[kReqSecurityID].c_str());
    MasterPath path = PathOf(r, kReqStrike, true);
    const CVRKMaster* master =
        level == kLevelSegment ? c.masters.Lookup(path[kReqSegment], Backward) : c.masters.Find(path[kReqSegment]);
    // The step has already been taken by choosing the neighbouring master. Leaving the level at 0
    // would let the tree walk step once more. The path still names the original segment, so a
    // chain without that name relies on the substitutes in QueryTreeAt.
    if (level == kLevelSegment) {
        level = kNoStepping;
    }
    r.Result = master ? master->QueryTree(path, level, Backward ? 1 : 0) : nullptr;
    return Finish(c);
}

int HasType(RequestCall& c, const CVRKMaster&, const MasterIndexes& indexes)
{
    return indexes.WithChain(
        [&](const ChainNode& chain) { return Child(Child(&chain, c.r.S[kReqSegment]), c.r.S[kReqType]) ? 0 : 1; });
}

int SymbolContract(RequestCall& c, const CVRKMaster&, const MasterIndexes& indexes)
{
    MasterRequest& r = c.r;
    r.Result = indexes.WithChain([&](const ChainNode& chain) -> const MasterRecord* {
        const ChainNode* node = Child(Child(Child(&chain, r.S[kReqSegment]), r.S[kReqType]), r.S[kReqSymbol]);
        return node ? node->Representative : nullptr;
    });
    return Finish(c);
}

// When several expiry keys share the date, the last one in key order supplies the contract.
int ExpiryContract(RequestCall& c, const CVRKMaster&, const MasterIndexes& indexes)
{
    c.r.Result = indexes.WithChain([&](const ChainNode& chain) -> const MasterRecord* {
        auto expiries = MatchingExpiries(chain, c.r);
        return expiries.empty() ? nullptr : expiries.back()->Representative;
    });
    return Finish(c);
}

// Upper-cases the option type in the request itself, so the caller sees the changed text; the
// other fields are matched as given. The answer is the return code, 0 for found, and the list
// plays no part.
int HasOptionType(RequestCall& c, const CVRKMaster&, const MasterIndexes& indexes)
{
    MasterRequest& r = c.r;
    r.S[kReqOptionType] = UpperAscii(r.S[kReqOptionType]);
    return indexes.WithChain([&](const ChainNode& chain) {
        for (const ChainNode* expiry : MatchingExpiries(chain, r)) {
            if (Child(expiry, r.S[kReqOptionType])) {
                return 0;
            }
        }
        return 1;
    });
}

int StrikeByTick(RequestCall& c, const CVRKMaster&, const MasterIndexes& indexes)
{
    MasterRequest& r = c.r;
    r.S[kReqOptionType] = UpperAscii(r.S[kReqOptionType]);
    r.Result = indexes.WithChain([&](const ChainNode& chain) { return FindStrike(chain, r, true); });
    return Finish(c);
}

// Delivers its answer in S7 and leaves Result alone. S7 is overwritten only on a hit, so after a
// miss it still holds what the caller put there.
int StrikeSecurityID(RequestCall& c, const CVRKMaster&, const MasterIndexes& indexes)
{
    MasterRequest& r = c.r;
    const MasterRecord* found = indexes.WithChain([&](const ChainNode& chain) -> const MasterRecord* {
        // Without an option type the strike is ignored, and the representative of the last
        // matching expiry is taken.
        if (r.S[kReqOptionType].empty()) {
            auto expiries = MatchingExpiries(chain, r);
            return expiries.empty() ? nullptr : expiries.back()->Representative;
        }
        return FindStrike(chain, r, false);
    });
    if (found) {
        r.S[kReqSecurityID] = std::string(FieldText(found->SecurityID));
    }
    return Finish(c);
}

// Chooses in three steps: the group's representative if it carries UnderlyingPreferredFlag, then
// the first member within segment S0 flagged PreferredFlag, and finally the representative again.
// Null comes back only for an unknown group.
int GroupContract(RequestCall& c, const CVRKMaster&, const MasterIndexes& indexes)
{
    MasterRequest& r = c.r;
    r.Result = indexes.WithGroups([&](const std::map<std::string, ChainNode>& groups) -> const MasterRecord* {
        auto group = groups.find(r.S[kReqGroup]);
        if (group == groups.end()) {
            return nullptr;
        }
        const MasterRecord* main = group->second.Representative;
        if (main->UnderlyingPreferredFlag) {
            return main;
        }
        if (const ChainNode* segment = Child(&group->second, r.S[kReqSegment])) {
            for (const auto& [security, member] : segment->Children) {
                if (member.Representative->PreferredFlag) {
                    return member.Representative;
                }
            }
        }
        return main;
    });
    return Finish(c);
}

// Adds one comma-separated line per expiry node in the order exchange, symbol, security ID, type,
// for example "X,ABC,123,INDEX". Returning from the callback leaves both loops at once when the
// list is full.
int IndexList(RequestCall& c, const CVRKMaster&, const MasterIndexes& indexes)
{
    indexes.WithChain([&](const ChainNode& chain) {
        const ChainNode* type = Child(Child(&chain, c.r.S[kReqSegment]), kIndexType);
        if (!type) {
            return;
        }
        for (const auto& [symbol, symbolNode] : type->Children) {
            for (const auto& [expiry, expiryNode] : symbolNode.Children) {
                const MasterRecord& rep = *expiryNode.Representative;
                std::string text(FieldText(rep.Exchange));
                text += ',';
                text += symbol;
                text += ',';
                text += FieldText(rep.SecurityID);
                text += ',';
                text += kIndexType;
                if (!Append(c.list, c.limit, std::move(text))) {
                    return;
                }
            }
        }
    });
    return Finish(c);
}

// Unlike the kinds that look up exact keys, this one goes through the tree walk, so unset or
// unmatched components are filled by its substitutes.
int TreeContract(RequestCall& c, const CVRKMaster& master, const MasterIndexes&)
{
    c.r.Result = master.QueryTree(PathOf(c.r, kReqStrike, true), kNoStepping, 0);
    return Finish(c);
}

int SecurityIDs(RequestCall& c, const CVRKMaster& master, const MasterIndexes&)
{
    master.FindExchange(c.r.S[kReqSegment], [&](const CVRKMasterImpl::SecurityMap& securities) {
        for (const auto& [security, record] : securities) {
            if (!Append(c.list, c.limit, std::string(security.View()))) {
                break;
            }
        }
    });
    return Finish(c);
}

// The first contract under the symbol, whatever its instrument type, of the expiry text,
// option type and strike (0 for a contract without an option type).
int ContractOverTypes(RequestCall& c, const CVRKMaster&, const MasterIndexes& indexes)
{
    MasterRequest& r = c.r;
    r.S[kReqOptionType] = UpperAscii(r.S[kReqOptionType]);
    // Without an option type the strike text is ignored and 0 is wanted, so a request for such a
    // contract need not clear S5.
    const double wanted = r.S[kReqOptionType].empty() ? 0 : std::strtod(r.S[kReqStrike].c_str(), nullptr);
    r.Result = indexes.WithChain([&](const ChainNode& chain) -> const MasterRecord* {
        const ChainNode* segment = Child(&chain, r.S[kReqSegment]);
        if (!segment)
            return nullptr;
        for (const auto& [type, typeNode] : segment->Children) {
            const ChainNode* symbol = Child(&typeNode, r.S[kReqSymbol]);
            if (!symbol)
                continue;
            for (const auto& [key, expiry] : symbol->Children) {
                if (FieldText(expiry.Representative->ExpiryDate) != r.S[kReqExpiry])
                    continue;
                const ChainNode* option = Child(&expiry, r.S[kReqOptionType]);
                if (!option)
                    continue;
                for (const auto& [strikeKey, strike] : option->Children) {
                    if (strike.Representative->StrikePrice == wanted)
                        return strike.Representative;
                }
            }
        }
        return nullptr;
    });
    return Finish(c);
}

// The name arrives in the filter field. It is upper-cased and cut to kMasterNameWidth, so longer
// text is looked up by its leading part.
int FindByName(RequestCall& c, const CVRKMaster&, const MasterIndexes& indexes)
{
    std::string name = UpperAscii(c.r.S[kReqFilter]).substr(0, kMasterNameWidth);
    c.r.Result = indexes.FindName(name);
    return Finish(c);
}

int SymbolsStarting(RequestCall& c, const CVRKMaster&, const MasterIndexes& indexes)
{
    const MasterRequest& r = c.r;
    // Symbols are collected before any is appended, so one that occurs under several instrument
    // types is listed once and the limit counts distinct symbols.
    MasterSeenSet symbols;
    indexes.WithChain([&](const ChainNode& chain) {
        if (const ChainNode* segment = Child(&chain, r.S[kReqSegment])) {
            for (const auto& [type, typeNode] : segment->Children) {
                if (type == kIndexType)
                    continue;
                for (const auto& [symbol, symbolNode] : typeNode.Children) {
                    if (StartsWith(symbol, r.S[kReqFilter]))
                        symbols.emplace(symbol);
                }
            }
        }
    });
    for (const std::string& symbol : symbols) {
        if (!Append(c.list, c.limit, symbol))
            break;
    }
    return Finish(c);
}

int ExpiriesStarting(RequestCall& c, const CVRKMaster&, const MasterIndexes& indexes)
{
    const MasterRequest& r = c.r;
    // Ordering by key means the list follows the index order instead of the alphabetical order of
    // the date texts. The dates are copied into strings because they are used after the callback
    // has ended.
    std::map<std::string, std::string> expiries;  // expiry key -> ExpiryDate
    indexes.WithChain([&](const ChainNode& chain) {
        if (const ChainNode* segment = Child(&chain, r.S[kReqSegment])) {
            for (const auto& [type, typeNode] : segment->Children) {
                if (type == kSpreadType)
                    continue;
                const ChainNode* symbol = Child(&typeNode, r.S[kReqSymbol]);
                if (!symbol)
                    continue;
                for (const auto& [key, expiry] : symbol->Children) {
                    std::string_view date = FieldText(expiry.Representative->ExpiryDate);
                    // try_emplace keeps the first date stored for a key, so the same expiry under
                    // several instrument types gives one entry.
                    if (StartsWith(date, r.S[kReqFilter]))
                        expiries.try_emplace(std::string(key), date);
                }
            }
        }
    });
    for (auto& [key, date] : expiries) {
        if (!Append(c.list, c.limit, std::move(date)))
            break;
    }
    return Finish(c);
}

// Visits the contracts of the whole chain and adds the underlying once per matching contract:
// three options on one underlying add it three times, and the limit counts each. A full list does
// not end the walk; further appends simply do nothing.
int OptionUnderlyings(RequestCall& c, const CVRKMaster&, const MasterIndexes& indexes)
{
    indexes.WithChain([&](const ChainNode& chain) {
        ForEachLeaf(chain, 0, [&](const MasterRecord& rec) {
            std::string_view underlying = FieldText(rec.SecondSymbol);
            if (rec.InstrumentGroup == kOptionGroup && !underlying.empty()) {
                Append(c.list, c.limit, std::string(underlying));
            }
        });
    });
    return Finish(c);
}

// Compares S2 with SecondSymbol and lists the contract's own Symbol, again once per contract. An
// empty S2 selects the contracts whose SecondSymbol is empty.
int SymbolsOfUnderlying(RequestCall& c, const CVRKMaster&, const MasterIndexes& indexes)
{
    indexes.WithChain([&](const ChainNode& chain) {
        ForEachLeaf(chain, 0, [&](const MasterRecord& rec) {
            if (FieldText(rec.SecondSymbol) == c.r.S[kReqSymbol]) {
                Append(c.list, c.limit, std::string(FieldText(rec.Symbol)));
            }
        });
    });
    return Finish(c);
}

// Finds the master of segment S0 for a segment kind. Without it, the kinds that ask
// whether something exists answer 1 (it does not); the others yield nothing.
template <SegmentKindFunction Serve, bool AsksExistence = false>
int OnSegmentMaster(RequestCall& c)
{
    const CVRKMaster* master = c.masters.Find(c.r.S[kReqSegment]);
    if (!master) {
        // Existence kinds cannot use Finish here, because it would answer 0, meaning found, if the
        // list already held entries from before the call.
        return AsksExistence ? 1 : Finish(c);
    }
    return Serve(c, *master, master->Indexes());
}

// The templates ListLevel, TreeStep and OnSegmentMaster all reduce to the plain KindFunction
// signature, so every kind fits in one table and a new one needs only a row.
struct KindEntry {
    int32_t Kind;
    KindFunction Serve;
};

// Kinds 1, 15, 23 and 24, and any kind not here, yield nothing.
constexpr KindEntry kKinds[] = {
    {kMasterFindSecurity, FindSecurity},
    {kMasterPermittedSegments, PermittedSegments},
    {kMasterHasSegment, HasSegment},
    {kMasterListTypes, ListLevel<kReqType>},
    {kMasterHasType, OnSegmentMaster<HasType, true>},
    {kMasterListSymbols, ListLevel<kReqSymbol>},
    {kMasterSymbolContract, OnSegmentMaster<SymbolContract>},
    {kMasterListExpiries, ListLevel<kReqExpiry>},
    {kMasterExpiryContract, OnSegmentMaster<ExpiryContract>},
    {kMasterListOptionTypes, ListLevel<kReqOptionType>},
    {kMasterHasOptionType, OnSegmentMaster<HasOptionType, true>},
    {kMasterListStrikes, ListLevel<kReqStrike>},
    {kMasterStrikeByTick, OnSegmentMaster<StrikeByTick>},
    {kMasterStrikeSecurityID, OnSegmentMaster<StrikeSecurityID>},
    {kMasterGroupContract, OnSegmentMaster<GroupContract>},
    {kMasterIndexList, OnSegmentMaster<IndexList>},
    {kMasterTreeContract, OnSegmentMaster<TreeContract>},
    {kMasterSecurityIDs, OnSegmentMaster<SecurityIDs>},
    {kMasterTreeNext, TreeStep<false>},
    {kMasterTreePrevious, TreeStep<true>},
    {kMasterFindByAlias, FindByAlias},
    {kMasterContractOverTypes, OnSegmentMaster<ContractOverTypes>},
    {kMasterFindByName, OnSegmentMaster<FindByName>},
    {kMasterSymbolsStarting, OnSegmentMaster<SymbolsStarting>},
    {kMasterExpiriesStarting, OnSegmentMaster<ExpiriesStarting>},
    {kMasterOptionUnderlyings, OnSegmentMaster<OptionUnderlyings>},
    {kMasterSymbolsOfUnderlying, OnSegmentMaster<SymbolsOfUnderlying>},
};

}  // namespace

// Runs the first table entry with the request's kind. Neither the list nor Result is cleared
// beforehand: earlier list entries count towards the limit and make Finish return 0, and kinds
// that do not set Result leave its previous value in place.
int HandleMasterRequest(const MasterStoreMap& masters, MasterRequest& r, MasterTextList* list, std::size_t limit,
                        const MasterRequestContext& context)
{
    RequestCall call{masters, r, list, limit, context};
    for (const KindEntry& entry : kKinds) {
        if (entry.Kind == r.Kind) {
            return entry.Serve(call);
        }
    }
    return Finish(call);
}

}  // namespace VRK::KORV
