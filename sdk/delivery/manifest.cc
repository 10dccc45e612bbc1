/*
 * Validates and decodes stored manifests, and derives the digest that binds a manifest to the git
 * objects of its named paths. Decoding passes the bytes on together with check(), so a record that
 * breaks a rule comes back as an error. NamedTree takes the digest through ManifestsKey and each
 * path through insideModulePath before it hashes one canonical text.
 */
#include "sdk/delivery/manifest.h"

#include <algorithm>
#include <vector>

#include "platform/crypto/crypto.h"
#include "platform/fmt/fmt.h"
#include "platform/json/value.h"
#include "platform/text/text.h"
#include "platform/text/utf8.h"
#include "sdk/delivery/envelope.h"
#include "sdk/delivery/keys.h"

namespace vorl::sdk::delivery {

using platform::fmt::Sprintf;

bool insideModulePath(std::string_view p) {
  // A path like "../a" can already be in clean form, so the comparison with CleanPath alone would
  // not keep it out. Testing for "../" with its slash still admits a name such as "..a".
  if (p.empty() || p.starts_with("/") || p == ".." || p.starts_with("../")) return false;
  return platform::text::CleanPath(p) == p;
}

Status Manifest::check() const {
  if (Status st = checkName("module", Module); !st) return st;
  if (JSON.empty()) return Fail(Sprintf("delivery: the manifest of %s is empty", Module));
  // The reader replaces bytes that are not UTF-8, so a manifest that holds
  // any could not be kept as the text it is.
  if (!platform::text::ValidUtf8(JSON)) {
    return Fail(
        Sprintf("delivery: the manifest of %s is not UTF-8 text, which a value cannot hold byte for byte", Module));
  }
  // Blank text and two values in a row, as in "{} {}", are refused here.
  if (!platform::json::ParseWholeView(JSON)) return Fail(Sprintf("delivery: the manifest of %s is not JSON", Module));
  return Ok();
}

Result<Manifest> DecodeManifest(std::string_view bytes) {
  return decodeVersioned<Manifest>(bytes, [](const Manifest& m) { return m.check(); });
}

Result<std::string> ManifestsKey(std::string_view digest) {
  if (!lowerHex(digest, 64)) {
    return Fail(Sprintf("delivery: %q is not a manifest digest, 64 lowercase hex digits", digest));
  }
  return std::string(digest);
}

Result<std::string> NamedTree(std::string_view manifestDigest, const NamedPaths& paths) {
  VORL_RETURN_IF_ERROR(ManifestsKey(manifestDigest));
  if (paths.empty()) return Fail("delivery: the module names no path, so it has no named tree");
  std::vector<std::string> lines;
  lines.reserve(paths.size());
  for (const auto& [path, object] : paths) {
    if (!insideModulePath(path)) {
      return Fail(Sprintf("delivery: the named path %q is not a clean path inside the module's directory", path));
    }
    if (object.empty()) return Fail(Sprintf("delivery: the named path %q has no git object at the commit", path));
    // With "a" -> "f0" and "a b" -> "11" the map yields "a" first, yet "path a b 11" sorts before
    // "path a f0".
    lines.push_back("path " + path + " " + object);
  }
  // A path may hold a blank, so the lines are sorted whole rather than
  // taken in the map's path order.
  std::sort(lines.begin(), lines.end());
  std::string text = "manifest " + std::string(manifestDigest) + "\n";
  // The newline only separates lines. One after the last would change every digest.
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return "named:" + platform::crypto::Sha256Hex(text);
}

}  // namespace vorl::sdk::delivery
