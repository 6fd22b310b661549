/*
 * Plays the part of a sound server in tests: it keeps a scripted device list, answers host calls
 * from it, and runs stream callbacks when a test asks for it. Each host operation goes through
 * begin_call(), which counts it, runs the test's hook and takes a scripted failure, before the
 * device list is consulted. build() creates a StreamState that the code under test reaches through
 * a FakeAudioStream and the test through a FakeStream. The host's mutex covers devices, failures
 * and the stream list, while each StreamState has its own mutex for its flags and callbacks.
 */
#include "platform/audio/fake_host.h"

#include <algorithm>
#include <iostream>

namespace tonwick {
namespace fake_audio {

// Shared by the FakeAudioStream, the host's stream list and the test's FakeStream handles, so it
// outlives the stream and a test can still ask whether a destroyed stream was closed.
struct StreamState {
  // device, config and format are set before build() shares the state and stay unchanged
  // afterwards, which is why FakeStream reads them without the lock.
  AudioDevice device;
  StreamConfig config;
  SampleFormat format;
  InputCallback on_input;
  OutputCallback on_output;
  ErrorCallback on_error;

  // Held while a callback runs, so that destroying the stream waits for it.
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  // Stays true after a failure or a close, so wait_started() also succeeds on a stream that was
  // started and has already ended.
  bool started = false;
  bool closed = false;
  std::optional<AudioError> failure;

  bool running() const { return started && !closed && !failure; }  // lock held
};

}  // namespace fake_audio

namespace {

using fake_audio::StreamState;

bool matches(const StreamState& state, std::optional<SampleFormat> format) {
  // An empty optional means the test's type is none of the ten sample types; it compares unequal
  // to every format and is refused here.
  if (format == state.format) return true;
  std::cerr << "fake stream: the test's sample type does not match " << sample_format_name(state.format) << '\n';
  return false;
}

// Marks the stream failed and runs its error callback on the calling thread with the stream's lock
// held. A closed or already failed stream returns false, which keeps the callback to one call per
// stream. A stream that was built but not started fails too.
bool fail_stream(StreamState& state, const AudioError& error) {
  std::lock_guard lock(state.mutex);
  if (state.closed || state.failure) return false;
  state.failure = error;
  if (state.on_error) state.on_error(error);
  state.changed.notify_all();
  return true;
}

// The stream object that the code under test owns. It refers to the host for start(), so the host
// must still exist when start() is called.
class FakeAudioStream final : public AudioStream {
 public:
  FakeAudioStream(FakeAudioHost& host, std::shared_ptr<StreamState> state) : host_(host), state_(std::move(state)) {}

  ~FakeAudioStream() override {
    std::lock_guard lock(state_->mutex);
    state_->closed = true;
    // What the callbacks hold is released now, as a real stream releases it.
    state_->on_input = nullptr;
    state_->on_output = nullptr;
    state_->on_error = nullptr;
    state_->changed.notify_all();
  }

  std::expected<void, AudioError> start() override {
    // Runs before the stream's lock is taken, because the test's hook may remove the device, and
    // that locks this same stream to fail it. Such a failure is then returned by the check below.
    if (auto error = host_.begin_call(FakeAudioHost::Call::start)) return std::unexpected(*error);
    std::lock_guard lock(state_->mutex);
    if (state_->failure) return std::unexpected(*state_->failure);
    state_->started = true;
    state_->changed.notify_all();
    return {};
  }

 private:
  FakeAudioHost& host_;
  std::shared_ptr<StreamState> state_;
};

}  // namespace

const AudioDevice& FakeStream::device() const { return state_->device; }
StreamConfig FakeStream::config() const { return state_->config; }
SampleFormat FakeStream::format() const { return state_->format; }

bool FakeStream::started() const {
  std::lock_guard lock(state_->mutex);
  return state_->started;
}

bool FakeStream::closed() const {
  std::lock_guard lock(state_->mutex);
  return state_->closed;
}

bool FakeStream::wait_started(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->started; });
}

bool FakeStream::wait_closed(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(state_->mutex);
  return state_->changed.wait_for(lock, timeout, [&] { return state_->closed; });
}

bool FakeStream::push_bytes(std::optional<SampleFormat> format, std::span<const std::byte> bytes) {
  std::lock_guard lock(state_->mutex);
  // An output stream has no input callback, so pushing to it returns false just as pushing to a
  // stopped stream does.
  if (!matches(*state_, format) || !state_->running() || !state_->on_input) return false;
  // The bytes go through uncut, so a test can end a buffer in the middle of a frame.
  state_->on_input(InputBuffer{state_->format, bytes});
  return true;
}

bool FakeStream::pull_bytes(std::optional<SampleFormat> format, std::span<std::byte> bytes,
                            std::chrono::nanoseconds latency) {
  std::lock_guard lock(state_->mutex);
  if (!matches(*state_, format) || !state_->running() || !state_->on_output) return false;
  const auto now = std::chrono::steady_clock::now();
  // With a latency of 20 ms the callback is told that its first frame is heard 20 ms after `now`;
  // with zero both instants are equal.
  const auto playback = now + std::chrono::duration_cast<std::chrono::steady_clock::duration>(latency);
  state_->on_output(OutputBuffer{state_->format, bytes}, OutputTiming{now, playback});
  return true;
}

bool FakeStream::fail(const AudioError& error) { return fail_stream(*state_, error); }

FakeAudioHost::~FakeAudioHost() = default;

void FakeAudioHost::add_device(const AudioDevice& device, const DeviceConfig& config) {
  std::lock_guard lock(mutex_);
  devices_.push_back(Entry{device, config});
}

void FakeAudioHost::remove_device(std::string_view id) {
  // The streams are collected under the host's lock but failed after it is released, so error
  // callbacks run without that lock. The shared pointers keep each state alive in between.
  std::vector<std::shared_ptr<StreamState>> affected;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(devices_, [&](const Entry& entry) { return entry.device.id == id; });
    for (const auto& stream : streams_) {
      if (stream->device.id == id) affected.push_back(stream);
    }
  }
  for (const auto& stream : affected) {
    fail_stream(*stream, AudioError{AudioErrorKind::device_not_available, "the audio device is not available"});
  }
}

void FakeAudioHost::set_default(DeviceDirection direction, std::string id) {
  // The id is not checked against the device list here; the lookups do that when asked, so a
  // default may be set before its device is added.
  std::lock_guard lock(mutex_);
  (direction == DeviceDirection::input ? default_input_ : default_output_) = std::move(id);
}

void FakeAudioHost::fail(Call call, AudioError error, std::size_t times) {
  std::lock_guard lock(mutex_);
  // Failures of the same call are used up in the order they were added. With `times` = 2 the next
  // two such calls fail and the third succeeds, unless another failure is queued.
  failures_.push_back(Failure{call, std::move(error), times});
}

void FakeAudioHost::on_call(std::function<void(Call)> hook) {
  std::lock_guard lock(mutex_);
  hook_ = std::move(hook);
}

std::size_t FakeAudioHost::call_count(Call call) const {
  std::lock_guard lock(mutex_);
  // The enumerator's value is the index, so the vector's size of eight has to grow with the Call
  // enum.
  return call_counts_[static_cast<std::size_t>(call)];
}

std::optional<FakeStream> FakeAudioHost::wait_for_stream(std::size_t index, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // Streams are not removed from the list when they are destroyed, so an index keeps naming the
  // same stream. Index 1 waits until two have been built.
  if (!changed_.wait_for(lock, timeout, [&] { return streams_.size() > index; })) return std::nullopt;
  return FakeStream(streams_[index]);
}

std::size_t FakeAudioHost::stream_count() const {
  std::lock_guard lock(mutex_);
  return streams_.size();
}

// The hook is copied so that it can run unlocked and call the host's own setters. Failures are
// looked up after it, so one that the hook adds for this call already hits this call.
std::optional<AudioError> FakeAudioHost::begin_call(Call call) {
  std::function<void(Call)> hook;
  {
    std::lock_guard lock(mutex_);
    ++call_counts_[static_cast<std::size_t>(call)];
    hook = hook_;
  }
  if (hook) hook(call);
  std::lock_guard lock(mutex_);
  return take_failure(call);
}

std::optional<AudioError> FakeAudioHost::take_failure(Call call) {
  const auto found = std::ranges::find_if(failures_, [&](const Failure& failure) { return failure.call == call; });
  if (found == failures_.end()) return std::nullopt;
  // Copied out first, because the erase below destroys the entry.
  AudioError error = found->error;
  if (--found->remaining == 0) failures_.erase(found);
  return error;
}

// The pointer leads into devices_ and is good only while the lock is held, since adding or
// removing a device may move the entries.
const FakeAudioHost::Entry* FakeAudioHost::find(std::string_view id) const {
  const auto found = std::ranges::find_if(devices_, [&](const Entry& entry) { return entry.device.id == id; });
  return found == devices_.end() ? nullptr : &*found;
}

std::expected<std::vector<AudioDevice>, AudioError> FakeAudioHost::devices(DeviceDirection direction) {
  if (auto error = begin_call(Call::devices)) return std::unexpected(*error);
  std::lock_guard lock(mutex_);
  std::vector<AudioDevice> listed;
  for (const Entry& entry : devices_) {
    if (entry.device.direction == direction) listed.push_back(entry.device);
  }
  return listed;
}

std::expected<std::string, AudioError> FakeAudioHost::default_device_id(DeviceDirection direction) {
  if (auto error = begin_call(Call::default_device_id)) return std::unexpected(*error);
  std::lock_guard lock(mutex_);
  const std::string& id = direction == DeviceDirection::input ? default_input_ : default_output_;
  if (id.empty() || find(id) == nullptr) {
    return std::unexpected(AudioError{AudioErrorKind::device_not_available, "no default device"});
  }
  return id;
}

std::optional<AudioDevice> FakeAudioHost::default_device(DeviceDirection direction) {
  if (begin_call(Call::default_device)) return std::nullopt;
  std::lock_guard lock(mutex_);
  const Entry* entry = find(direction == DeviceDirection::input ? default_input_ : default_output_);
  if (entry == nullptr) return std::nullopt;
  return entry->device;
}

bool FakeAudioHost::is_active(std::string_view id) {
  if (begin_call(Call::is_active)) return false;
  std::lock_guard lock(mutex_);
  return find(id) != nullptr;
}

std::expected<DeviceConfig, AudioError> FakeAudioHost::default_config(const AudioDevice& device) {
  if (auto error = begin_call(Call::default_config)) return std::unexpected(*error);
  std::lock_guard lock(mutex_);
  const Entry* entry = find(device.id);
  if (entry == nullptr) {
    return std::unexpected(AudioError{AudioErrorKind::device_not_available, "the audio device is not available"});
  }
  return entry->config;
}

std::expected<std::unique_ptr<AudioStream>, AudioError> FakeAudioHost::build_input_stream(
    const AudioDevice& device, const StreamConfig& config, SampleFormat format, InputCallback on_data,
    ErrorCallback on_error) {
  return build(Call::build_input, device, config, format, std::move(on_data), nullptr, std::move(on_error));
}

std::expected<std::unique_ptr<AudioStream>, AudioError> FakeAudioHost::build_output_stream(
    const AudioDevice& device, const StreamConfig& config, SampleFormat format, OutputCallback on_data,
    ErrorCallback on_error) {
  return build(Call::build_output, device, config, format, nullptr, std::move(on_data), std::move(on_error));
}

std::expected<std::unique_ptr<AudioStream>, AudioError> FakeAudioHost::build(
    Call call, const AudioDevice& device, const StreamConfig& config, SampleFormat format, InputCallback on_input,
    OutputCallback on_output, ErrorCallback on_error) {
  if (auto error = begin_call(call)) return std::unexpected(*error);
  std::lock_guard lock(mutex_);
  if (find(device.id) == nullptr) {
    return std::unexpected(AudioError{AudioErrorKind::device_not_available, "the audio device is not available"});
  }
  // The direction follows from which build call was made. Any nonzero channel count and rate pass;
  // they are not compared with the device's own configuration.
  const auto direction = call == Call::build_input ? DeviceDirection::input : DeviceDirection::output;
  if (device.direction != direction || config.channels == 0 || config.sample_rate == 0) {
    return std::unexpected(AudioError{AudioErrorKind::config_not_supported, "stream configuration is not supported"});
  }
  auto state = std::make_shared<StreamState>();
  state->device = device;
  state->config = config;
  state->format = format;
  state->on_input = std::move(on_input);
  state->on_output = std::move(on_output);
  state->on_error = std::move(on_error);
  // The list keeps its own reference, and the notify below wakes wait_for_stream(). A test may
  // hold the handle before build() returns, but nothing runs on it until start().
  streams_.push_back(state);
  changed_.notify_all();
  return std::make_unique<FakeAudioStream>(*this, std::move(state));
}

}  // namespace tonwick
