// The processor's entry: starts as an image-file runtime program (session, work
// process, supervisor) and runs one job in the work process.
#include "VOND/VOND_Main_Top.hpp"
#include "imago/iminit.hpp"

int main(int argc, char** argv)
{
    return iminit::Immain(argc, argv, [] { return VOND_Main_Top::run_main(); });
}
