#pragma once

#include "audio_convert/pcm_audio.h"

#include <cstddef>
#include <string>
#include <string_view>

namespace tonwick {

// "wav", "m4a", "mp3", "flac"; empty for `other`.
std::string_view audio_format_extension(AudioFileFormat format);

// The first `limit` characters of `text` with each of < > : " / \ | ? * and
// every control character (U+0000-U+001F, U+007F-U+009F) replaced by "_".
std::string sanitize_file_name(std::string_view text, std::size_t limit);

// The name the save dialog proposes: "Tonwick - <stem>.<extension>", the stem
// being the title made safe (100 characters at most, no trailing spaces or
// full stops), or `take_id` when the title is blank.
std::string export_file_name(std::string_view title, std::string_view take_id, AudioFileFormat format);

}  // namespace tonwick
