#pragma once
// The server's time stamps of its masters, per exchange (60046 security master, 60073
// symbol information, 60091 option volatility), which decide what the download sequence
// loads and asks for, and the request of the underlying master. The stamps are members of
// the session's CDownloadSequence (net/message_sequence.h); these are the handlers by code.

namespace VRK::Base {
class CTagValueReader;
}

namespace VRK::Net {

class CaClient;

void OnMasterTime(VRK::Base::CTagValueReader& reader, CaClient& session);      // 60046
void OnSymbolInfoTime(VRK::Base::CTagValueReader& reader, CaClient& session);  // 60073
void OnVolatilityTime(VRK::Base::CTagValueReader& reader, CaClient& session);  // 60091
// 60113: one record of the underlying master into the process's store.
void OnUnderlyingRecord(VRK::Base::CTagValueReader& reader, CaClient& session);

}  // namespace VRK::Net
