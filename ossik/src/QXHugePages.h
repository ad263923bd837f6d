// Large blocks that are filled soon after they are made: asking for huge
// pages turns thousands of page faults into a few.
#pragma once

#include <cstddef>

// Asks that the whole 2 MiB pages inside size bytes at data come as huge
// pages when they are first touched. A hint: nothing happens where the
// system does not take it.
void qx_ask_for_huge_pages(void* data, size_t size);
