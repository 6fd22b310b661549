/*
 * Gathers decoded buffers into one growing run of interleaved 16-bit samples. A buffer with the
 * first one's channel count and rate goes straight through frame_to_pcm16; a differing one is
 * resampled to doubles and then narrowed. Both ways end in put, which keeps the sample limit. The
 * resampler holds some input back, so it is drained before a matching buffer or a new kind of
 * differing one follows, and the caller needs finish after the last append, before take, to get
 * the tail.
 */
#include "audio_convert/frame_collector.h"

#include "audio_convert/huge_pages.h"
#include "audio_convert/sample_conversion.h"

#include <algorithm>
#include <cstdint>
#include <limits>

namespace tonwick {
namespace {

// Headroom over the announced length: encoders pad, and estimates from the bit rate are rough.
std::size_t with_headroom(std::size_t expected) {
  // 960000 announced samples reserve 960000 + 60000 + 65536 = 1085536; an unknown length stays 0
  // and reserves nothing.
  return expected > 0 ? expected + expected / 16 + 65536 : 0;
}

void reserve(std::vector<std::int16_t>& samples, std::size_t capacity) {
  samples.reserve(capacity);
  // The advice belongs to the memory block, not to the vector, so it is given again after each
  // reallocation.
  advise_huge_pages(samples.data(), samples.capacity() * sizeof(std::int16_t));
}

// The layout as the converter reads it: channels of unknown order count as the usual layout of that many.
void copy_for_conversion(AVChannelLayout& to, const AVChannelLayout& from) {
  // Released first because av_channel_layout_default overwrites its target without freeing a
  // custom channel map.
  av_channel_layout_uninit(&to);
  if (from.order == AV_CHANNEL_ORDER_UNSPEC || av_channel_layout_copy(&to, &from) < 0) {
    av_channel_layout_default(&to, from.nb_channels);
  }
}

}  // namespace

FrameCollector::FrameCollector(std::size_t max_samples, std::size_t expected_samples) : max_samples_(max_samples) {
  reserve(pcm_.samples, std::min(max_samples_, with_headroom(expected_samples)));
}

FrameCollector::~FrameCollector() {
  av_channel_layout_uninit(&layout_);
  av_channel_layout_uninit(&converter_layout_);
}

FrameCollector::Result FrameCollector::append(const AVFrame& frame) {
  const int channels = frame.ch_layout.nb_channels;
  // The count is stored in 16 bits: 65537 channels would otherwise be kept as 1.
  if (channels <= 0 || channels > std::numeric_limits<std::uint16_t>::max() || frame.sample_rate <= 0) {
    return Result::unconvertible;
  }
  // A channel count of 0 marks that no buffer has been accepted yet.
  if (pcm_.channels == 0) {
    pcm_.channels = static_cast<std::uint16_t>(channels);
    pcm_.sample_rate = static_cast<std::uint32_t>(frame.sample_rate);
    copy_for_conversion(layout_, frame.ch_layout);
  }
  if (!matches_layout(frame)) return append_converted(frame);
  // What the converter still holds comes from earlier buffers, so it has to be appended before
  // this one to keep the time order.
  if (const Result drained = finish(); drained != Result::appended) return drained;
  const std::size_t count = static_cast<std::size_t>(frame.nb_samples) * static_cast<std::size_t>(channels);
  return put(count, [&](std::int16_t* out) { frame_to_pcm16(frame, out); });
}

// Flushes the converter and drops it, also when the flush failed; a second call finds none and
// changes nothing.
FrameCollector::Result FrameCollector::finish() {
  if (!converter_) return Result::appended;
  const Result drained = drain_converter(nullptr);
  converter_.reset();
  return drained;
}

PcmAudio FrameCollector::take() {
  // Only an announced length far beyond the real one leaves much unused room.
  if (pcm_.samples.capacity() / 2 > pcm_.samples.size()) pcm_.samples.shrink_to_fit();
  // The move empties only the samples: the channel count and rate stay set in the collector.
  return std::move(pcm_);
}

bool FrameCollector::matches_layout(const AVFrame& frame) const {
  return frame.ch_layout.nb_channels == pcm_.channels &&
         static_cast<std::uint32_t>(frame.sample_rate) == pcm_.sample_rate;
}

FrameCollector::Result FrameCollector::append_converted(const AVFrame& frame) {
  // One converter serves a run of like buffers, since its filter carries over from one to the
  // next; opening one for each buffer would break the signal at the joins.
  if (!converter_takes(frame)) {
    if (const Result drained = finish(); drained != Result::appended) return drained;
    if (!open_converter(frame)) return Result::unconvertible;
  }
  return drain_converter(&frame);
}

bool FrameCollector::converter_takes(const AVFrame& frame) const {
  AVChannelLayout layout{};
  // Brought to the same form as converter_layout_ first, or a layout of unknown order would never
  // equal the stored default and each buffer would reopen the converter.
  copy_for_conversion(layout, frame.ch_layout);
  const bool same = converter_ && converter_rate_ == frame.sample_rate && converter_format_ == frame.format &&
                    av_channel_layout_compare(&layout, &converter_layout_) == 0;
  av_channel_layout_uninit(&layout);
  return same;
}

bool FrameCollector::open_converter(const AVFrame& frame) {
  copy_for_conversion(converter_layout_, frame.ch_layout);
  converter_rate_ = frame.sample_rate;
  converter_format_ = frame.format;
  SwrContext* raw = nullptr;
  const int code = swr_alloc_set_opts2(&raw, &layout_, AV_SAMPLE_FMT_DBL, static_cast<int>(pcm_.sample_rate),
                                       &converter_layout_, static_cast<AVSampleFormat>(frame.format),
                                       frame.sample_rate, 0, nullptr);
  converter_.reset(raw);
  if (code >= 0 && swr_init(raw) >= 0) return true;
  // The stored rate, format and layout now describe a converter that does not exist;
  // converter_takes tests the pointer first, so they cannot match by mistake.
  converter_.reset();
  return false;
}

// Converts `frame` (or, when null, what the converter holds back) and appends the result.
FrameCollector::Result FrameCollector::drain_converter(const AVFrame* frame) {
  const int in_frames = frame != nullptr ? frame->nb_samples : 0;
  // An upper bound that includes the samples held back; swr_convert may make fewer, so only `made`
  // frames are passed on.
  const int room = swr_get_out_samples(converter_.get(), in_frames);
  if (room < 0) return Result::unconvertible;
  converted_.resize(static_cast<std::size_t>(room) * pcm_.channels);
  auto* out = reinterpret_cast<std::uint8_t*>(converted_.data());
  const auto** in = frame != nullptr ? const_cast<const std::uint8_t**>(frame->extended_data) : nullptr;
  const int made = swr_convert(converter_.get(), &out, room, in, in_frames);
  if (made < 0) return Result::unconvertible;
  const std::size_t count = static_cast<std::size_t>(made) * pcm_.channels;
  const std::span<const double> converted(converted_.data(), count);
  return put(count, [&](std::int16_t* out) { doubles_to_pcm16(converted, out); });
}

// The buffer is converted into a small scratch area that stays in the cache and
// then copied to the end of the samples: so their memory is written once, not
// first cleared by a resize and then overwritten.
template <typename Convert>
FrameCollector::Result FrameCollector::put(std::size_t count, Convert convert) {
  auto& samples = pcm_.samples;
  // Subtracting cannot wrap, as the size never passes the limit, while size + count could
  // overflow.
  if (count > max_samples_ - samples.size()) return Result::too_long;
  const std::size_t needed = samples.size() + count;
  if (needed > samples.capacity()) {
    // Grows by half to keep reallocations rare: a full 1000000 plus 2048 gives 1500000. The limit
    // cannot cut below `needed`, which was checked against it above.
    reserve(samples, std::min(max_samples_, std::max(needed, samples.capacity() + samples.capacity() / 2)));
  }
  scratch_.resize(count);
  convert(scratch_.data());
  samples.insert(samples.end(), scratch_.begin(), scratch_.end());
  return Result::appended;
}

}  // namespace tonwick
