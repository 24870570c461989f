#pragma once
// The settings of a home whose kept log-in goes unasked, for the program runs of the tests
// and the benchmarks.

#include <filesystem>
#include <fstream>

namespace VRK::Testing {

// A home's Settings.xml with the terms taken, the circular seen and the password kept, so a
// kept log-in goes unasked.
inline void WriteKeptPasswordSettings(const std::filesystem::path& home)
{
    std::ofstream(home / "Settings.xml") << "<LOCAL_MACHINE>\n<EnvCommon>\n"
                                            "<Terms_ConditionCount>\"3\"</Terms_ConditionCount>\n"
                                            "<PasswordRetain>\"1\"</PasswordRetain>\n"
                                            "<SebiCircular>\"4102444800\"</SebiCircular>\n</EnvCommon>\n"
                                            "<GlobalProperty>\n"
                                            "<WorkSpace-PasswordRetain>\"1\"</WorkSpace-PasswordRetain>\n"
                                            "</GlobalProperty>\n</LOCAL_MACHINE>\n";
}

}  // namespace VRK::Testing
