/*
 * Builds and reads the text keys of the delivery records. Apart from BuildKey, the builders check
 * their inputs before joining them, and module and group names are escaped where a dot in them
 * must not look like a separator. The parsers go the other way: they cut at dots and run the
 * pieces through the same checks, sometimes by calling the builder itself. Want and put keys rest
 * on the have layout, held and grant keys on the builder build layout, so a change to either of
 * those carries over.
 */
#include "sdk/delivery/keys.h"

#include "platform/fmt/fmt.h"
#include "platform/text/text.h"

namespace vorl::sdk::delivery {

using platform::fmt::Errorf;
using platform::fmt::Sprintf;

namespace {

bool isAlnum(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
// The bytes a name keeps as they are.
bool isKept(unsigned char c) { return isAlnum(c) || c == '-' || c == '/' || c == '_'; }
bool isLowerHex(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }
bool isLowerAlnum(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z'); }

// Needs a byte isLowerHex has passed. Digits sort before letters in ASCII, so one comparison
// splits the two: 'e' gives 101 - 97 + 10 = 14.
int hexValue(unsigned char c) { return c <= '9' ? c - '0' : c - 'a' + 10; }

// key cut at its first ".".
platform::text::Cutting cutAtDot(std::string_view key) { return platform::text::Cut(key, "."); }

}  // namespace

// ---- patterns --------------------------------------------------------------

bool nameOK(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    // '=' passes because a plain part may be an escaped name; the escape itself is not examined,
    // so a lone "=" is accepted too.
    if (!isKept(c) && c != '=') return false;
  }
  return true;
}

bool moduleNameOK(std::string_view s) {
  if (s.empty()) return false;
  // Starts true so that a leading dot is refused like a doubled one. In "a..b" the first dot sets
  // it again and the second finds it still set; a trailing dot leaves it set for the return.
  bool segmentEmpty = true;
  for (unsigned char c : s) {
    if (c == '.') {
      if (segmentEmpty) return false;
      segmentEmpty = true;
    } else if (isKept(c)) {
      segmentEmpty = false;
    } else {
      return false;
    }
  }
  return !segmentEmpty;
}

bool lowerHex(std::string_view s, size_t n) {
  if (s.size() != n) return false;
  for (unsigned char c : s) {
    if (!isLowerHex(c)) return false;
  }
  return true;
}

// 7 is the length of "sha256:". The prefix test must come first, because substr throws when its
// start lies past the end of the text.
bool digestForm(std::string_view s) { return s.starts_with("sha256:") && lowerHex(s.substr(7), 64); }

bool hashOK(std::string_view s) { return lowerHex(s, 12); }

bool askIDOK(std::string_view s) {
  // Eight or nine leading characters plus six hex digits make 14 or 15. Settling the length first
  // also keeps size() - 6 from wrapping below zero.
  if (s.size() != 14 && s.size() != 15) return false;
  std::string_view head = s.substr(0, s.size() - 6);
  for (unsigned char c : head) {
    if (!isLowerAlnum(c)) return false;
  }
  return lowerHex(s.substr(s.size() - 6), 6);
}

bool askCommitOK(std::string_view s) { return lowerHex(s, 40); }

bool stepIDOK(std::string_view s) {
  if (s.empty()) return false;
  for (unsigned char c : s) {
    if (!isLowerAlnum(c)) return false;
  }
  return true;
}

// ---- names and parts -------------------------------------------------------

Status checkName(std::string_view kind, std::string_view name) {
  if (name.empty()) return Fail(Sprintf("delivery: the %s name is empty", kind));
  if (!nameOK(name)) {
    return Fail(Sprintf("delivery: the %s name %q holds a dot, a wildcard, whitespace or a character a key refuses",
                        kind, name));
  }
  return Ok();
}

std::string EscapeName(std::string_view name) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(name.size());
  // The byte must be unsigned: a signed char above 0x7f would be negative, and c >> 4 would index
  // before the table. A dot, 0x2e, takes digits[2] and digits[14] and comes out as "=2e".
  for (unsigned char c : name) {
    if (isKept(c)) {
      out += static_cast<char>(c);
    } else {
      out += '=';
      out += digits[c >> 4];
      out += digits[c & 0xf];
    }
  }
  return out;
}

Result<std::string> UnescapeName(std::string_view part) {
  std::string out;
  out.reserve(part.size());
  for (size_t i = 0; i < part.size();) {
    unsigned char c = static_cast<unsigned char>(part[i]);
    if (c == '=') {
      // An escape takes three bytes, "=" and two digits. In "a=2" the "=" stands at 1, so 3 - 1 =
      // 2 bytes are left and the read at i + 2 would run past the part.
      if (part.size() - i < 3) return Fail(Sprintf("delivery: %q ends in an incomplete escape", part));
      unsigned char hi = static_cast<unsigned char>(part[i + 1]);
      unsigned char lo = static_cast<unsigned char>(part[i + 2]);
      // EscapeName writes lower-case digits only, so "=2E" is refused rather than read as a second
      // spelling of "=2e".
      if (!isLowerHex(hi) || !isLowerHex(lo)) {
        return Fail(Sprintf("delivery: %q holds a malformed escape %q", part, part.substr(i, 3)));
      }
      out += static_cast<char>(hexValue(hi) << 4 | hexValue(lo));
      i += 3;
      continue;
    }
    if (!isKept(c)) {
      // The byte is shown as the character whose code point is its value.
      return Fail(Sprintf("delivery: %q holds %s, which a key part escapes", part,
                          platform::fmt::QuoteRune(static_cast<char32_t>(c))));
    }
    out += static_cast<char>(c);
    ++i;
  }
  return out;
}

Result<std::string> moduleKeyPart(std::string_view module) {
  if (module.empty()) return Fail("delivery: the module name is empty");
  if (!moduleNameOK(module)) {
    return Fail(
        Sprintf("delivery: the module name %q holds a wildcard, whitespace, '=', an empty part between "
                "dots or a character a key refuses",
                module));
  }
  return EscapeName(module);
}

Result<std::string> parseModuleKeyPart(std::string_view part) {
  // Refuses an empty part and a raw dot before decoding, so a key with too many parts fails here.
  VORL_RETURN_IF_ERROR(checkName("module", part));
  auto module = UnescapeName(part);
  if (!module) return Fail(module.error());
  // Writing the decoded name again proves the part canonical: "=41" reads as A, which is written
  // "A", not "=41". Without this, two keys could stand for one module. A decoded text that is no
  // module name, such as "a..b" from "a=2e=2eb", fails in moduleKeyPart.
  auto written = moduleKeyPart(*module);
  if (!written || *written != part) {
    return Fail(Sprintf("delivery: the module part %q is not a module name as a key writes it", part));
  }
  return module;
}

// Any bytes will do in a group, since escaping leaves no dot that could split the key; only empty
// text is refused, as it would make an empty part.
Result<std::string> groupKey(std::string_view group) {
  if (group.empty()) return Fail("delivery: the group name is empty");
  return EscapeName(group);
}

Result<std::string> parseGroupKey(std::string_view part) {
  if (part.empty()) return Fail("delivery: the group name is empty");
  return UnescapeName(part);
}

Result<std::string> FingerprintKeyPart(std::string_view fingerprint) {
  // The prefix test guards the substr, and the digits must fill the rest exactly, 5 + 64 = 69
  // characters in all.
  if (!fingerprint.starts_with(FingerprintPrefix) || !lowerHex(fingerprint.substr(FingerprintPrefix.size()), 64)) {
    return Fail(Sprintf("delivery: %q is not a fingerprint of the new form, %s and 64 lowercase hex digits",
                        fingerprint, FingerprintPrefix));
  }
  return std::string(fingerprint.substr(FingerprintPrefix.size()));
}

Result<std::string> ParseFingerprintKeyPart(std::string_view part) {
  if (!lowerHex(part, 64)) {
    return Fail(Sprintf("delivery: %q is not the key part of a fingerprint, 64 lowercase hex digits", part));
  }
  return std::string(FingerprintPrefix) + std::string(part);
}

Status checkDigest(std::string_view digest, std::string_view what) {
  if (!digestForm(digest))
    return Fail(Sprintf("delivery: %s %q is not sha256:<64 lowercase hex digits>", what, digest));
  return Ok();
}

Status checkFingerprint(std::string_view fingerprint, std::string_view what) {
  if (auto part = FingerprintKeyPart(fingerprint); !part) {
    return Fail(Errorf("delivery: %s: %w", what, part.error()));
  }
  return Ok();
}

Status checkLevel(std::string_view level) {
  if (level == "unit" || level == "integration") return Ok();
  return Fail(Sprintf("delivery: the level %q is not %s or %s", level, "unit", "integration"));
}

Status checkAskID(std::string_view id) {
  if (!askIDOK(id)) return Fail(Sprintf("delivery: %q is not an ask id (base-36 milliseconds and six hex digits)", id));
  return Ok();
}

Status checkAskLanguage(std::string_view language) {
  // The comparison is exact, so "Go" is refused. The message spells the list out, so a new
  // language has to be added in both places.
  for (auto known : AskLanguages) {
    if (language == known) return Ok();
  }
  return Fail(Sprintf("delivery: the ask language %q is not go, node or image", language));
}

// ---- keys ------------------------------------------------------------------

Result<std::string> HaveKey(std::string_view node, std::string_view module) {
  VORL_RETURN_IF_ERROR(checkName("node", node));
  auto part = moduleKeyPart(module);
  if (!part) return part;
  // A module called node would be written unchanged and give the same key as HaveNodeKey, so two
  // different records would share it.
  if (module == "node") {
    return Fail(Sprintf("delivery: the module name \"node\" is refused: %s.node is the node's own key", node));
  }
  return std::string(node) + "." + *part;
}

Result<std::string> HaveNodeKey(std::string_view node) {
  VORL_RETURN_IF_ERROR(checkName("node", node));
  return std::string(node) + ".node";
}

Result<HaveKeyParts> ParseHaveKey(std::string_view key) {
  // Cuts at the first dot only; further dots stay in cut.after, where the module check refuses
  // them, as in "oak.a.b".
  auto cut = cutAtDot(key);
  if (!cut.found) return Fail(Sprintf("delivery: %q is not a have key, <node>.<module>", key));
  if (auto st = checkName("node", cut.before); !st) {
    return Fail(Errorf("delivery: %q is not a have key: %w", key, st.error()));
  }
  // Has to come before the module is parsed, since "node" would pass there as a module name.
  if (cut.after == "node") return HaveKeyParts{std::string(cut.before), "", true};
  auto module = parseModuleKeyPart(cut.after);
  if (!module) return Fail(Errorf("delivery: %q is not a have key: %w", key, module.error()));
  return HaveKeyParts{std::string(cut.before), std::move(*module), false};
}

Result<std::string> BuilderBuildKey(std::string_view module, std::string_view fingerprint) {
  // The module is checked but not escaped, so shop.api is refused here although HaveKey takes it.
  // A part already written as shop=2eapi passes, and the parser returns it in that form.
  VORL_RETURN_IF_ERROR(checkName("module", module));
  auto part = FingerprintKeyPart(fingerprint);
  if (!part) return part;
  return std::string(module) + "." + *part;
}

Result<ModuleFingerprint> ParseBuilderBuildKey(std::string_view key) {
  auto cut = cutAtDot(key);
  if (!cut.found) return Fail(Sprintf("delivery: %q is not a builder build key, <module>.<fingerprint hex>", key));
  if (auto st = checkName("module", cut.before); !st) {
    return Fail(Errorf("delivery: %q is not a builder build key: %w", key, st.error()));
  }
  auto fingerprint = ParseFingerprintKeyPart(cut.after);
  if (!fingerprint) return Fail(Errorf("delivery: %q is not a builder build key: %w", key, fingerprint.error()));
  return ModuleFingerprint{std::string(cut.before), std::move(*fingerprint)};
}

Result<std::string> WantKey(std::string_view node, std::string_view module) {
  auto key = HaveKey(node, module);
  if (!key) return key;
  return "want." + *key;
}

Result<std::string> WantNodeKey(std::string_view node) {
  auto key = HaveNodeKey(node);
  if (!key) return key;
  return "want." + *key;
}

Result<NodeModule> ParseWantKey(std::string_view key) {
  static constexpr std::string_view prefix = "want.";
  if (key.starts_with(prefix)) {
    auto parts = ParseHaveKey(key.substr(prefix.size()));
    // The node's own key parses with isNode set and falls through to the refusal below, as does a
    // failed parse, whose own reason is dropped.
    if (parts && !parts->isNode) return NodeModule{std::move(parts->node), std::move(parts->module)};
  }
  return Fail(Sprintf("delivery: %q is not a want key, want.<node>.<module>", key));
}

Result<std::string> HeldKey(std::string_view module, std::string_view fingerprint) {
  auto key = BuilderBuildKey(module, fingerprint);
  if (!key) return key;
  return "held." + *key;
}

Result<std::string> PutKey(std::string_view node, std::string_view module) { return HaveKey(node, module); }

Result<NodeModule> ParsePutKey(std::string_view key) {
  auto parts = ParseHaveKey(key);
  if (!parts) return Fail(parts.error());
  if (parts->isNode) return Fail(Sprintf("delivery: %q is a node's own key, and no put", key));
  return NodeModule{std::move(parts->node), std::move(parts->module)};
}

Result<std::string> ControllerGrantKey(std::string_view module, std::string_view fingerprint) {
  return BuilderBuildKey(module, fingerprint);
}

Result<std::string> CheckerVerdictKey(std::string_view group, std::string_view heads) {
  auto part = groupKey(group);
  if (!part) return part;
  if (!hashOK(heads)) return Fail(Sprintf("delivery: %q is not a heads hash, 12 lowercase hex digits", heads));
  return *part + "." + std::string(heads);
}

Result<std::string> CompositionKey(std::string_view group, std::string_view heads) {
  return CheckerVerdictKey(group, heads);
}

std::string BuildKey(std::string_view module, std::string_view buildID) {
  if (module.empty()) return "req." + std::string(buildID);
  return std::string(module) + ".build." + std::string(buildID);
}

Result<std::string> PresenceNodeKey(std::string_view node) {
  VORL_RETURN_IF_ERROR(checkName("node", node));
  if (node == "part") {
    return Fail("delivery: the node name \"part\" is refused: part.<part>.<instance> is a part's key");
  }
  return std::string(node);
}

Result<std::string> PresencePartKey(std::string_view part, std::string_view instance) {
  VORL_RETURN_IF_ERROR(checkName("part", part));
  VORL_RETURN_IF_ERROR(checkName("instance", instance));
  return "part." + std::string(part) + "." + std::string(instance);
}

Result<PresenceKeyParts> ParsePresenceKey(std::string_view key) {
  // A key without a dot can only be a node's; building that key again runs the name check and the
  // refusal of "part".
  if (key.find('.') == std::string_view::npos) {
    auto node = PresenceNodeKey(key);
    if (!node) return Fail(Errorf("delivery: %q is not a presence key: %w", key, node.error()));
    return PresenceKeyParts{std::move(*node), "", ""};
  }
  auto first = cutAtDot(key);
  // For "part.db.2" the cuts give "part", "db" and "2". With one dot the second cut finds nothing;
  // a third dot stays in second.after. Both end at the refusal below.
  auto second = cutAtDot(first.after);
  if (first.before == "part" && second.found && second.after.find('.') == std::string_view::npos) {
    // The built key is thrown away; the call is made for its checks of both names, so "part..2"
    // fails on the empty part.
    if (auto st = PresencePartKey(second.before, second.after); !st) {
      return Fail(Errorf("delivery: %q is not a presence key: %w", key, st.error()));
    }
    return PresenceKeyParts{"", std::string(second.before), std::string(second.after)};
  }
  return Fail(Sprintf("delivery: %q is not a presence key, <node> or part.<part>.<instance>", key));
}

}  // namespace vorl::sdk::delivery
