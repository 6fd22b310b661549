// Build step: turns a folder of web files into a C++ source that defines a
// WebAssetBundle (platform/shell/web_assets.h): every file under its request
// path, brotli-compressed, with its content type, and the SHA-256 hashes of
// the inline scripts of its HTML pages for the content security policy.
//
//   pack_web_assets FOLDER OUTPUT.cpp SYMBOL

#include <brotli/encode.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct PackedFile {
  std::string path = {};
  std::string content_type = {};
  std::string compressed = {};
  std::size_t size = 0;
};

std::string lowercase(std::string text) {
  std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

std::string content_type_of(const fs::path& file) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".txt", "text/plain; charset=utf-8"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".ico", "image/x-icon"},
      {".webp", "image/webp"},
      {".woff2", "font/woff2"},
      {".woff", "font/woff"},
      {".wasm", "application/wasm"},
  };
  const auto found = types.find(lowercase(file.extension().string()));
  return found == types.end() ? "application/octet-stream" : found->second;
}

std::optional<std::string> read_file(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return std::move(bytes).str();
}

std::optional<std::string> compress(const std::string& content, bool text) {
  std::string out(BrotliEncoderMaxCompressedSize(content.size()) + 16, '\0');
  std::size_t out_size = out.size();
  const bool ok = BrotliEncoderCompress(BROTLI_MAX_QUALITY, BROTLI_DEFAULT_WINDOW,
                                        text ? BROTLI_MODE_TEXT : BROTLI_MODE_GENERIC, content.size(),
                                        reinterpret_cast<const std::uint8_t*>(content.data()), &out_size,
                                        reinterpret_cast<std::uint8_t*>(out.data()));
  if (!ok) return std::nullopt;
  out.resize(out_size);
  return out;
}

std::string sha256_base64(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digest_size = 0;
  EVP_Digest(text.data(), text.size(), digest, &digest_size, EVP_sha256(), nullptr);
  std::string encoded(4 * ((digest_size + 2) / 3) + 1, '\0');
  const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(encoded.data()), digest, static_cast<int>(digest_size));
  encoded.resize(static_cast<std::size_t>(length));
  return encoded;
}

// The text of every <script> element without a "src" attribute, as the policy hashes it.
std::vector<std::string> inline_scripts(const std::string& html) {
  std::vector<std::string> scripts;
  const std::string lower = lowercase(html);
  std::size_t at = 0;
  while ((at = lower.find("<script", at)) != std::string::npos) {
    const std::size_t tag_end = lower.find('>', at);
    if (tag_end == std::string::npos) break;
    const std::string attributes = lower.substr(at + 7, tag_end - at - 7);
    const std::size_t close = lower.find("</script", tag_end);
    if (close == std::string::npos) break;
    const bool external = attributes.find(" src=") != std::string::npos || attributes.find("\tsrc=") != std::string::npos ||
                          attributes.find("\nsrc=") != std::string::npos;
    if (!external) scripts.push_back(html.substr(tag_end + 1, close - tag_end - 1));
    at = close;
  }
  return scripts;
}

// Bytes as a C++ string literal, in lines of moderate length.
void write_literal(std::ostream& out, const std::string& bytes) {
  constexpr std::size_t kPerLine = 32;
  if (bytes.empty()) {
    out << "\"\"";
    return;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % kPerLine == 0) out << (i == 0 ? "\"" : "\"\n    \"");
    char escaped[5];
    std::snprintf(escaped, sizeof escaped, "\\%03o", static_cast<unsigned char>(bytes[i]));
    out << escaped;
  }
  out << '"';
}

void write_escaped_text(std::ostream& out, const std::string& text) {
  out << '"';
  for (const char c : text) {
    if (c == '"' || c == '\\') out << '\\';
    out << c;
  }
  out << '"';
}

int pack(const fs::path& folder, const fs::path& output, const std::string& symbol) {
  std::vector<PackedFile> files;
  std::vector<std::string> hashes;
  std::error_code error;
  for (fs::recursive_directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    if (!it->is_regular_file()) continue;
    const fs::path& file = it->path();
    const auto content = read_file(file);
    if (!content) {
      std::cerr << "pack_web_assets: cannot read " << file << '\n';
      return 1;
    }
    PackedFile packed{.path = std::string("/").append(fs::relative(file, folder).generic_string()),
                      .content_type = content_type_of(file)};
    const bool text = packed.content_type.starts_with("text/") || packed.content_type.starts_with("application/json") ||
                      packed.content_type.starts_with("image/svg");
    auto compressed = compress(*content, text);
    if (!compressed) {
      std::cerr << "pack_web_assets: cannot compress " << file << '\n';
      return 1;
    }
    packed.compressed = std::move(*compressed);
    packed.size = content->size();
    if (packed.content_type.starts_with("text/html")) {
      for (const std::string& script : inline_scripts(*content)) hashes.push_back("sha256-" + sha256_base64(script));
    }
    files.push_back(std::move(packed));
  }
  if (error) {
    std::cerr << "pack_web_assets: cannot list " << folder << ": " << error.message() << '\n';
    return 1;
  }
  std::ranges::sort(files, {}, &PackedFile::path);
  std::ranges::sort(hashes);
  hashes.erase(std::unique(hashes.begin(), hashes.end()), hashes.end());

  std::ofstream out(output, std::ios::binary | std::ios::trunc);
  out << "// Generated from " << folder.generic_string() << " by pack_web_assets; do not edit.\n"
      << "#include \"platform/shell/web_assets.h\"\n\nnamespace tonwick {\nnamespace {\n\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "constexpr char kContent" << i << "[] =\n    ";
    write_literal(out, files[i].compressed);
    out << ";\n";
  }
  out << "\nconstexpr WebAsset kAssets[] = {\n";
  for (std::size_t i = 0; i < files.size(); ++i) {
    out << "    {";
    write_escaped_text(out, files[i].path);
    out << ", ";
    write_escaped_text(out, files[i].content_type);
    out << ", {kContent" << i << ", " << files[i].compressed.size() << "}, " << files[i].size << "},\n";
  }
  if (files.empty()) out << "    {},\n";
  out << "};\n\nconstexpr std::string_view kScriptHashes[] = {\n";
  for (const std::string& hash : hashes) out << "    \"" << hash << "\",\n";
  if (hashes.empty()) out << "    \"\",\n";
  out << "};\n\n}  // namespace\n\n"
      << "extern const WebAssetBundle " << symbol << ";\n"
      << "constinit const WebAssetBundle " << symbol << "{std::span(kAssets, " << files.size()
      << "), std::span(kScriptHashes, " << hashes.size() << ")};\n\n}  // namespace tonwick\n";
  out.close();
  if (!out) {
    std::cerr << "pack_web_assets: cannot write " << output << '\n';
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: pack_web_assets FOLDER OUTPUT.cpp SYMBOL\n";
    return 2;
  }
  return pack(argv[1], argv[2], argv[3]);
}
