// The processor's entry: runs one job and returns its exit status.
#include "VOND/VOND_Main_Top.hpp"

int main() { return VOND_Main_Top::run_main(); }
