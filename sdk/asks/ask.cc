/*
 * Decides whether an ask may be put to the operator and whether a chosen option may carry out an
 * act. Both digests are built alike: a tag, then length-prefixed fields from canonical, then a
 * SHA-256 sum. Performs digests the act at hand afresh and compares it with the option's Binds, so
 * an act altered since it was bound is refused. Check judges an ask against a given time; Digest
 * and Performs do not run it, so a caller who needs a valid ask must call it separately.
 */
#include "sdk/asks/ask.h"

#include <set>

#include "platform/crypto/crypto.h"
#include "platform/fmt/fmt.h"

namespace vorl::sdk::asks {

namespace fmt = platform::fmt;
using platform::clock::Time;

namespace {

// Kind and version tags that open each digest's buffer, so that an act and
// an ask never share a digest.
constexpr std::string_view actTag = "dalme.act.v1\n";
constexpr std::string_view askTag = "dalme.ask.v1\n";

std::string digestOf(std::string_view buffer) { return "sha256:" + platform::crypto::Sha256Hex(buffer); }

bool isBlank(std::string_view s) { return fmt::TrimSpace(s).empty(); }

bool isAlnum(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

bool usableID(std::string_view id) {
  // The empty test has to come first, since id[0] is read in the same condition.
  if (id.empty() || id.size() > 64 || !isAlnum(id[0])) return false;
  for (char c : id) {
    if (!isAlnum(c) && c != '_' && c != '-') return false;
  }
  return true;
}

// A value such as "a", line feed, "1:b" is written with the length 5 in front, so it cannot pass
// for the two fields "a" and "b".
void canonical(std::string& buffer, std::string_view value) {
  buffer += std::to_string(value.size());
  buffer += ':';
  buffer += value;
  buffer += '\n';
}

Result<std::string> ActDigest(const Act& act) {
  if (act.empty()) return Fail("the act cannot be digested: it names nothing");
  // The map already holds its names in bytewise order, and an empty name can
  // only be the first.
  if (act.begin()->first.empty()) return Fail("the act cannot be digested: a field has no name");
  std::string buffer(actTag);
  for (const auto& [name, value] : act) {
    canonical(buffer, name);
    canonical(buffer, value);
  }
  return digestOf(buffer);
}

Status Option::Performs(const Act& act) const {
  // An acknowledgement that does carry a digest goes on to the comparison and is held to it like
  // any other option.
  if (Binds.empty() && Level == Acknowledge) return Ok();
  auto digest = ActDigest(act);
  if (!digest) return Fail(digest.error());
  // An empty Binds never matches here, because a digest begins with "sha256:"; an authorising
  // option without a binding therefore performs nothing.
  if (*digest != Binds) {
    return Fail(fmt::Sprintf("the option %s bound %s, and the act about to be performed is %s: nothing is done", ID,
                             Binds, *digest));
  }
  return Ok();
}

asks::Level Ask::Highest() const {
  asks::Level highest(Acknowledge);
  for (const auto& o : Options) {
    if (Rank(o.Level) > Rank(highest)) highest = o.Level;
  }
  return highest;
}

std::pair<asks::Option, bool> Ask::Option(std::string_view id) const {
  for (const auto& o : Options) {
    if (o.ID == id) return {o, true};
  }
  return {asks::Option{}, false};
}

std::string Ask::Digest() const {
  std::string buffer(askTag);
  canonical(buffer, ID);
  canonical(buffer, Headline);
  canonical(buffer, Explanation);
  canonical(buffer, Who);
  // Written in UTC so that the same instant given in another zone yields the same digest.
  canonical(buffer, Expires.UTC().FormatRFC3339Nano());
  canonical(buffer, OnExpiry);
  canonical(buffer, About);
  canonical(buffer, Urgent ? "true" : "false");
  // The count tells where the options end, five fields each, and the optional texts begin.
  canonical(buffer, std::to_string(Options.size()));
  for (const auto& o : Options) {
    canonical(buffer, o.ID);
    canonical(buffer, o.Label);
    canonical(buffer, o.Does);
    canonical(buffer, o.Level);
    canonical(buffer, o.Binds);
  }
  // The further texts came later; an ask without them keeps the digest it
  // always had.
  if (!Whole.empty() || !Details.empty() || !WholeDetails.empty()) {
    // These two are written as a pair even when one is empty, so the place of a field tells which
    // it is: WholeDetails "z" alone ends the buffer with 0:, 0: and 1:z.
    canonical(buffer, Whole);
    canonical(buffer, Details);
  }
  if (!WholeDetails.empty()) canonical(buffer, WholeDetails);
  return digestOf(buffer);
}

Status Ask::Check(const Time& now) const {
  std::vector<std::string> problems;
  if (!usableID(ID)) problems.push_back(fmt::Sprintf("its id %q is not letters, digits, - and _, at most 64", ID));
  // Characters are counted, not bytes, and blanks at the ends count too although the blank test
  // trims them.
  if (isBlank(Headline) || fmt::RuneCount(Headline) > HeadlineLength) {
    problems.push_back(fmt::Sprintf("its headline is empty or longer than %d characters", HeadlineLength));
  }
  if (isBlank(Explanation)) problems.push_back("it explains nothing");
  if (Who != "operator") {
    problems.push_back(fmt::Sprintf("it is answered by %q, and only the operator answers today", Who));
  }
  if (Options.empty() || Options.size() > MostOptions) {
    problems.push_back(fmt::Sprintf("it offers %d options, and an ask offers one to %d", Options.size(), MostOptions));
  }
  std::set<std::string_view> seen;
  for (const auto& o : Options) {
    if (!usableID(o.ID)) {
      problems.push_back(fmt::Sprintf("an option's id %q is not letters, digits, - and _", o.ID));
    } else if (seen.contains(o.ID)) {
      problems.push_back(fmt::Sprintf("the option %s is offered twice", o.ID));
    }
    // Inserted after the lookup, so an id offered three times is reported twice.
    seen.insert(o.ID);
    if (isBlank(o.Label) || fmt::RuneCount(o.Label) > LabelLength) {
      problems.push_back(
          fmt::Sprintf("the option %s's label is empty or longer than %d characters", o.ID, LabelLength));
    }
    if (isBlank(o.Does)) problems.push_back(fmt::Sprintf("the option %s does not say what it does", o.ID));
    if (Rank(o.Level) == 3) {
      problems.push_back(fmt::Sprintf("the option %s has the level %q, which is none of acknowledge, approve, destroy",
                                      o.ID, o.Level));
    }
    // Only the prefix is tested, as the act is not at hand here; Performs makes the full
    // comparison. An unknown level without a binding gets this problem as well as the one above.
    if (o.Level != Acknowledge && !o.Binds.starts_with("sha256:")) {
      problems.push_back(fmt::Sprintf(
          "the option %s authorises and does not bind what it performs (its binds is not an ActDigest)", o.ID));
    }
  }
  if (!(Expires > now)) problems.push_back("it expires before it is asked");
  const asks::Level highest = Highest();
  // An unknown level outranks destroy and meets neither limit, but the loop has already recorded a
  // problem for it.
  if (highest == Approve && Expires > now.Add(ApproveLasts)) {
    problems.push_back(fmt::Sprintf("an ask that approves lasts at most %s", ApproveLasts.String()));
  } else if (highest == Destroy && Expires > now.Add(DestroyLasts)) {
    problems.push_back(fmt::Sprintf("an ask that destroys lasts at most %s", DestroyLasts.String()));
  }
  if (highest != Acknowledge && isBlank(OnExpiry)) {
    problems.push_back("it does not say what happens when nobody answers, and an ask that authorises never defaults");
  }
  if (!About.empty() && About.find_first_of(" \n") != std::string::npos) {
    problems.push_back("what it is about is a key, without spaces");
  }
  if (problems.empty()) return Ok();
  std::string text = "the ask is refused: ";
  for (size_t i = 0; i < problems.size(); ++i) {
    if (i > 0) text += "; ";
    text += problems[i];
  }
  return Fail(std::move(text));
}

}  // namespace vorl::sdk::asks
