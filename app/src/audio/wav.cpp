/*
 * Reads WAV images through a positional byte source and writes 16-bit PCM ones. Opening walks the
 * chunks from the start, remembers the format and stops at the data chunk, without touching the
 * samples. Reads then fetch blocks from the current position, turn the stored bytes into integers
 * or floats and advance the position by what was decoded. An unsupported sample width is reported
 * by the first read that wants samples, so the header values can be inspected before that.
 */
#include "audio/wav.h"

#include "util/os_error.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cerrno>
#include <cstring>
#include <limits>
#include <optional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tonwick {
namespace {

constexpr std::uint16_t kFormatPcm = 1;
constexpr std::uint16_t kFormatFloat = 3;
constexpr std::uint16_t kFormatExtensible = 0xFFFE;
// 12 bytes of RIFF and WAVE tags with the size, 24 for the fmt chunk with its header, and 8 for
// the data chunk's header.
constexpr std::size_t kPcm16HeaderBytes = 44;
// The tail that every standard WAVE subformat GUID shares after its two-byte format tag.
constexpr std::array<std::uint8_t, 14> kSubformatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// Built byte by byte, so neither the alignment of the pointer nor the byte order of the machine
// matters.
std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }

std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

WavError invalid(std::string message) { return {WavError::Kind::invalid, std::move(message)}; }

class MemorySource final : public WavSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}

  std::expected<std::size_t, std::string> read_at(std::uint64_t offset, std::span<std::byte> out) override {
    // Must come before the subtraction below, which would wrap around for an offset past the end.
    if (offset >= bytes_.size()) return 0;
    const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), bytes_.size() - offset));
    std::memcpy(out.data(), bytes_.data() + offset, n);
    return n;
  }

 private:
  std::string_view bytes_;
};

// Owns the descriptor and closes it when destroyed; copying is disabled because a second owner
// would close the same descriptor again.
class FileSource final : public WavSource {
 public:
  explicit FileSource(int fd) : fd_(fd) {}
  ~FileSource() override { ::close(fd_); }
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  std::expected<std::size_t, std::string> read_at(std::uint64_t offset, std::span<std::byte> out) override {
    std::size_t done = 0;
    while (done < out.size()) {
      // A single pread may deliver less than was asked for, so the loop goes on until the span is
      // full or a read returns 0 at the end of the file. That keeps the promise that a short count
      // means the end of the source.
      const ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return std::unexpected(last_os_error_text());
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return done;
  }

 private:
  int fd_;
};

// Reads exactly `size` bytes at `offset`; false when the source ends sooner.
std::expected<bool, WavError> read_exact(WavSource& source, std::uint64_t offset, std::uint8_t* out, std::size_t size) {
  auto n = source.read_at(offset, std::as_writable_bytes(std::span(out, size)));
  if (!n) return std::unexpected(WavError{WavError::Kind::io, std::move(n.error())});
  return *n == size;
}

struct FormatChunk {
  WavFormat wav_format;
  // Can be wider than the significant bits need, such as 24 valid bits in 4 bytes.
  std::uint32_t container_bytes = 0;
};

std::expected<WavSampleFormat, WavError> sample_format_of(std::uint16_t tag) {
  if (tag == kFormatPcm) return WavSampleFormat::integer;
  if (tag == kFormatFloat) return WavSampleFormat::floating;
  return std::unexpected(invalid("unsupported format tag " + std::to_string(tag)));
}

// Expects `size` readable bytes at `p`, starting after the chunk header. The checks on `size` come
// before the fields they cover are read.
std::expected<FormatChunk, WavError> parse_format(const std::uint8_t* p, std::uint32_t size) {
  if (size < 16) return std::unexpected(invalid("fmt chunk too short"));
  std::uint16_t tag = le16(p);
  const std::uint16_t container_bits = le16(p + 14);
  std::uint16_t bits = container_bits;
  if (tag == kFormatExtensible) {
    // The subformat GUID occupies bytes 24 to 39, hence 40. The extension itself takes 22 bytes: 2
    // for the valid bits, 4 for the channel mask and 16 for the GUID.
    if (size < 40 || le16(p + 16) < 22) return std::unexpected(invalid("extensible fmt chunk too short"));
    // Zero valid bits leave the container size as the sample width.
    if (const std::uint16_t valid_bits = le16(p + 18); valid_bits != 0) bits = valid_bits;
    if (!std::equal(kSubformatTail.begin(), kSubformatTail.end(), p + 26)) {
      return std::unexpected(invalid("unsupported extensible subformat"));
    }
    // The GUID's first two bytes hold the real format tag, which counts only once the tail has
    // matched.
    tag = le16(p + 24);
  }
  auto format = sample_format_of(tag);
  if (!format) return std::unexpected(format.error());
  // The decoder shifts by the container width minus this value, which must not go below zero.
  if (bits > container_bits) return std::unexpected(invalid("valid bits exceed the container size"));

  FormatChunk chunk;
  chunk.wav_format = {.channels = le16(p + 2), .sample_rate = le32(p + 4), .bits_per_sample = bits, .sample_format = *format};
  // Rounded up to whole bytes: 12 bits take 2 bytes and 20 bits take 3.
  chunk.container_bytes = (container_bits + 7u) / 8u;
  const std::uint32_t block_align = le16(p + 12);
  // Stereo in 3-byte containers must declare a block of 6. A header with no channels skips this
  // check and is left to the caller to judge.
  if (chunk.wav_format.channels != 0 && block_align != chunk.wav_format.channels * chunk.container_bytes) {
    return std::unexpected(invalid("block align does not match channels and sample size"));
  }
  return chunk;
}

// Limits what the decoders are given: at least one bit for the scale, a container of 1 to 4 bytes
// for the integer dispatch, and exactly 4 bytes for floats.
bool decodable(const WavFormat& wav_format, std::uint32_t container_bytes) {
  if (wav_format.sample_format == WavSampleFormat::floating) return wav_format.bits_per_sample == 32 && container_bytes == 4;
  return wav_format.bits_per_sample >= 1 && container_bytes >= 1 && container_bytes <= 4;
}

// The stored integer of a sample; 8-bit containers hold unsigned values with 128 as zero.
template <std::uint32_t Bytes>
std::int32_t stored_integer(const std::uint8_t* p) {
  if constexpr (Bytes == 1) return static_cast<std::int32_t>(p[0]) - 128;
  if constexpr (Bytes == 2) return static_cast<std::int16_t>(le16(p));
  if constexpr (Bytes == 3) {
    // The three bytes go to the top of a 32-bit word, and shifting back by 8 copies the sign bit
    // down: FF FF FF becomes 0xFFFFFF00 and then -1.
    return static_cast<std::int32_t>((std::uint32_t{p[0]} << 8) | (std::uint32_t{p[1]} << 16) |
                                     (std::uint32_t{p[2]} << 24)) >>
           8;
  }
  if constexpr (Bytes == 4) return static_cast<std::int32_t>(le32(p));
}

// Calls sink(i, value) with each integer sample shifted down to its significant bits.
template <std::uint32_t Bytes, typename Sink>
void each_integer(const std::uint8_t* in, std::size_t count, std::uint16_t bits, Sink sink) {
  // The significant bits sit at the top of the container. With 20 bits in 3 bytes the shift is 4,
  // and a stored 0x123450 yields 0x12345. The value is signed by then, so negative samples stay
  // negative.
  const unsigned shift = Bytes * 8 - bits;
  for (std::size_t i = 0; i < count; ++i, in += Bytes) sink(i, stored_integer<Bytes>(in) >> shift);
}

template <typename Sink>
void each_integer(std::uint32_t container_bytes, const std::uint8_t* in, std::size_t count, std::uint16_t bits,
                  Sink sink) {
  // The width is chosen once, outside the sample loop. The default case stands for 4 bytes,
  // because read_samples refuses other widths before decoding.
  switch (container_bytes) {
    case 1:
      return each_integer<1>(in, count, bits, sink);
    case 2:
      return each_integer<2>(in, count, bits, sink);
    case 3:
      return each_integer<3>(in, count, bits, sink);
    default:
      return each_integer<4>(in, count, bits, sink);
  }
}

// Integers divided by 2^(bits - 1); floats as stored.
void decode_f32(const WavFormat& wav_format, std::uint32_t container_bytes, const std::uint8_t* in, std::size_t count,
                float* out) {
  if (wav_format.sample_format == WavSampleFormat::floating) {
    for (std::size_t i = 0; i < count; ++i) out[i] = std::bit_cast<float>(le32(in + 4 * i));
    return;
  }
  // For 16 bits the scale is 32768, so -32768 becomes -1.0 and 32767 stays just below 1.0.
  const float scale = static_cast<float>(std::uint64_t{1} << (wav_format.bits_per_sample - 1));
  each_integer(container_bytes, in, count, wav_format.bits_per_sample,
               [out, scale](std::size_t i, std::int32_t v) { out[i] = static_cast<float>(v) / scale; });
}

void decode_i32(const WavFormat& wav_format, std::uint32_t container_bytes, const std::uint8_t* in, std::size_t count,
                std::int32_t* out) {
  each_integer(container_bytes, in, count, wav_format.bits_per_sample, [out](std::size_t i, std::int32_t v) { out[i] = v; });
}

void put16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}

void put32(std::string& out, std::uint32_t v) {
  // Lowest byte first: 44100, or 0xAC44, is written as 44 AC 00 00.
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

WavReader::WavReader(std::unique_ptr<WavSource> source, WavFormat wav_format, std::uint32_t container_bytes,
                     std::uint64_t data_offset, std::uint32_t total_samples)
    : source_(std::move(source)),
      format_(wav_format),
      container_bytes_(container_bytes),
      data_offset_(data_offset),
      total_samples_(total_samples) {}

std::expected<WavReader, WavError> WavReader::open(std::unique_ptr<WavSource> source) {
  // Reused for the file header, each chunk header and the fmt fields; 40 bytes reach to the end of
  // an extensible format's GUID.
  std::array<std::uint8_t, 40> buffer{};
  auto complete = read_exact(*source, 0, buffer.data(), 12);
  if (!complete) return std::unexpected(complete.error());
  if (!*complete || std::memcmp(buffer.data(), "RIFF", 4) != 0) return std::unexpected(invalid("no RIFF tag found"));
  if (std::memcmp(buffer.data() + 8, "WAVE", 4) != 0) return std::unexpected(invalid("no WAVE tag found"));

  std::optional<FormatChunk> format;
  std::uint64_t offset = 12;
  while (true) {
    complete = read_exact(*source, offset, buffer.data(), 8);
    if (!complete) return std::unexpected(complete.error());
    // Running out of chunks is the way a file without a data chunk ends the walk; the message
    // depends on whether a fmt chunk was met before.
    if (!*complete) return std::unexpected(invalid(format ? "no data chunk found" : "no fmt chunk found"));
    const std::uint32_t size = le32(buffer.data() + 4);
    if (std::memcmp(buffer.data(), "data", 4) == 0) {
      if (!format) return std::unexpected(invalid("data chunk before fmt chunk"));
      // Rounded down, so 1001 bytes of 2-byte samples count as 500. The size is taken as
      // announced; data that stops sooner shows up as a truncated error while reading.
      const std::uint32_t total = format->container_bytes == 0 ? 0 : size / format->container_bytes;
      return WavReader(std::move(source), format->wav_format, format->container_bytes, offset + 8, total);
    }
    if (std::memcmp(buffer.data(), "fmt ", 4) == 0) {
      // A longer fmt chunk is read only as far as the fields used here, while the step to the next
      // chunk still covers its full size.
      const std::uint32_t read_size = std::min<std::uint32_t>(size, buffer.size());
      complete = read_exact(*source, offset + 8, buffer.data(), read_size);
      if (!complete) return std::unexpected(complete.error());
      if (!*complete) return std::unexpected(invalid("fmt chunk cut short"));
      auto parsed = parse_format(buffer.data(), read_size);
      if (!parsed) return std::unexpected(parsed.error());
      format = *parsed;
    }
    // Added in 64 bits, so a size near 4 GiB cannot wrap the offset. A chunk of 17 bytes advances
    // it by 8 + 17 + 1 = 26.
    offset += 8 + std::uint64_t{size} + (size & 1u);  // chunks are padded to an even length
  }
}

std::expected<WavReader, WavError> WavReader::open_bytes(std::string_view bytes) {
  return open(std::make_unique<MemorySource>(bytes));
}

std::expected<WavReader, WavError> WavReader::open_file(const std::filesystem::path& path) {
  // Non-blocking, so that a pipe or device in place of a file fails instead of waiting for a writer.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return std::unexpected(WavError{WavError::Kind::io, last_os_error_text()});
  // The source takes over the descriptor before the checks below, so their early returns close it.
  auto source = std::make_unique<FileSource>(fd);
  struct stat status {};
  if (::fstat(fd, &status) != 0) return std::unexpected(WavError{WavError::Kind::io, last_os_error_text()});
  // A pipe opened for reading without blocking can succeed, so the file type is checked before the
  // first read.
  if (!S_ISREG(status.st_mode)) return std::unexpected(invalid("not a regular file"));
  return open(std::move(source));
}

std::expected<void, WavError> WavReader::seek(std::uint32_t frame) {
  // Multiplied in 64 bits so that a large frame number cannot wrap; frame 100 of a stereo file is
  // sample 200. No channels count as one. Landing exactly on the end is allowed, and a read from
  // there appends nothing.
  const std::uint64_t sample = std::uint64_t{frame} * std::max<std::uint16_t>(format_.channels, 1);
  if (sample > total_samples_) return std::unexpected(invalid("seek beyond the end of the data"));
  position_ = static_cast<std::uint32_t>(sample);
  return {};
}

template <typename T, typename Decode>
std::expected<void, WavError> WavReader::read_samples(std::size_t count, std::vector<T>& out, Decode decode) {
  // The position stays at or below the total, so the subtraction cannot wrap.
  std::size_t wanted = std::min<std::size_t>(count, total_samples_ - position_);
  if (wanted == 0) return {};
  // Also keeps a container size of zero away from the divisions below.
  if (!decodable(format_, container_bytes_)) {
    return std::unexpected(invalid("unsupported sample width of " + std::to_string(format_.bits_per_sample) + " bits"));
  }
  std::array<std::uint8_t, 1 << 16> buffer;
  // Whole samples only, so that none is split between two reads: 3-byte samples give 21845 per
  // read, using 65535 of the 65536 bytes.
  const std::size_t per_read = buffer.size() / container_bytes_;
  while (wanted > 0) {
    const std::size_t samples = std::min(wanted, per_read);
    const std::uint64_t offset = data_offset_ + std::uint64_t{position_} * container_bytes_;
    auto got = source_->read_at(offset, std::as_writable_bytes(std::span(buffer.data(), samples * container_bytes_)));
    if (!got) return std::unexpected(WavError{WavError::Kind::io, std::move(got.error())});
    // Leftover bytes of an incomplete sample are dropped.
    const std::size_t whole = *got / container_bytes_;
    const std::size_t old_size = out.size();
    out.resize(old_size + whole);
    decode(format_, container_bytes_, buffer.data(), whole, out.data() + old_size);
    position_ += static_cast<std::uint32_t>(whole);
    // Checked after the decoded samples were appended and the position moved, so on a truncated
    // file the caller keeps everything that could be read. Samples from earlier rounds likewise
    // remain in `out` after an I/O error.
    if (whole < samples) return std::unexpected(WavError{WavError::Kind::truncated, "unexpected end of the data"});
    wanted -= samples;
  }
  return {};
}

std::expected<void, WavError> WavReader::read_f32(std::size_t count, std::vector<float>& out) {
  return read_samples(count, out, decode_f32);
}

std::expected<void, WavError> WavReader::read_i32(std::size_t count, std::vector<std::int32_t>& out) {
  // Without this the bit patterns of floats would be decoded as integers.
  if (format_.sample_format != WavSampleFormat::integer) return std::unexpected(invalid("the samples are not integers"));
  return read_samples(count, out, decode_i32);
}

std::expected<std::string, std::string> encode_wav_pcm16(std::uint16_t channels, std::uint32_t sample_rate,
                                                         std::span<const std::int16_t> samples) {
  if (channels == 0) return std::unexpected("a WAV file needs at least one channel");
  const std::uint64_t block_align = std::uint64_t{channels} * 2;
  const std::uint64_t byte_rate = std::uint64_t{sample_rate} * block_align;
  const std::uint64_t data_bytes = std::uint64_t{samples.size()} * 2;
  // The block size has a 16-bit header field, which allows up to 32767 channels, and the byte rate
  // a 32-bit one. Both were computed in 64 bits, so the comparison sees the true values.
  if (block_align > std::numeric_limits<std::uint16_t>::max() ||
      byte_rate > std::numeric_limits<std::uint32_t>::max()) {
    return std::unexpected("the format does not fit a WAV header");
  }
  // The RIFF size below is the larger of the two stored sizes, so it sets the limit: 36 header
  // bytes plus the data must fit 32 bits.
  if (data_bytes > std::numeric_limits<std::uint32_t>::max() - (kPcm16HeaderBytes - 8)) {
    return std::unexpected("too much audio for one WAV file");
  }
  std::string out;
  out.reserve(kPcm16HeaderBytes + data_bytes);
  out.append("RIFF");
  // Leaves out the RIFF tag and this field itself: 100 samples give 36 + 200 = 236.
  put32(out, static_cast<std::uint32_t>(kPcm16HeaderBytes - 8 + data_bytes));
  out.append("WAVEfmt ");
  put32(out, 16);
  put16(out, kFormatPcm);
  put16(out, channels);
  put32(out, sample_rate);
  put32(out, static_cast<std::uint32_t>(byte_rate));
  put16(out, static_cast<std::uint16_t>(block_align));
  put16(out, 16);
  out.append("data");
  put32(out, static_cast<std::uint32_t>(data_bytes));
  // The cast keeps the two's complement bits: -2 becomes 0xFFFE and is stored as FE FF. Two bytes
  // per sample keep the data length even, so no padding byte follows.
  for (const std::int16_t sample : samples) put16(out, static_cast<std::uint16_t>(sample));
  return out;
}

}  // namespace tonwick
