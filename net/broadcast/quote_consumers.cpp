#include "net/broadcast/quote_consumers.h"

namespace VRK::Net {

void CQuoteConsumers::DispatchDepthRecord(BroadCastRecord* record)
{
    if (m_positions != nullptr) {
        const ContractKey key = record->Key;
        m_positions->OnPriceUpdate(key, record->LTP, record->Bid[0].Price, record->Ask[0].Price, record->Close);
    }
    if (m_plugins != nullptr)
        m_plugins->DispatchDepthRecord(record);
}

void CQuoteConsumers::DispatchWatchRecord(BroadCastRecord* record)
{
    if (m_positions != nullptr) {
        const ContractKey key = record->Key;
        m_positions->OnPriceUpdate(key, record->LTP, record->Bid[0].Price, record->Ask[0].Price, record->Close);
    }
    if (m_plugins != nullptr)
        m_plugins->DispatchWatchRecord(record);
}

// Only the plug-ins look a bite up: the positions take each record as it comes.
void CQuoteConsumers::LookUpDepthBite(const BroadCastRecord* records, std::size_t count, CallbackBite& bite)
{
    if (m_plugins != nullptr)
        m_plugins->LookUpDepthBite(records, count, bite);
}

void CQuoteConsumers::LookUpWatchBite(const BroadCastRecord* records, std::size_t count, CallbackBite& bite)
{
    if (m_plugins != nullptr)
        m_plugins->LookUpWatchBite(records, count, bite);
}

void CQuoteConsumers::DispatchDepthInBite(BroadCastRecord* record, const CallbackBite& bite, std::size_t at)
{
    if (m_positions != nullptr) {
        const ContractKey key = record->Key;
        m_positions->OnPriceUpdate(key, record->LTP, record->Bid[0].Price, record->Ask[0].Price, record->Close);
    }
    if (m_plugins != nullptr)
        m_plugins->DispatchDepthInBite(record, bite, at);
}

void CQuoteConsumers::DispatchWatchInBite(BroadCastRecord* record, const CallbackBite& bite, std::size_t at)
{
    if (m_positions != nullptr) {
        const ContractKey key = record->Key;
        m_positions->OnPriceUpdate(key, record->LTP, record->Bid[0].Price, record->Ask[0].Price, record->Close);
    }
    if (m_plugins != nullptr)
        m_plugins->DispatchWatchInBite(record, bite, at);
}

// Index and TER records carry no contract price the positions mark to.
void CQuoteConsumers::DispatchIndexRecord(IndexRecord* record)
{
    if (m_plugins != nullptr)
        m_plugins->DispatchIndexRecord(record);
}

void CQuoteConsumers::DispatchTerRecord(TerRecord* record)
{
    if (m_plugins != nullptr)
        m_plugins->DispatchTerRecord(record);
}

void CQuoteConsumers::DispatchBroadCastRecord(const ContractKey* key)
{
    if (m_plugins != nullptr)
        m_plugins->DispatchBroadCastRecord(key);
}

void CQuoteConsumers::DispatchBroadCastRecords(const ContractKey* const* keys, const std::size_t* hashes,
                                               std::size_t count)
{
    if (m_plugins != nullptr)
        m_plugins->DispatchBroadCastRecords(keys, hashes, count);
}

void CQuoteConsumers::DispatchEventRecord(const ContractKey* key, const BroadCastEventRecord* record)
{
    if (m_plugins != nullptr)
        m_plugins->DispatchEventRecord(key, record);
}

std::uint16_t CQuoteConsumers::CallMessageCallbacks(VRK::Base::CTagValueReader& reader, std::uint16_t savedPosition)
{
    return m_plugins != nullptr ? m_plugins->CallMessageCallbacks(reader, savedPosition) : savedPosition;
}

}  // namespace VRK::Net
