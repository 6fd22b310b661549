/*
 * Turns a request path into a complete response from a table of compressed files. The path is
 * resolved to a table entry, the entry is decompressed again for each request that finds one, and
 * the outcome sets the status: 200, 404 when nothing resolves, 500 when decompression fails. The
 * policy functions are pure text edits that the request path does not call; it copies whatever
 * policy the AssetServing already holds.
 */
#include "platform/shell/web_assets.h"

#include <brotli/decode.h>

#include <algorithm>
#include <vector>

namespace tonwick {
namespace {

// Looks only at the part after the last slash, so "/v1.2/mini" has no extension although a folder
// name holds a dot.
bool has_file_extension(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  return name.find('.') != std::string_view::npos;
}

}  // namespace

const WebAsset* find_asset(const WebAssetBundle& bundle, std::string_view path) {
  // The binary search relies on the ascending order of the table. It yields the first entry not
  // less than `path`, which may be a greater neighbour, hence the comparison that follows.
  const auto found = std::ranges::lower_bound(bundle.assets, path, {}, &WebAsset::path);
  if (found == bundle.assets.end() || found->path != path) return nullptr;
  return &*found;
}

const WebAsset* resolve_request(const WebAssetBundle& bundle, std::string_view path) {
  if (path.empty() || path == "/") return find_asset(bundle, "/index.html");
  if (const WebAsset* asset = find_asset(bundle, path)) return asset;
  // A missing "/app.js" must fail plainly instead of being answered with an HTML page; "/mini"
  // goes on to the index page.
  if (has_file_extension(path)) return nullptr;
  return find_asset(bundle, "/index.html");
}

std::expected<std::string, std::string> asset_content(const WebAsset& asset) {
  // The buffer has exactly the recorded size: longer content makes the decoder fail, and shorter
  // content is caught by comparing `decoded_size`.
  std::string content(asset.size, '\0');
  std::size_t decoded_size = content.size();
  const auto result = BrotliDecoderDecompress(asset.compressed.size(),
                                              reinterpret_cast<const std::uint8_t*>(asset.compressed.data()),
                                              &decoded_size, reinterpret_cast<std::uint8_t*>(content.data()));
  if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != asset.size) {
    return std::unexpected("embedded asset " + std::string(asset.path) + " is damaged");
  }
  return content;
}

bool is_html(const WebAsset& asset) { return asset.content_type.starts_with("text/html"); }

std::string policy_with_sources(std::string_view policy, std::string_view directive_name,
                                std::span<const std::string> sources) {
  std::string result;
  std::size_t start = 0;
  while (start <= policy.size()) {
    std::size_t end = policy.find(';', start);
    if (end == std::string_view::npos) end = policy.size();
    const std::string_view directive = policy.substr(start, end - start);
    result += directive;
    const std::size_t name_start = directive.find_first_not_of(' ');
    const std::string_view named = name_start == std::string_view::npos ? "" : directive.substr(name_start);
    // The name must be followed by the end or a space, so "script-src-elem" does not match
    // "script-src". The equality test comes first, which keeps the index within `named`.
    if (named == directive_name || (named.starts_with(directive_name) && named[directive_name.size()] == ' ')) {
      for (const std::string& source : sources) result.append(" ").append(source);
    }
    if (end == policy.size()) break;
    result += ';';
    start = end + 1;
  }
  return result;
}

std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes) {
  std::vector<std::string> sources;
  // A content security policy takes hash sources in single quotes, which the stored hashes lack.
  for (const std::string_view hash : hashes) sources.push_back("'" + std::string(hash) + "'");
  return policy_with_sources(policy, "script-src", sources);
}

AssetResponse answer_asset_request(const AssetServing& serving, std::string_view path) {
  const WebAsset* asset = resolve_request(*serving.bundle, path);
  if (asset == nullptr) return {.status = 404, .content_type = "text/plain", .body = {}, .content_security_policy = {}};
  auto content = asset_content(*asset);
  if (!content) return {.status = 500, .content_type = "text/plain", .body = content.error(), .content_security_policy = {}};
  AssetResponse found{.status = 200, .content_type = std::string(asset->content_type), .body = std::move(*content),
                      .content_security_policy = {}};
  if (is_html(*asset)) found.content_security_policy = serving.content_security_policy;
  return found;
}

}  // namespace tonwick
