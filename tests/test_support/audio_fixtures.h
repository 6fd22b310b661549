#pragma once

// Audio fixtures made at test time: WAV images with any header the tests need,
// tones, and files written by sox and espeak-ng in a temporary folder.

#include "test_support/temp_folder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tonwick::testing {

// Header fields of a WAV image; zero block_align and absent data_size are computed.
struct WavLayout {
  std::uint16_t format_tag = 1;
  std::uint16_t channels = 1;
  std::uint32_t rate = 48000;
  std::uint16_t bits = 16;  // container bits
  std::uint16_t block_align = 0;
  std::optional<std::uint32_t> data_size = std::nullopt;
  bool extensible = false;  // WAVE_FORMAT_EXTENSIBLE with `format_tag` as the subformat
  std::uint16_t valid_bits = 0;
};

inline void put_le(std::string& out, std::uint64_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

inline std::string wav_image(const WavLayout& layout, std::string_view data) {
  const std::uint16_t block_align = layout.block_align != 0
                                        ? layout.block_align
                                        : static_cast<std::uint16_t>(layout.channels * ((layout.bits + 7) / 8));
  std::string fmt;
  put_le(fmt, layout.extensible ? 0xFFFE : layout.format_tag, 2);
  put_le(fmt, layout.channels, 2);
  put_le(fmt, layout.rate, 4);
  put_le(fmt, std::uint64_t{layout.rate} * block_align, 4);
  put_le(fmt, block_align, 2);
  put_le(fmt, layout.bits, 2);
  if (layout.extensible) {
    put_le(fmt, 22, 2);
    put_le(fmt, layout.valid_bits, 2);
    put_le(fmt, 0, 4);
    put_le(fmt, layout.format_tag, 2);
    fmt.append("\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71", 14);
  }
  std::string out = "RIFF";
  put_le(out, 4 + 8 + fmt.size() + 8 + data.size(), 4);
  out.append("WAVEfmt ");
  put_le(out, fmt.size(), 4);
  out.append(fmt);
  out.append("data");
  put_le(out, layout.data_size.value_or(static_cast<std::uint32_t>(data.size())), 4);
  out.append(data);
  return out;
}

// Little-endian integer samples of `bytes` bytes each (two's complement, as stored).
inline std::string int_samples(const std::vector<std::int64_t>& values, int bytes) {
  std::string out;
  for (const std::int64_t v : values) put_le(out, static_cast<std::uint64_t>(v), bytes);
  return out;
}

inline std::string float_samples(const std::vector<float>& values) {
  std::string out;
  for (const float v : values) put_le(out, std::bit_cast<std::uint32_t>(v), 4);
  return out;
}

inline std::vector<float> sine(double hertz, std::uint32_t rate, std::size_t count, double amplitude = 0.5) {
  std::vector<float> out(count);
  for (std::size_t i = 0; i < count; ++i) {
    out[i] = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * hertz * static_cast<double>(i) / rate));
  }
  return out;
}

inline void write_bytes(const std::filesystem::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  ASSERT_TRUE(out.good()) << path;
}

inline std::string read_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Runs a shell command whose arguments are quoted by the caller; fails the test on a non-zero exit.
inline void run_tool(const std::string& command) { ASSERT_EQ(std::system((command + " 2>&1").c_str()), 0) << command; }

// A temporary folder with helpers for naming files in it and quoting them for the shell.
class TempDir : public TempFolder {
 public:
  std::filesystem::path operator/(std::string_view name) const { return path() / name; }
  // `path` in single quotes for a shell command.
  std::string quoted(std::string_view name) const {
    std::string out(1, '\'');
    out.append((path() / name).string()).push_back('\'');
    return out;
  }
};

}  // namespace tonwick::testing
