// Entry point of norvane-install (NVInstallTool.h).
#include "NVInstallTool.h"

int main(int argc, char** argv) { return NVInstallTool(argc, argv, stdout, stderr); }
