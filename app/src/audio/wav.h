#pragma once

#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick {

enum class WavSampleFormat { integer, floating };

// The format a WAV header declares. The reader opens any such header; callers
// check the values they can use.
struct WavFormat {
  std::uint16_t channels = 0;
  std::uint32_t sample_rate = 0;
  std::uint16_t bits_per_sample = 0;  // significant bits of a sample
  WavSampleFormat sample_format = WavSampleFormat::integer;
};

struct WavError {
  enum class Kind {
    invalid,    // not a WAV image, or a sample width the reader cannot decode
    truncated,  // the data ends before the samples the header announces
    io,         // the operating system failed to read
  };
  Kind kind = Kind::invalid;
  std::string message;
};

// Where the reader's bytes come from.
class WavSource {
 public:
  virtual ~WavSource() = default;
  // Reads up to out.size() bytes at `offset`; fewer only at the end of the source.
  virtual std::expected<std::size_t, std::string> read_at(std::uint64_t offset, std::span<std::byte> out) = 0;
};

// Reads RIFF/WAVE images: PCM integer samples of 1 to 32 bits (8 bits and
// fewer stored unsigned), 32-bit IEEE floats, and the extensible header with
// either of these subformats. Samples are read in file order from a position
// that `seek` moves.
class WavReader {
 public:
  static std::expected<WavReader, WavError> open(std::unique_ptr<WavSource> source);
  // The reader refers to `bytes`, which must outlive it.
  static std::expected<WavReader, WavError> open_bytes(std::string_view bytes);
  static std::expected<WavReader, WavError> open_file(const std::filesystem::path& path);

  const WavFormat& wav_format() const { return format_; }
  // Samples of all channels that the header announces.
  std::uint32_t total_samples() const { return total_samples_; }

  // Moves to the first sample of `frame`; fails beyond the announced samples.
  std::expected<void, WavError> seek(std::uint32_t frame);

  // Appends up to `count` samples from the current position, as 32-bit floats:
  // integers divided by 2^(bits - 1), floats as stored. Fewer only when the
  // announced samples run out; data that ends sooner is a `truncated` error.
  std::expected<void, WavError> read_f32(std::size_t count, std::vector<float>& out);

  // Appends up to `count` integer samples shifted down to their significant
  // bits (8 bits and fewer centred on 0), otherwise as read_f32. Integer data only.
  std::expected<void, WavError> read_i32(std::size_t count, std::vector<std::int32_t>& out);

 private:
  WavReader(std::unique_ptr<WavSource> source, WavFormat wav_format, std::uint32_t container_bytes, std::uint64_t data_offset,
            std::uint32_t total_samples);
  template <typename T, typename Decode>
  std::expected<void, WavError> read_samples(std::size_t count, std::vector<T>& out, Decode decode);

  std::unique_ptr<WavSource> source_;
  WavFormat format_;
  std::uint32_t container_bytes_;  // bytes one sample occupies in the file
  std::uint64_t data_offset_;
  std::uint32_t total_samples_;
  std::uint32_t position_ = 0;  // next sample, counted over all channels
};

// A 16-bit integer PCM image with a 44-byte header; the samples interleaved.
// Fails only when the data does not fit a WAV file's 32-bit sizes.
std::expected<std::string, std::string> encode_wav_pcm16(std::uint16_t channels, std::uint32_t sample_rate,
                                                         std::span<const std::int16_t> samples);

}  // namespace tonwick
