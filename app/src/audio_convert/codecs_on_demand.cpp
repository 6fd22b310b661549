// The desktop program's import decoding and export encoding: the FFmpeg part
// lives in the module tonwick-codecs.so beside the program and is loaded on
// first use (see codec_module.h). The tests and the other programs link that
// part directly instead of this file.

#include "audio_convert/codec_module.h"

#include <dlfcn.h>

#include <filesystem>
#include <system_error>
#include <utility>

namespace tonwick {
namespace {

// The module, once loaded, stays for the life of the process: FFmpeg keeps
// state of its own (its allocation limit, its log level) and decoded buffers
// may still be in use when the last call returns.
struct CodecModule {
  const CodecEntryPoints* entry_points = nullptr;
  std::string error;
};

std::filesystem::path module_path() {
  std::error_code error;
  const std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path() : program.parent_path()) / kCodecModuleFileName;
}

CodecModule load_codec_module() {
  const std::string path = module_path().string();
  void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return {.error = "the audio codecs cannot be loaded: " + std::string(dlerror())};
  auto entry = reinterpret_cast<CodecEntryPointsFn>(dlsym(handle, kCodecEntryPointsSymbol));
  if (entry == nullptr) return {.error = "the audio codecs cannot be loaded: " + std::string(dlerror())};
  return {.entry_points = entry(), .error = {}};
}

const CodecModule& codec_module() {
  // Loaded by the first caller; a thread that calls meanwhile waits for it.
  static const CodecModule module = load_codec_module();
  return module;
}

}  // namespace

std::expected<PcmAudio, std::string> decode_audio_file(std::string_view bytes, std::string_view extension_hint,
                                                       const DecodeLimits& limits, std::stop_token stop) {
  const CodecModule& module = codec_module();
  if (module.entry_points == nullptr) return std::unexpected(module.error);
  return module.entry_points->decode(bytes, extension_hint, limits, std::move(stop));
}

std::expected<std::string, std::string> encode_stream(const PcmAudio& pcm, const EncoderChoice& choice,
                                                      std::stop_token stop) {
  const CodecModule& module = codec_module();
  if (module.entry_points == nullptr) return std::unexpected(module.error);
  return module.entry_points->encode(pcm, choice, std::move(stop));
}

}  // namespace tonwick
