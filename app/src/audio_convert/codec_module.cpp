/*
 * Publishes the decode and encode functions as a constant table, reached through one exported C
 * symbol.
 */
#include "audio_convert/codec_module.h"

namespace {

constexpr tonwick::CodecEntryPoints kEntryPoints{
    .decode = &tonwick::decode_audio_file,
    .encode = &tonwick::encode_stream,
};

}  // namespace

extern "C" __attribute__((visibility("default"))) const tonwick::CodecEntryPoints* tonwick_codec_entry_points() {
  return &kEntryPoints;
}
