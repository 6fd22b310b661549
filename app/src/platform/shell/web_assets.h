#pragma once

// The web UI's files as the program carries them: a table made at build time
// (app/tools/pack_web_assets.cpp) from request path to brotli-compressed
// content, sorted by path, with the hashes of the inline scripts of its HTML
// pages for the content security policy.

#include <cstddef>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tonwick {

struct WebAsset {
  std::string_view path;          // "/index.html"
  std::string_view content_type;  // "text/html; charset=utf-8"
  std::string_view compressed;    // brotli
  std::size_t size = 0;           // of the content
};

struct WebAssetBundle {
  std::span<const WebAsset> assets;             // ascending by path
  std::span<const std::string_view> script_hashes;  // "sha256-<base64>", one per inline script
};

// The asset with exactly this path.
const WebAsset* find_asset(const WebAssetBundle& bundle, std::string_view path);

// The asset that answers a request for `path`: the asset of that path; for "/",
// and for a path without a file extension that no asset has (a page route such
// as "/mini"), "/index.html"; nothing otherwise.
const WebAsset* resolve_request(const WebAssetBundle& bundle, std::string_view path);

// The content of `asset`, decompressed.
std::expected<std::string, std::string> asset_content(const WebAsset& asset);

bool is_html(const WebAsset& asset);

// `policy` with `sources` added to its directive `directive` (a policy without
// that directive is returned unchanged).
std::string policy_with_sources(std::string_view policy, std::string_view directive,
                                std::span<const std::string> sources);

// `policy` with the bundle's inline-script hashes added to its "script-src".
std::string policy_with_script_hashes(std::string_view policy, std::span<const std::string_view> hashes);

// The web files as a program serves them: every HTML page with the policy.
struct AssetServing {
  const WebAssetBundle* bundle = nullptr;
  std::string content_security_policy;  // with the bundle's script hashes
};

struct AssetResponse {
  int status = 200;
  std::string content_type;
  std::string body;
  std::optional<std::string> content_security_policy;  // every HTML page has it
};

// The answer to a request for the decoded path `path` (see resolve_request).
AssetResponse answer_asset_request(const AssetServing& serving, std::string_view path);

}  // namespace tonwick
