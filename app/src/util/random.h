#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace tonwick {

// Fills `out` from the system's cryptographic random source.
void fill_random_bytes(std::span<std::uint8_t> out);

}  // namespace tonwick
