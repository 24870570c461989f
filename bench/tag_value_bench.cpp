#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/provider.h>

#include <chrono>

#include <string>
#include <vector>

#include "base/tags.h"
#include "base/wire/rc4_key.h"
#include "base/wire/tag_value.h"

using namespace VRK::Base;

namespace {

// A typical order-sized message: the code and 29 fields of every common kind.
void BuildTypical(CTagValueMessage& m)
{
    m.Add<uint16_t>(VRK::Tag::MessageCode, 8110);
    m.AddString(VRK::Tag::Exchange, "NSEFO");
    m.AddString(VRK::Tag::SecurityID, "RELIANCE24DECFUT");
    m.AddString(VRK::Tag::UserID, "USER0001");
    m.AddString(VRK::Tag::DllName, "CLIENT-000042");
    m.Add<int32_t>(VRK::Tag::MasterRecordNumber, 1234);
    m.Add<int32_t>(VRK::Tag::Sequence, 987654);
    m.Add<int32_t>(VRK::Tag::Field20010, 250);
    m.Add<int32_t>(VRK::Tag::OrderID, 500);
    m.Add<int32_t>(VRK::Tag::OrderQuantity, 0);
    m.Add<int64_t>(VRK::Tag::ServerStart, 1734151234);
    m.Add<int64_t>(VRK::Tag::LastTradeTime, 1734151299);
    m.Add<int64_t>(VRK::Tag::ExchangeTime, 1100000000000123ll);
    m.Add<double>(VRK::Tag::TickSize, 2450.35);
    m.Add<double>(VRK::Tag::Price, 2450.10);
    m.Add<double>(VRK::Tag::TriggerPrice, 0.05);
    m.Add<double>(VRK::Tag::StrikePrice, 123456.75);
    m.Add<uint8_t>(VRK::Tag::Deleted, 0);
    m.Add<uint8_t>(VRK::Tag::Field5029, 1);
    m.Add<char>(VRK::Tag::Field5002, 'B');
    m.Add<uint8_t>(5010, 3);
    m.Add<uint16_t>(10010, 2);
    m.Add<uint16_t>(10011, 7);
    m.Add<uint32_t>(20020, 42);
    m.Add<uint32_t>(20021, 43);
    m.Add<uint64_t>(30005, 0xABCDEF);
    m.AddString(55030, "Order accepted");
    m.AddString(55031, "REF-7781");
    m.Add<int32_t>(VRK::Tag::NetQuantity, -1);
    m.Add<double>(40010, 99.5);
}

void ReadAll(CTagValueReader& r)
{
    char text[64];
    int32_t i32 = 0;
    int64_t i64 = 0;
    double d = 0;
    uint8_t u8 = 0;
    uint16_t u16 = 0;
    while (r.NextTag()) {
        switch (TagValueWidth(r.GetTag())) {
        case 1:
            r.Get(u8);
            benchmark::DoNotOptimize(u8);
            break;
        case 2:
            r.Get(u16);
            benchmark::DoNotOptimize(u16);
            break;
        case 4:
            r.Get(i32);
            benchmark::DoNotOptimize(i32);
            break;
        case 8:
            if (r.GetTag() > 40000 && r.GetTag() <= 45000) {
                r.Get(d);
                benchmark::DoNotOptimize(d);
            } else {
                r.Get(i64);
                benchmark::DoNotOptimize(i64);
            }
            break;
        case kTagValueLengthPrefixed:
            r.GetString(text, sizeof text);
            benchmark::DoNotOptimize(text);
            break;
        default:
            break;
        }
    }
}

void BM_TagValueBuildFinishFrameRead(benchmark::State& state)
{
    InstallKeys("", "");
    const auto mode = static_cast<uint16_t>(state.range(0));
    for (auto _ : state) {
        CTagValueMessage m(mode);
        BuildTypical(m);
        CTagValueReader r(m);
        ReadAll(r);
    }
}
BENCHMARK(BM_TagValueBuildFinishFrameRead)
    ->Arg(kTagValueModePlain)
    ->Arg(kTagValueModeCompressed)
    ->Arg(kTagValueModeCiphered);

void BM_TagValueFrameRead(benchmark::State& state)
{
    InstallKeys("", "");
    CTagValueMessage m(static_cast<uint16_t>(state.range(0)));
    BuildTypical(m);
    const std::vector<uint8_t> packet(m.GetData(), m.GetData() + m.GetSize());
    for (auto _ : state) {
        CTagValueReader r(packet.data(), packet.size());
        r.Frame();
        ReadAll(r);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(packet.size()));
}
BENCHMARK(BM_TagValueFrameRead)->Arg(kTagValueModePlain)->Arg(kTagValueModeCompressed)->Arg(kTagValueModeCiphered);

void BM_RC4Apply(benchmark::State& state)
{
    CRC4Key key;
    const std::string text = BuildPacketKey();
    key.SetKey(text.data(), static_cast<uint16_t>(text.size()));
    std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)), 0x5A);
    for (auto _ : state) {
        key.Apply(buffer.data(), buffer.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    state.SetLabel("aim: at least BM_RC4OpenSSL's bytes_per_second at the same size");
}
BENCHMARK(BM_RC4Apply)->Arg(512)->Arg(65535);

// The yardstick for BM_RC4Apply: OpenSSL's RC4 from its legacy provider, with a fresh key
// schedule per message as ours has (the context is made once; each message only re-keys).
void BM_RC4OpenSSL(benchmark::State& state)
{
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* cipher = legacy && standard ? EVP_CIPHER_fetch(nullptr, "RC4", nullptr) : nullptr;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    const std::string text = BuildPacketKey();
    const auto* key = reinterpret_cast<const unsigned char*>(text.data());
    if (!cipher || !context || EVP_EncryptInit_ex(context, cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(text.size())) != 1) {
        state.SkipWithError("OpenSSL's legacy RC4 is not available");
    } else {
        std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)), 0x5A);
        for (auto _ : state) {
            int written = 0;
            EVP_EncryptInit_ex(context, nullptr, nullptr, key, nullptr);
            EVP_EncryptUpdate(context, buffer.data(), &written, buffer.data(), static_cast<int>(buffer.size()));
            benchmark::ClobberMemory();
        }
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
    }
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
}
BENCHMARK(BM_RC4OpenSSL)->Arg(512)->Arg(65535);

// Ours and OpenSSL's in turn in the same iterations, one message each, so both see the same
// machine and the same caches: the time is ours, openssl_ns its peer's, and times_openssl
// ours over theirs (aim: at most 1).
void BM_RC4AgainstOpenSSLInterleaved(benchmark::State& state)
{
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
    EVP_CIPHER* cipher = legacy && standard ? EVP_CIPHER_fetch(nullptr, "RC4", nullptr) : nullptr;
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    const std::string text = BuildPacketKey();
    const auto* keyBytes = reinterpret_cast<const unsigned char*>(text.data());
    CRC4Key ours;
    ours.SetKey(text.data(), static_cast<uint16_t>(text.size()));
    if (!cipher || !context || EVP_EncryptInit_ex(context, cipher, nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_set_key_length(context, static_cast<int>(text.size())) != 1) {
        state.SkipWithError("OpenSSL's legacy RC4 is not available");
    } else {
        std::vector<uint8_t> buffer(static_cast<size_t>(state.range(0)), 0x5A);
        double oursSeconds = 0, theirsSeconds = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            ours.Apply(buffer.data(), buffer.size());
            benchmark::ClobberMemory();
            const auto middle = std::chrono::steady_clock::now();
            int written = 0;
            EVP_EncryptInit_ex(context, nullptr, nullptr, keyBytes, nullptr);
            EVP_EncryptUpdate(context, buffer.data(), &written, buffer.data(), static_cast<int>(buffer.size()));
            benchmark::ClobberMemory();
            const auto end = std::chrono::steady_clock::now();
            oursSeconds += std::chrono::duration<double>(middle - start).count();
            theirsSeconds += std::chrono::duration<double>(end - middle).count();
            state.SetIterationTime(std::chrono::duration<double>(middle - start).count());
        }
        const double n = static_cast<double>(state.iterations());
        state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
        state.counters["ours_ns"] = 1e9 * oursSeconds / n;
        state.counters["openssl_ns"] = 1e9 * theirsSeconds / n;
        state.counters["times_openssl"] = theirsSeconds > 0 ? oursSeconds / theirsSeconds : 0;
        state.counters["aim_times_openssl"] = 1;
        state.SetLabel("aim: times_openssl at most aim_times_openssl");
    }
    EVP_CIPHER_CTX_free(context);
    EVP_CIPHER_free(cipher);
}
BENCHMARK(BM_RC4AgainstOpenSSLInterleaved)->Arg(512)->Arg(65535)->UseManualTime();

}  // namespace
