#pragma once

#include <cstddef>

namespace tonwick {

// Advises the system to back the whole 2 MiB pages inside the buffer with huge
// pages. Fresh memory is faulted in page by page at its first write, and on
// some machines those faults cost more than decoding the audio that fills it;
// huge pages make them 512 times fewer. Advice only: nothing changes where the
// system has no huge pages.
void advise_huge_pages(const void* data, std::size_t bytes);

}  // namespace tonwick
