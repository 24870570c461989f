// The built program exports the host's functions: their objects are linked whole, so a
// plug-in finds each by name even though nothing in the program calls it.
#include <elf.h>

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

namespace {

// The names the program defines in its dynamic symbol table (what dlsym of a plug-in
// sees), read straight from the ELF file.
std::set<std::string> DefinedDynamicSymbols(const char* path)
{
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::set<std::string> names;
    if (file.size() < sizeof(Elf64_Ehdr) || std::memcmp(file.data(), ELFMAG, SELFMAG) != 0 ||
        file[EI_CLASS] != ELFCLASS64)
        return names;
    Elf64_Ehdr header;
    std::memcpy(&header, file.data(), sizeof header);
    auto section = [&](std::size_t index) {
        Elf64_Shdr shdr{};
        const std::size_t at = header.e_shoff + index * header.e_shentsize;
        if (at + sizeof shdr <= file.size())
            std::memcpy(&shdr, file.data() + at, sizeof shdr);
        return shdr;
    };
    for (std::size_t i = 0; i < header.e_shnum; ++i) {
        const Elf64_Shdr symbols = section(i);
        if (symbols.sh_type != SHT_DYNSYM || symbols.sh_entsize != sizeof(Elf64_Sym))
            continue;
        const Elf64_Shdr strings = section(symbols.sh_link);
        for (std::size_t at = symbols.sh_offset;
             at + sizeof(Elf64_Sym) <= symbols.sh_offset + symbols.sh_size && at + sizeof(Elf64_Sym) <= file.size();
             at += sizeof(Elf64_Sym)) {
            Elf64_Sym symbol;
            std::memcpy(&symbol, file.data() + at, sizeof symbol);
            const std::size_t name = strings.sh_offset + symbol.st_name;
            if (symbol.st_shndx != SHN_UNDEF && name < file.size())
                names.insert(std::string(file.data() + name, strnlen(file.data() + name, file.size() - name)));
        }
    }
    return names;
}

TEST(HostExports, TheProgramExportsEveryHostFunction)
{
    const std::set<std::string> exported = DefinedDynamicSymbols(KORVU_PROGRAM_PATH);
    ASSERT_FALSE(exported.empty()) << "no dynamic symbols in " << KORVU_PROGRAM_PATH;
    for (const char* name :
         {"HostApiMajorVersion", "GetDefualtPropertyBOOL", "GetDefualtPropertyBool", "GetDefualtPropertyColor",
          "GetDefualtPropertyFont", "GetDefualtPropertyInt", "GetDefualtPropertyCString", "GetDefualtPropertyDouble",
          "GetOrderLotQty", "DefaultwatchShow", "IsLocalTrade", "IsExpiryClose", "NetPositionExcelOpen", "VRKGetTime",
          "VRKGetLocalTime", "IsWorkingDay", "GetPreviousWorkingDay", "IsKORVULogin", "GetPreOpen", "GetOrderNo",
          "ModifyOrderQtyCheck", "PasswordVerification", "Log", "OnMessage", "GetWatch", "GetDepth", "GetSyncDepth",
          "SendWatchBroadCastRequest", "SendDepthBroadCastRequest", "SendIndexBroadCastRequest", "TERBCastRequest",
          "SendFilterBroadCastRequest", "PluginSubscribeBroadCastScript", "PluginSubscribeBroadCastfun",
          "SingleBroadCastRequest", "SendToDataFeed", "GetEventList", "GetMasterRequest", "SymbolInfoMasterRequest",
          "OptVolatilityRequest", "UnderLineMasterRequest", "BhavCopyReq", "GetUsermaster", "GetExchangeInterestRate",
          "GetDTEData", "GetNetPositions", "GetNetPositionsOA", "GetNetPositionCombo", "GetNetPositionClientID",
          "CheckUserEODPos", "OnTrade", "OnEOD", "GetLocalTrades", "SendToAccess", "GetPluginBarID", "SetPluginBarName",
          "PluginRemoveBarID", "InsertPluginID", "InsertStrategyName", "InsertClientDealer", "ApplicationFocus",
          "GetPrevFocus", "PluginDataSend", "OnManualTradeMessage", "KorvuRegisterCallback", "KorvuRegisterWindow",
          "KorvuLogBinWriteMessage", "KorvuLogBinWriteText", "KorvuCallReply", "KorvuCloseDockingBar",
          "KorvuRegisterDockingBar", "KorvuMakeTabbedDocument", "KorvuSetTabbedDocumentTitle",
          "KorvuIsTabbedDocument",
          "KorvuPropertyClear", "KorvuPropertyAddGroup", "KorvuPropertyAddItem", "KorvuPropertySetValue",
          "KorvuPropertyRead", "KorvuReportDamagedFile"})
        EXPECT_TRUE(exported.count(name)) << name << " is not exported by the program";
}

}  // namespace
