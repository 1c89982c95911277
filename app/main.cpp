// The processor's entry: starts as an image-file runtime program (session, work
// process, supervisor) and runs one job in the work process.
#include "VOND/VOND_Main_Top.hpp"
#include "imago/iminit.hpp"

int main(int argc, char** argv)
{
    // Before the runtime starts its processes and any thread: they inherit it.
    VOND_Main_Top::ignore_netcdf_settings_files();
    return iminit::Immain(argc, argv, [] { return VOND_Main_Top::run_main(); });
}
