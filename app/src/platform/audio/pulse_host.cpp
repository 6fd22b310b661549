/*
 * Implements the audio device layer on the PulseAudio client library. Host queries run one at a
 * time through PulseHost::ask() on a shared connection that is opened on first use and replaced
 * once it is no longer ready, while each stream opens a connection with its own main loop thread.
 * Library requests are asynchronous: the caller holds the main loop's lock, starts an operation
 * and waits, and a callback on the loop thread stores the result and signals. A stream is built
 * corked; start() uncorks it, after which on_write() pulls output from the data callback and
 * on_read() hands input to it.
 */
#include "platform/audio/pulse_host.h"

#include <pulse/pulseaudio.h>

#include <algorithm>
#include <cstdint>
#include <mutex>

namespace tonwick {
namespace {

constexpr const char* kClientName = "Tonwick";
constexpr pa_usec_t kOutputBufferUsec = 50'000;  // what the server keeps queued for an output
constexpr pa_usec_t kInputFragmentUsec = 20'000;  // how much an input delivers at a time
constexpr pa_usec_t kScratchUsec = 100'000;       // the callbacks' own buffer; larger requests come in parts

AudioError error_from_code(int code) {
  switch (code) {
    case PA_ERR_NOENTITY:
    // The library reports PA_ERR_KILLED when the server ends a stream, for instance because its
    // sink was removed, so it counts as a lost device just like an unknown name.
    case PA_ERR_KILLED:
      return {AudioErrorKind::device_not_available, "the audio device is not available"};
    case PA_ERR_ACCESS:
    case PA_ERR_AUTHKEY:
      return {AudioErrorKind::access_denied, pa_strerror(code)};
    case PA_ERR_NOTSUPPORTED:
      return {AudioErrorKind::config_not_supported, pa_strerror(code)};
    default:
      return {AudioErrorKind::other, pa_strerror(code)};
  }
}

AudioError unsupported(std::string message) { return {AudioErrorKind::config_not_supported, std::move(message)}; }

// The NE formats use the machine's byte order, so callbacks work on plain C++ integers and floats.
// Formats without an entry, such as i64 or u16, give PA_SAMPLE_INVALID, which PulseStream::build()
// turns into config_not_supported.
pa_sample_format_t pulse_format(SampleFormat format) {
  switch (format) {
    case SampleFormat::u8: return PA_SAMPLE_U8;
    case SampleFormat::i16: return PA_SAMPLE_S16NE;
    case SampleFormat::i32: return PA_SAMPLE_S32NE;
    case SampleFormat::f32: return PA_SAMPLE_FLOAT32NE;
    default: return PA_SAMPLE_INVALID;
  }
}

// The server converts every format, so a device offers its own format when
// that is 16-bit and 32-bit float otherwise: nothing of a 24- or 32-bit device
// is lost, and every user of the layer reads these two.
SampleFormat default_format_of(pa_sample_format_t format) {
  return format == PA_SAMPLE_S16NE ? SampleFormat::i16 : SampleFormat::f32;
}

// Holds the main loop's lock for a scope. PulseAudio forbids taking this lock on the loop's own
// thread, so the callbacks below must not create one; they already run with it held.
class MainloopLock {
 public:
  explicit MainloopLock(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
  ~MainloopLock() { pa_threaded_mainloop_unlock(loop_); }
  MainloopLock(const MainloopLock&) = delete;
  MainloopLock& operator=(const MainloopLock&) = delete;

 private:
  pa_threaded_mainloop* loop_;
};

// Wakes the threads waiting on the loop. The 0 means the loop thread does not pause until a waiter
// has accepted the signal; a waiter continues once the callback's thread gives up the lock, and
// must check its condition again.
void signal_loop(pa_threaded_mainloop* loop) { pa_threaded_mainloop_signal(loop, 0); }

// One connection to the sound server: a context served by its own main loop
// thread. Everything that touches the context holds the main loop's lock.
class PulseConnection {
 public:
  static std::expected<std::unique_ptr<PulseConnection>, AudioError> open(const char* thread_name) {
    std::unique_ptr<PulseConnection> connection(new PulseConnection);
    connection->loop_ = pa_threaded_mainloop_new();
    if (connection->loop_ == nullptr) return std::unexpected(AudioError{AudioErrorKind::other, "out of memory"});
    pa_threaded_mainloop_set_name(connection->loop_, thread_name);
    connection->context_ = pa_context_new(pa_threaded_mainloop_get_api(connection->loop_), kClientName);
    if (connection->context_ == nullptr) return std::unexpected(AudioError{AudioErrorKind::other, "out of memory"});
    // Set before connecting, so that no state change is missed by the wait below. Until the loop's
    // thread is started nothing else touches the context, so these steps need no lock.
    pa_context_set_state_callback(connection->context_, on_context_state, connection->loop_);
    // NOAUTOSPAWN makes the connection fail when no server is running, instead of starting one.
    if (pa_context_connect(connection->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
      return std::unexpected(error_from_code(pa_context_errno(connection->context_)));
    }
    if (pa_threaded_mainloop_start(connection->loop_) < 0) {
      return std::unexpected(AudioError{AudioErrorKind::other, "cannot start the sound server's thread"});
    }
    // Declared after `connection`, so an error return releases the lock before the connection's
    // destructor stops the loop, which must not happen with the lock held.
    MainloopLock lock(connection->loop_);
    while (pa_context_get_state(connection->context_) != PA_CONTEXT_READY) {
      if (!PA_CONTEXT_IS_GOOD(pa_context_get_state(connection->context_))) {
        return std::unexpected(connection->error());
      }
      connection->wait();
    }
    return connection;
  }

  ~PulseConnection() {
    // The order matters: disconnect under the lock, stop the thread without it, and drop the
    // context and the loop only when no thread serves them any more. Both pointers may still be
    // null when open() gave up early.
    if (context_ != nullptr) {
      {
        MainloopLock lock(loop_);
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
      }
      pa_threaded_mainloop_stop(loop_);
      pa_context_unref(context_);
    }
    if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
  }

  PulseConnection(const PulseConnection&) = delete;
  PulseConnection& operator=(const PulseConnection&) = delete;

  pa_threaded_mainloop* loop() const { return loop_; }
  pa_context* context() const { return context_; }

  // The members below need the main loop's lock.
  bool ready() const { return pa_context_get_state(context_) == PA_CONTEXT_READY; }
  AudioError error() const { return error_from_code(pa_context_errno(context_)); }
  // Releases the lock while it sleeps and takes it again before returning, so callbacks can run in
  // between and anything read earlier may have changed.
  void wait() const { pa_threaded_mainloop_wait(loop_); }

  // Waits until `operation` has ended; true when it ran to its end.
  bool complete(pa_operation* operation) const {
    while (pa_operation_get_state(operation) == PA_OPERATION_RUNNING) wait();
    // The state is read before the reference is dropped, since that may free the operation. A
    // cancelled operation, as after a lost connection, gives false.
    const bool done = pa_operation_get_state(operation) == PA_OPERATION_DONE;
    pa_operation_unref(operation);
    return done;
  }

 private:
  PulseConnection() = default;

  static void on_context_state(pa_context*, void* loop) { signal_loop(static_cast<pa_threaded_mainloop*>(loop)); }

  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

// Devices of one direction as one introspection request answers them.
struct DeviceQuery {
  pa_threaded_mainloop* loop;
  DeviceDirection direction;
  std::vector<AudioDevice> devices;
  // Filled in step with `devices`: the spec at an index belongs to the device at the same index.
  std::vector<pa_sample_spec> specs;
  // A request the server refuses still ends as done, so its error code is carried here and checked
  // separately.
  int error = 0;
};

// Called once per device with eol 0 and then once more with a nonzero eol: positive at the end of
// the list, negative on an error. Two sinks thus mean three calls, and only the last one wakes the
// waiter. A device without a description goes by its id.
template <typename Info>
void collect_device(pa_context* context, const Info* info, int eol, void* userdata) {
  auto& query = *static_cast<DeviceQuery*>(userdata);
  if (eol < 0) query.error = pa_context_errno(context);
  if (eol == 0 && info != nullptr) {
    const char* name = info->description != nullptr ? info->description : info->name;
    query.devices.push_back(AudioDevice{info->name, name, query.direction});
    query.specs.push_back(info->sample_spec);
  }
  if (eol != 0) signal_loop(query.loop);
}

// All devices of a direction, or the one named `id` (lock held).
std::expected<DeviceQuery, AudioError> query_devices(const PulseConnection& connection, DeviceDirection direction,
                                                     const std::string* id = nullptr) {
  // The callback writes into this local through a raw pointer, so the function must not return
  // before the operation has ended; complete() sees to that.
  DeviceQuery query{connection.loop(), direction, {}, {}, 0};
  pa_context* context = connection.context();
  pa_operation* operation = nullptr;
  if (direction == DeviceDirection::output) {
    operation = id != nullptr ? pa_context_get_sink_info_by_name(context, id->c_str(), collect_device, &query)
                              : pa_context_get_sink_info_list(context, collect_device, &query);
  } else {
    operation = id != nullptr ? pa_context_get_source_info_by_name(context, id->c_str(), collect_device, &query)
                              : pa_context_get_source_info_list(context, collect_device, &query);
  }
  if (operation == nullptr) return std::unexpected(connection.error());
  if (!connection.complete(operation)) return std::unexpected(connection.error());
  // Looking up an id that the server does not know ends here, with an error instead of an empty
  // list.
  if (query.error != 0) return std::unexpected(error_from_code(query.error));
  return query;
}

struct ServerQuery {
  pa_threaded_mainloop* loop;
  std::string default_sink;
  std::string default_source;
};

void collect_server(pa_context*, const pa_server_info* info, void* userdata) {
  auto& query = *static_cast<ServerQuery*>(userdata);
  // A null info leaves both names empty, which query_default_id() then reports as a missing
  // default device.
  if (info != nullptr) {
    if (info->default_sink_name != nullptr) query.default_sink = info->default_sink_name;
    if (info->default_source_name != nullptr) query.default_source = info->default_source_name;
  }
  signal_loop(query.loop);
}

std::expected<std::string, AudioError> query_default_id(const PulseConnection& connection,
                                                        DeviceDirection direction) {
  // Lives on the stack like a DeviceQuery, so it too must stay in place until complete() returns.
  ServerQuery query{connection.loop(), {}, {}};
  pa_operation* operation = pa_context_get_server_info(connection.context(), collect_server, &query);
  if (operation == nullptr || !connection.complete(operation)) return std::unexpected(connection.error());
  std::string id = direction == DeviceDirection::output ? query.default_sink : query.default_source;
  if (id.empty()) {
    return std::unexpected(AudioError{AudioErrorKind::device_not_available,
                                      direction == DeviceDirection::output ? "no default output device"
                                                                           : "no default input device"});
  }
  return id;
}

// A stream with a connection of its own, so that its callbacks run on its own
// thread and stopping that thread ends them for good.
class PulseStream final : public AudioStream {
 public:
  static std::expected<std::unique_ptr<AudioStream>, AudioError> build(const AudioDevice& device,
                                                                      const StreamConfig& config, SampleFormat format,
                                                                      InputCallback on_input, OutputCallback on_output,
                                                                      ErrorCallback on_error) {
    // The channel count is narrowed to 8 bits here, so 257 would become 1 and look valid. The
    // range check below therefore tests config.channels and not the spec.
    const pa_sample_spec spec{pulse_format(format), config.sample_rate, static_cast<std::uint8_t>(config.channels)};
    if (spec.format == PA_SAMPLE_INVALID) {
      return std::unexpected(unsupported("sample format " + std::string(sample_format_name(format)) +
                                         " is not supported"));
    }
    if (config.channels == 0 || config.channels > PA_CHANNELS_MAX || !pa_sample_spec_valid(&spec)) {
      return std::unexpected(unsupported("stream configuration of " + std::to_string(config.channels) +
                                         " channels at " + std::to_string(config.sample_rate) +
                                         " Hz is not supported"));
    }
    std::unique_ptr<PulseStream> stream(new PulseStream);
    stream->direction_ = device.direction;
    stream->format_ = format;
    stream->frame_bytes_ = pa_frame_size(&spec);
    stream->rate_ = config.sample_rate;
    stream->on_input_ = std::move(on_input);
    stream->on_output_ = std::move(on_output);
    stream->on_error_ = std::move(on_error);
    // At 48000 Hz, stereo f32, 100 ms are 4800 frames of 8 bytes, or 38400 bytes. Below 10 Hz no
    // whole frame would fit, and the minimum of one frame keeps the loops that work in chunks
    // moving forward.
    const std::size_t scratch_frames = std::max<std::size_t>(1, pa_usec_to_bytes(kScratchUsec, &spec) / stream->frame_bytes_);
    stream->scratch_bytes_ = scratch_frames * stream->frame_bytes_;
    // Rounded up to whole elements, so the storage holds at least scratch_bytes_.
    stream->scratch_.resize((stream->scratch_bytes_ + sizeof(std::max_align_t) - 1) / sizeof(std::max_align_t));

    auto connection = PulseConnection::open(device.direction == DeviceDirection::output ? "audio-out" : "audio-in");
    if (!connection) return std::unexpected(connection.error());
    // By now the callbacks and the scratch buffer are in place; connect() registers the raw
    // pointer of this heap object, which stays the same when the unique_ptr is handed on.
    stream->connection_ = std::move(*connection);
    if (auto connected = stream->connect(device.id, spec); !connected) return std::unexpected(connected.error());
    return stream;
  }

  ~PulseStream() override {
    // build() may give up before there is a stream or even a connection, and then there is nothing
    // to detach.
    if (stream_ == nullptr) return;
    MainloopLock lock(connection_->loop());
    // The callbacks are detached under the lock, so none of them can reach this object while its
    // members are being destroyed, and the disconnect is not reported as a failure.
    pa_stream_set_state_callback(stream_, nullptr, nullptr);
    pa_stream_set_write_callback(stream_, nullptr, nullptr);
    pa_stream_set_read_callback(stream_, nullptr, nullptr);
    pa_stream_disconnect(stream_);
    pa_stream_unref(stream_);
  }  // the connection goes next and joins the thread

  std::expected<void, AudioError> start() override {
    MainloopLock lock(connection_->loop());
    if (failed_) return std::unexpected(*failed_);
    // Set before uncorking, because input and output callbacks may run while complete() waits, and
    // they ignore data and requests until this flag is set.
    started_ = true;
    uncorked_ = false;
    pa_operation* operation = pa_stream_cork(stream_, 0, on_uncorked, this);
    if (operation == nullptr || !connection_->complete(operation)) return std::unexpected(current_error());
    // The operation can run to its end and still have been refused by the server; on_uncorked()
    // records which it was.
    if (!uncorked_) return std::unexpected(current_error());
    return {};
  }

 private:
  PulseStream() = default;

  std::expected<void, AudioError> connect(const std::string& device_id, const pa_sample_spec& spec) {
    MainloopLock lock(connection_->loop());
    pa_channel_map map;
    // Gives a channel map for counts without a usual speaker layout too, by filling the rest with
    // auxiliary channels.
    pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_DEFAULT);
    const bool output = direction_ == DeviceDirection::output;
    stream_ = pa_stream_new(connection_->context(), output ? "playback" : "capture", &spec, &map);
    if (stream_ == nullptr) return std::unexpected(connection_->error());
    pa_stream_set_state_callback(stream_, on_state, this);
    constexpr auto kUnset = static_cast<std::uint32_t>(-1);
    // A field left at this value lets the server choose its own default.
    pa_buffer_attr attr{kUnset, kUnset, kUnset, kUnset, kUnset};
    // The stream starts corked so that no data flows before start(), and DONT_MOVE keeps it on the
    // device it was built for. The two timing flags let write() ask for the latency without a
    // round trip to the server.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_START_CORKED | PA_STREAM_DONT_MOVE |
                                                PA_STREAM_ADJUST_LATENCY | PA_STREAM_AUTO_TIMING_UPDATE |
                                                PA_STREAM_INTERPOLATE_TIMING);
    int result = 0;
    if (output) {
      // For stereo f32 at 48000 Hz, 50 ms come to 2400 frames, or 19200 bytes. With ADJUST_LATENCY
      // the server tries to fit the device's own latency into that figure.
      attr.tlength = static_cast<std::uint32_t>(pa_usec_to_bytes(kOutputBufferUsec, &spec));
      pa_stream_set_write_callback(stream_, on_write, this);
      result = pa_stream_connect_playback(stream_, device_id.c_str(), &attr, flags, nullptr, nullptr);
    } else {
      // For stereo f32 at 48000 Hz, 20 ms come to 960 frames, or 7680 bytes.
      attr.fragsize = static_cast<std::uint32_t>(pa_usec_to_bytes(kInputFragmentUsec, &spec));
      pa_stream_set_read_callback(stream_, on_read, this);
      result = pa_stream_connect_record(stream_, device_id.c_str(), &attr, flags);
    }
    if (result < 0) return std::unexpected(connection_->error());
    // on_state() signals on every state change, so the loop wakes for a failure as well as for
    // success.
    while (pa_stream_get_state(stream_) != PA_STREAM_READY) {
      if (!PA_STREAM_IS_GOOD(pa_stream_get_state(stream_))) return std::unexpected(connection_->error());
      connection_->wait();
    }
    // From here on a failure goes to the error callback; an earlier one is returned by build().
    // The lock is held from the last state check to this line, so no failure falls between the
    // two.
    ready_ = true;
    return {};
  }

  // The recorded failure comes first, since the context's error code may have changed after the
  // stream broke.
  AudioError current_error() const { return failed_ ? *failed_ : connection_->error(); }

  // Callbacks of the main loop thread; the lock is held while they run.

  static void on_state(pa_stream* stream, void* self_pointer) {
    auto& self = *static_cast<PulseStream*>(self_pointer);
    // Checking failed_ keeps the error callback to one call per stream, and ready_ keeps it silent
    // while connect() is still waiting.
    if (pa_stream_get_state(stream) == PA_STREAM_FAILED && self.ready_ && !self.failed_) {
      self.failed_ = self.connection_->error();
      if (self.on_error_) self.on_error_(*self.failed_);
    }
    signal_loop(self.connection_->loop());
  }

  static void on_uncorked(pa_stream* stream, int success, void* self_pointer) {
    auto& self = *static_cast<PulseStream*>(self_pointer);
    self.uncorked_ = success != 0;
    // Requests made before start() were passed over, so the first fill is written here instead of
    // waiting for another request.
    if (self.uncorked_ && self.direction_ == DeviceDirection::output) self.write(pa_stream_writable_size(stream));
    signal_loop(self.connection_->loop());
  }

  // Requests that come in before start() add up; start() answers them all.
  static void on_write(pa_stream* stream, std::size_t, void* self_pointer) {
    auto& self = *static_cast<PulseStream*>(self_pointer);
    // Asks for the total that can be written now instead of using the size passed in, so requests
    // that were passed over earlier are included.
    if (self.started_) self.write(pa_stream_writable_size(stream));
  }

  static void on_read(pa_stream*, std::size_t, void* self_pointer) { static_cast<PulseStream*>(self_pointer)->read(); }

  void write(std::size_t bytes) {
    // Cut to whole frames; both this and the chunk size are multiples of the frame size, so every
    // chunk is too.
    bytes -= bytes % frame_bytes_;
    if (bytes == 0 || !on_output_) return;
    const auto callback_at = std::chrono::steady_clock::now();
    pa_usec_t latency = 0;
    int negative = 0;
    // The latency is unknown until the first timing data has arrived, and it can be negative. Both
    // cases count as 0, which keeps the playback instant from lying before the callback instant.
    if (pa_stream_get_latency(stream_, &latency, &negative) < 0 || negative != 0) latency = 0;
    const auto first_heard = callback_at + std::chrono::microseconds(latency);
    std::byte* scratch = scratch_data();
    std::uint64_t frames_before = 0;
    while (bytes > 0) {
      const std::size_t chunk = std::min(bytes, scratch_bytes_);
      // Chunks of one request share the callback instant, but each is heard later. At 48000 Hz the
      // second chunk follows 4800 frames, so its offset is 4800 * 1000000 / 48000 = 100000
      // microseconds.
      const auto offset = std::chrono::microseconds(frames_before * 1'000'000 / rate_);
      // The scratch buffer is not cleared between calls, so the callback has to fill the whole
      // chunk or old samples are played again.
      on_output_(OutputBuffer{format_, {scratch, chunk}}, OutputTiming{callback_at, first_heard + offset});
      // Without a free callback the library copies the data, so the scratch buffer can be reused
      // for the next chunk at once.
      if (pa_stream_write(stream_, scratch, chunk, nullptr, 0, PA_SEEK_RELATIVE) < 0) return;
      bytes -= chunk;
      frames_before += chunk / frame_bytes_;
    }
  }

  void read() {
    const void* data = nullptr;
    std::size_t bytes = 0;
    while (pa_stream_peek(stream_, &data, &bytes) == 0 && bytes > 0) {
      // A null pointer with a nonzero size marks a hole in the recording. The callback is not told
      // of it, but it must be dropped like data or the next peek would return it again.
      if (data != nullptr && started_ && on_input_) deliver(static_cast<const std::byte*>(data), bytes);
      pa_stream_drop(stream_);
    }
  }

  // Hands input to the callback in whole frames, through the aligned scratch
  // buffer when the server's memory is not aligned for the sample type.
  void deliver(const std::byte* data, std::size_t bytes) {
    bytes -= bytes % frame_bytes_;
    // Aligned data goes straight to the callback in one piece. An f32 fragment at an address that
    // is not a multiple of 4 is copied and may arrive in several calls.
    if (reinterpret_cast<std::uintptr_t>(data) % sample_format_size(format_) == 0) {
      on_input_(InputBuffer{format_, {data, bytes}});
      return;
    }
    std::byte* scratch = scratch_data();
    while (bytes > 0) {
      const std::size_t chunk = std::min(bytes, scratch_bytes_);
      std::copy_n(data, chunk, scratch);
      on_input_(InputBuffer{format_, {scratch, chunk}});
      data += chunk;
      bytes -= chunk;
    }
  }

  // The elements have the strictest fundamental alignment, so the bytes can be viewed as any of
  // the supported sample types.
  std::byte* scratch_data() { return reinterpret_cast<std::byte*>(scratch_.data()); }

  // Declared first and so destroyed last: the loop's thread still runs while the members below go,
  // which is why the destructor detaches the callbacks beforehand.
  std::unique_ptr<PulseConnection> connection_;
  pa_stream* stream_ = nullptr;
  DeviceDirection direction_ = DeviceDirection::output;
  SampleFormat format_ = SampleFormat::f32;
  // A divisor in write() and deliver(), like rate_ in write(); build() sets both from a checked
  // spec, so neither is 0.
  std::size_t frame_bytes_ = 1;
  std::uint32_t rate_ = 1;
  // One of the two data callbacks is empty, depending on the direction, and is tested before use.
  InputCallback on_input_;
  OutputCallback on_output_;
  ErrorCallback on_error_;
  std::vector<std::max_align_t> scratch_;  // allocated once, before any callback
  std::size_t scratch_bytes_ = 0;          // a whole number of frames
  // protected by the main loop's lock
  bool ready_ = false;
  bool started_ = false;
  bool uncorked_ = false;
  // Set once, at the first failure after connecting; from then on start() returns it.
  std::optional<AudioError> failed_;
};

// Answers queries over one shared connection and leaves streams to PulseStream. Query results are
// not kept, so each call reflects the server's state at that moment.
class PulseHost final : public AudioHost {
 public:
  std::expected<std::vector<AudioDevice>, AudioError> devices(DeviceDirection direction) override {
    return ask([&](const PulseConnection& connection) -> std::expected<std::vector<AudioDevice>, AudioError> {
      auto query = query_devices(connection, direction);
      if (!query) return std::unexpected(query.error());
      return std::move(query->devices);
    });
  }

  std::expected<std::string, AudioError> default_device_id(DeviceDirection direction) override {
    return ask([&](const PulseConnection& connection) { return query_default_id(connection, direction); });
  }

  std::optional<AudioDevice> default_device(DeviceDirection direction) override {
    // Both lookups run inside one request, so no other query comes between them. The device may
    // still vanish after its id was read; that ends as an error here and as no device for the
    // caller.
    auto device = ask([&](const PulseConnection& connection) -> std::expected<AudioDevice, AudioError> {
      auto id = query_default_id(connection, direction);
      if (!id) return std::unexpected(id.error());
      auto query = query_devices(connection, direction, &*id);
      if (!query) return std::unexpected(query.error());
      if (query->devices.empty()) return std::unexpected(error_from_code(PA_ERR_NOENTITY));
      return std::move(query->devices.front());
    });
    if (!device) return std::nullopt;
    return std::move(*device);
  }

  bool is_active(std::string_view id) override {
    // The library needs a null-terminated string, which a string_view does not promise.
    const std::string name(id);
    auto found = ask([&](const PulseConnection& connection) -> std::expected<bool, AudioError> {
      for (const DeviceDirection direction : {DeviceDirection::output, DeviceDirection::input}) {
        // An id that is no sink gives an error here, so an error is not final: the sources are
        // asked next. Without a connection the answer is false.
        auto query = query_devices(connection, direction, &name);
        if (query && !query->devices.empty()) return true;
      }
      return false;
    });
    return found.value_or(false);
  }

  std::expected<DeviceConfig, AudioError> default_config(const AudioDevice& device) override {
    return ask([&](const PulseConnection& connection) -> std::expected<DeviceConfig, AudioError> {
      auto query = query_devices(connection, device.direction, &device.id);
      if (!query) return std::unexpected(query.error());
      if (query->specs.empty()) return std::unexpected(error_from_code(PA_ERR_NOENTITY));
      const pa_sample_spec& spec = query->specs.front();
      // A 24-bit stereo device at 48000 Hz is offered as 2 channels, 48000 Hz and f32.
      return DeviceConfig{{spec.channels, spec.rate}, default_format_of(spec.format)};
    });
  }

  std::expected<std::unique_ptr<AudioStream>, AudioError> build_input_stream(const AudioDevice& device,
                                                                            const StreamConfig& config,
                                                                            SampleFormat format,
                                                                            InputCallback on_data,
                                                                            ErrorCallback on_error) override {
    // PulseStream takes its direction from the device, so an output device would otherwise be
    // opened for playback with no output callback.
    if (device.direction != DeviceDirection::input) return std::unexpected(unsupported("not an input device"));
    return PulseStream::build(device, config, format, std::move(on_data), nullptr, std::move(on_error));
  }

  std::expected<std::unique_ptr<AudioStream>, AudioError> build_output_stream(const AudioDevice& device,
                                                                             const StreamConfig& config,
                                                                             SampleFormat format,
                                                                             OutputCallback on_data,
                                                                             ErrorCallback on_error) override {
    if (device.direction != DeviceDirection::output) return std::unexpected(unsupported("not an output device"));
    return PulseStream::build(device, config, format, nullptr, std::move(on_data), std::move(on_error));
  }

 private:
  // Runs `request` on the shared query connection with its lock held,
  // connecting first when there is no working connection.
  template <typename Request>
  auto ask(Request&& request) -> decltype(request(std::declval<const PulseConnection&>())) {
    // Held while connecting and during the whole request, so a slow server makes other queries
    // wait. Streams have connections of their own and are not held up by it.
    std::lock_guard guard(mutex_);
    if (connection_) {
      bool ready = false;
      {
        // The lock ends with this block, before reset() runs, because destroying the connection
        // takes the lock itself and then stops the loop without it.
        MainloopLock lock(connection_->loop());
        ready = connection_->ready();
      }
      if (!ready) connection_.reset();
    }
    if (!connection_) {
      auto connection = PulseConnection::open("audio-query");
      if (!connection) return std::unexpected(connection.error());
      connection_ = std::move(*connection);
    }
    MainloopLock lock(connection_->loop());
    // A connection that breaks during the request gives an error to this caller; the next call
    // finds it no longer ready and opens a new one.
    return request(*connection_);
  }

  std::mutex mutex_;  // one request at a time on the query connection
  std::unique_ptr<PulseConnection> connection_;
};

}  // namespace

// Does not contact the server yet; the first query or stream does, so a missing server shows up
// there as an error.
std::unique_ptr<AudioHost> make_pulse_host() { return std::make_unique<PulseHost>(); }

}  // namespace tonwick
