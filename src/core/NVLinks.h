// Which addresses the program hands to the web browser.
//
// Link addresses come from the package index. Only http and https addresses
// are opened: any other scheme (file:, a handler of some program) could make
// a hostile index start programs on this computer. The window's controller
// asks this before it shows a label as a link or opens an address; the faces
// open what it hands them.
#pragma once

#include <string_view>

// Whether address is an absolute http or https address with a host, and no
// byte of it a control or a space.
bool NVOpensInBrowser(std::string_view address);
