#pragma once

#include "util/digest.h"

#include <expected>
#include <functional>
#include <stop_token>
#include <string>
#include <string_view>

namespace tonwick {

// Bytes handed on from a chunked read; false (with errno set) stops the read as failed.
using ChunkSink = std::function<bool(std::string_view)>;

// Reads `fd` to its end in chunks through one buffer of fixed size, feeding every
// chunk into `digest` and then to `sink` when one is given. An I/O failure gives
// the system's error text; a `stop` triggered before a chunk, kWorkAbandoned.
std::expected<void, std::string> digest_chunks(int fd, Sha256& digest, const ChunkSink& sink = nullptr,
                                               const std::stop_token& stop = {});

}  // namespace tonwick
