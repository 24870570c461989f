/*
 * Wraps HandleMasterRequest in three functions, so that the dialogs need not know its request
 * format. Each call builds its own request and runs against the masters as they are at that
 * moment.
 */
#include "positions/reference/reference_master_query.h"

#include "base/master/master_query.h"

namespace VRK::KORV {

ReferenceMasterQuery MasterQueryOver(const MasterStoreMap& masters, const MasterRequestContext& context)
{
    ReferenceMasterQuery query;
    // The masters are held by reference and must outlive the query; the context is copied, so
    // later changes to the caller's context are not seen.
    query.Segments = [&masters, context](const std::string& filter, std::size_t limit) {
        MasterRequest request;
        request.Kind = kMasterPermittedSegments;
        request.S[kReqFilter] = filter;
        MasterTextList list;
        HandleMasterRequest(masters, request, &list, limit, context);
        return list;
    };
    query.HasSegment = [&masters, context](const std::string& segment) {
        MasterRequest request;
        request.Kind = kMasterHasSegment;
        request.S[kReqSegment] = segment;
        // Zero is the answer for a loaded segment; no list is wanted, hence the null and the limit
        // 0.
        return HandleMasterRequest(masters, request, nullptr, 0, context) == 0;
    };
    query.Types = [&masters, context](const std::string& segment, std::size_t limit) {
        MasterRequest request;
        request.Kind = kMasterListTypes;
        request.S[kReqSegment] = segment;
        MasterTextList list;
        HandleMasterRequest(masters, request, &list, limit, context);
        return list;
    };
    return query;
}

}  // namespace VRK::KORV
