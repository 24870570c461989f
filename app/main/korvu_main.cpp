// KORVU64R: the trading terminal's program.
#include "app/program_root.h"
#include "base/memory_release.h"
#include "platform/process_restart.h"

int main(int argc, char** argv)
{
    // Before anything opens a file: what is open now is what the starter handed over, and a
    // restart hands exactly that on.
    VRK::Platform::NoteStartupDescriptors();
    VRK::Base::KeepHeapInOneArena();
    VRK::KORV::CProgramRoot root(argc, argv);
    return root.Run();
}
