/*
 * Reads a URL's scheme and bare host, refusing the whole text at the first fault it meets.
 * ParseURL checks every byte and percent escape, then the scheme, and hands the authority, up to
 * the next slash, question mark or hash, to hostOf. hostOf strips userinfo, port and brackets; it
 * returns nullopt for a malformed authority and an empty string for one that names no host.
 */
#include <cctype>

#include "platform/text/text.h"

namespace vorl::platform::text {

namespace {

// Plain ASCII ranges keep the locale out of it and take negative chars without harm.
bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// A byte no part of a URL holds: control bytes, blanks, and what RFC 3986
// leaves out of every component.
bool forbidden(unsigned char c) {
  return c <= 0x20 || c == 0x7f || c == '"' || c == '<' || c == '>' || c == '\\' || c == '^' || c == '`' || c == '{' ||
         c == '|' || c == '}';
}

// Unreserved characters, percent escapes and sub-delimiters.
bool regNameByte(char c) {
  return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '%' || c == '!' || c == '$' ||
         c == '&' || c == '\'' || c == '(' || c == ')' || c == '*' || c == '+' || c == ',' || c == ';' || c == '=';
}

std::optional<std::string> hostOf(std::string_view authority) {
  // The last @ ends the userinfo, so "a@b@host" leaves "host".
  if (const size_t at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  std::string_view host = authority;
  std::string_view port;
  if (authority.starts_with('[')) {
    const size_t close = authority.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    host = authority.substr(1, close - 1);
    std::string_view rest = authority.substr(close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':') return std::nullopt;
      port = rest.substr(1);
    }
    if (!ParseIP(host) || host.find(':') == std::string_view::npos) return std::nullopt;
  } else {
    // An IPv6 address without brackets fails here: "2001:db8::1" splits into host "2001" and port
    // "db8::1", which is not all digits.
    if (const size_t colon = authority.find(':'); colon != std::string_view::npos) {
      host = authority.substr(0, colon);
      port = authority.substr(colon + 1);
    }
    // A host is judged by its name, so an escaped one (files.%63orp for
    // files.corp) is no host we can judge: it does not parse.
    for (char c : host) {
      if (c == '%' || !regNameByte(c)) return std::nullopt;
    }
  }
  // An empty port passes, as in "x.org:".
  for (char c : port) {
    if (!isDigit(c)) return std::nullopt;
  }
  return std::string(host);
}

}  // namespace

std::optional<URL> ParseURL(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto c = static_cast<unsigned char>(text[i]);
    if (forbidden(c)) return std::nullopt;
    // Both hex digits must lie inside the text, so a trailing "%4" is refused before it is read
    // past the end.
    if (c == '%' && (i + 2 >= text.size() || !isHex(text[i + 1]) || !isHex(text[i + 2]))) return std::nullopt;
  }
  const size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0 || !isAlpha(text[0])) return std::nullopt;
  URL url;
  for (char c : text.substr(0, colon)) {
    if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return std::nullopt;
    url.scheme.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
  }
  std::string_view rest = text.substr(colon + 1);
  if (!rest.starts_with("//")) return url;
  rest.remove_prefix(2);
  // With no delimiter, find_first_of gives npos and the authority is all of the rest.
  std::optional<std::string> host = hostOf(rest.substr(0, rest.find_first_of("/?#")));
  if (!host) return std::nullopt;
  url.host = std::move(*host);
  return url;
}

}  // namespace vorl::platform::text
