/*
 * Wraps RE2 behind string views and turns its pattern errors into the peers' wording. A Regex
 * holds its compiled pattern through a shared pointer, and the searches all go through RE2's
 * Match. Match groups are views into the searched text, so that text must outlive them. FindAll
 * repeats findFrom from a moving position and decides itself which empty matches count.
 */
#include "platform/regex/regex.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "platform/text/utf8.h"

namespace vorl::platform::regex {
namespace {

// The peers' names for the kinds of bad pattern.
const char* codeText(RE2::ErrorCode code) {
  switch (code) {
    case RE2::ErrorBadEscape: return "invalid escape sequence";
    case RE2::ErrorBadCharClass: return "invalid character class";
    case RE2::ErrorBadCharRange: return "invalid character class range";
    case RE2::ErrorMissingBracket: return "missing closing ]";
    case RE2::ErrorMissingParen: return "missing closing )";
    case RE2::ErrorUnexpectedParen: return "unexpected )";
    case RE2::ErrorTrailingBackslash: return "trailing backslash at end of expression";
    case RE2::ErrorRepeatArgument: return "missing argument to repetition operator";
    case RE2::ErrorRepeatSize: return "invalid repeat count";
    case RE2::ErrorRepeatOp: return "invalid nested repetition operator";
    case RE2::ErrorBadPerlOp: return "invalid or unsupported Perl syntax";
    case RE2::ErrorBadUTF8: return "invalid UTF-8";
    case RE2::ErrorBadNamedCapture: return "invalid named capture";
    case RE2::ErrorPatternTooLarge: return "expression too large";
    default: return "regexp/syntax: internal error";
  }
}

// RE2 cannot tell an empty group from an absent one in a text with no
// storage; give such a text some.
std::string_view withStorage(std::string_view text) { return text.data() ? text : std::string_view(""); }

}  // namespace

Result<Regex> Regex::Compile(std::string_view pattern) {
  RE2::Options options;
  // Keeps RE2 from logging a bad pattern, which is returned as an error instead.
  options.set_log_errors(false);
  auto re = std::make_shared<const RE2>(re2::StringPiece(pattern.data(), pattern.size()), options);
  if (!re->ok()) {
    // A pattern too large to compile has no fragment to show: show it
    // whole. Invalid UTF-8 shows the pattern from the first bad byte on.
    std::string arg = re->error_arg();
    if (re->error_code() == RE2::ErrorPatternTooLarge) arg = pattern;
    if (re->error_code() == RE2::ErrorBadUTF8) arg = pattern.substr(text::FirstInvalidUtf8(pattern));
    return Fail("error parsing regexp: " + std::string(codeText(re->error_code())) + ": `" + arg + "`");
  }
  return Regex(std::move(re));
}

// For patterns known to be valid: a bad one ends the process.
Regex Regex::MustCompile(std::string_view pattern) {
  auto re = Compile(pattern);
  if (!re) {
    std::fprintf(stderr, "regex: %s\n", re.error().Text().c_str());
    std::abort();
  }
  return std::move(*re);
}

const std::string& Regex::Pattern() const { return re_->pattern(); }

int Regex::Groups() const { return re_->NumberOfCapturingGroups(); }

bool Regex::FullMatch(std::string_view text) const {
  text = withStorage(text);
  // Asking for no groups spares RE2 the work of locating them.
  return re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::ANCHOR_BOTH, nullptr, 0);
}

std::optional<Match> Regex::findFrom(std::string_view text, size_t start) const {
  // Slot 0 is the whole match and the capturing groups follow.
  int n = 1 + re_->NumberOfCapturingGroups();
  std::vector<re2::StringPiece> found(static_cast<size_t>(n));
  // The whole text is passed with a start offset, not a cut-off tail, so that ^ and \b still see
  // what comes before start.
  if (!re_->Match(re2::StringPiece(text.data(), text.size()), start, text.size(), RE2::UNANCHORED, found.data(), n)) {
    return std::nullopt;
  }
  Match m;
  m.groups.reserve(found.size());
  // A group that took no part has a null data pointer, while one that matched nothing points into
  // the text.
  for (const auto& g : found) m.groups.emplace_back(g.data(), g.size());
  return m;
}

std::optional<Match> Regex::Find(std::string_view text) const { return findFrom(withStorage(text), 0); }

bool Regex::Contains(std::string_view text) const {
  text = withStorage(text);
  return re_->Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::UNANCHORED, nullptr, 0);
}

// For a* on "ab", position 0 gives "a". Position 1 gives an empty match that touches it and is
// dropped, and position 2 gives an empty match that is kept, so the result is "a" and "".
std::vector<Match> Regex::FindAll(std::string_view text) const {
  text = withStorage(text);
  std::vector<Match> out;
  size_t pos = 0;
  // No offset equals npos, so an empty match at 0 is kept.
  size_t prevEnd = std::string_view::npos;
  // The end position is searched too, since an empty match can lie there.
  while (pos <= text.size()) {
    auto m = findFrom(text, pos);
    if (!m) break;
    size_t begin = static_cast<size_t>(m->groups[0].data() - text.data());
    size_t end = begin + m->groups[0].size();
    bool keep = true;
    if (end == pos) {
      // An empty match: not one that abuts the previous match, and step on.
      keep = begin != prevEnd;
      // Steps over a whole character so that the next search does not start inside one; the
      // minimum of 1 keeps the loop moving.
      pos += std::max<size_t>(1, text::Utf8Width(text, pos));  // an invalid byte steps alone
    } else {
      // This also takes an empty match found beyond pos. The next search may find it again at the
      // same place, and the prevEnd test then drops it.
      pos = end;
    }
    prevEnd = end;
    if (keep) out.push_back(std::move(*m));
  }
  return out;
}

Result<std::string> Regex::ReplaceAll(std::string_view text, std::string_view rewrite) const {
  re2::StringPiece rw(rewrite.data(), rewrite.size());
  std::string why;
  // Checked first so that a rewrite naming a group the pattern lacks, such as \3 with two groups,
  // is an error before any replacing starts.
  if (!re_->CheckRewriteString(rw, &why)) {
    return Fail("regexp: the rewrite `" + std::string(rewrite) + "` cannot be used with `" + re_->pattern() +
                "`: " + why);
  }
  // GlobalReplace edits in place, so it gets a copy; without a match the copy is returned
  // unchanged.
  std::string out(text);
  RE2::GlobalReplace(&out, *re_, rw);
  return out;
}

}  // namespace vorl::platform::regex
