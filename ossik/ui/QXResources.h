// Where the running program keeps its resource files: its bundle's
// Contents/Resources, or, for a program that lies in no bundle (the kit's
// example program, a test), the folder "Resources" beside its executable.
#pragma once

#include <QString>

QString QXResourceFolder();
