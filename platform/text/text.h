// Text helpers: cutting and splitting at a separator, slash-separated paths
// and IP addresses. UTF-8 validity is in platform/text/utf8.h.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorl::platform::text {

// s cut around the first sep: the text before and after it, and whether
// sep was found at all (when not, before is s and after is empty).
struct Cutting {
  std::string_view before, after;
  bool found = false;
};
Cutting Cut(std::string_view s, std::string_view sep);

// The parts of s between each sep: "a..b" at "." is "a", "", "b"; an empty
// s is one empty part. An empty sep splits s into its UTF-8 sequences, an
// invalid byte alone, and an empty s then into no parts.
std::vector<std::string_view> Split(std::string_view s, std::string_view sep);

// The shortest path with the same meaning, by lexical rules alone (no file
// is looked at): repeated slashes fold into one, "." elements go, an element
// followed by ".." goes with it, ".." at the start of a relative path stays
// and right after the root goes, a trailing slash goes, and the empty path
// becomes ".".
std::string CleanPath(std::string_view path);

// An IPv4 or IPv6 address in its 16-byte form; an IPv4 address is held as
// ::ffff:a.b.c.d.
struct IP {
  std::array<uint8_t, 16> bytes{};
  // Whether the address is an IPv4 one (written dotted, or as ::ffff:a.b.c.d).
  bool Is4() const;
  bool operator==(const IP&) const = default;
};

// Dotted IPv4 ("192.0.2.1") or an IPv6 text form ("2001:db8::1",
// "::ffff:192.0.2.1"). Leading zeros in an IPv4 part, fewer than four
// parts, zones ("fe80::1%eth0"), brackets and blanks are refused.
std::optional<IP> ParseIP(std::string_view text);

// The parts of a URL the checks read, by RFC 3986: the scheme lower-cased,
// and the host of its authority without userinfo, port or IPv6 brackets
// (empty when the URL has no authority or names no host).
struct URL {
  std::string scheme;
  std::string host;
};

// A URL with a scheme. Control bytes, blanks, a malformed percent escape, a
// port that is not digits, a character a host may not hold and a bracketed
// host that is no IPv6 address are refused.
std::optional<URL> ParseURL(std::string_view text);

}  // namespace vorl::platform::text
