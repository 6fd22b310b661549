#pragma once

#include "audio_convert/import_decoding.h"
#include "audio_convert/stream_encoder.h"

namespace tonwick {

// The part of audio_convert that needs FFmpeg, as the desktop program loads it
// on the first import or export (see codecs_on_demand.cpp): FFmpeg and the
// sixty libraries it brings would otherwise be loaded and relocated at every
// start, for a feature most sessions never use.
struct CodecEntryPoints {
  std::expected<PcmAudio, std::string> (*decode)(std::string_view bytes, std::string_view extension_hint,
                                                 const DecodeLimits& limits, std::stop_token stop);
  std::expected<std::string, std::string> (*encode)(const PcmAudio& pcm, const EncoderChoice& choice,
                                                    std::stop_token stop);
};

// The module's file name, looked for beside the running program.
inline constexpr const char* kCodecModuleFileName = "tonwick-codecs.so";
// The one symbol the module exports: a function returning its entry points.
inline constexpr const char* kCodecEntryPointsSymbol = "tonwick_codec_entry_points";
using CodecEntryPointsFn = const CodecEntryPoints* (*)();

}  // namespace tonwick
