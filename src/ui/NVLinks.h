// Which addresses the program hands to the web browser.
//
// Link addresses come from the package index. Only http and https addresses
// are opened: any other scheme (file:, a handler of some program) could make
// a hostile index start programs on this computer.
#pragma once

#include <QString>

// Whether address is an absolute http or https address with a host.
bool NVOpensInBrowser(const QString& address);
