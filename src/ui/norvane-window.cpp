// Entry of the windowed program, which Norvane becomes for every start but
// "-list".
#include "NVApp.h"

int main(int argc, char** argv) { return NVAppMain(argc, argv); }
