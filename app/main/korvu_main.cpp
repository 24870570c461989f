// KORVU64R: the trading terminal's program.
#include "app/program_root.h"
#include "base/memory_release.h"

int main(int argc, char** argv)
{
    VRK::Base::KeepHeapInOneArena();
    VRK::KORV::CProgramRoot root(argc, argv);
    return root.Run();
}
