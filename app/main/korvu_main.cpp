// KORVU64R: the trading terminal's program.
#include "app/program_root.h"

int main(int argc, char** argv)
{
    VRK::KORV::CProgramRoot root(argc, argv);
    return root.Run();
}
