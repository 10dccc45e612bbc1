/*
 * Checks what a module contributes to the vorl's seats, and the placeholders by which a holder
 * places contributions in its files, and words each fault as a sentence. Both checks look up the
 * seat and kind through receivable, and the outcome decides which further checks apply.
 * Contributions to a kind with a shape go on to the data and state checks, the others to a plain
 * content check. Placeholders are first cut out of a resource's text, then resolved, narrowed and
 * held against the seats the module claims. Sentences are appended in the order of the checks, and
 * the manifest is only read.
 */
#include "sdk/catalogue/seats/seat_contributions.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "platform/fmt/fmt.h"
#include "platform/template/template.h"
#include "platform/text/text.h"
#include "sdk/catalogue/document/references.h"
#include "sdk/catalogue/document/resources.h"
#include "sdk/catalogue/document/streams.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

using platform::fmt::Sprintf;
using platform::fmt::TrimSpace;

namespace {

std::string joined(const Texts& items, std::string_view sep) {
  std::string out;
  for (size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += sep;
    out += items[i];
  }
  return out;
}

bool blank(std::string_view s) { return TrimSpace(s).empty(); }

// The default printed form of a data member, "<nil>" for none.
std::string printed(const json::Any* v) { return v == nullptr ? std::string("<nil>") : Sprintf("%v", *v); }

// Judges the value, not how it was written: 7 and 7.0 pass, while 7.5, -1 and 100 fail. The string
// "7" fails at the kind test.
bool wholeOrder(const json::Any& v) {
  if (v.Kind() != json::Kind::Number) return false;
  std::optional<double> d = v.AsDouble();
  return d && std::floor(*d) == *d && *d >= 0 && *d <= 99;
}

// The sentences of one contribution's "if-capability".
void capabilityProblems(const Manifest& m, size_t n, const SeatContribution& c, const Receiving& found,
                        Texts& problems) {
  // An empty name means the contribution sets no condition. The tests below form one chain, so a
  // contribution gets at most one sentence here: a malformed name is not also called unknown.
  if (c.IfCapability.empty()) return;
  const Vocabulary& tables = vocabulary();
  if (!tables.capabilityName.FullMatch(c.IfCapability)) {
    problems.push_back(Sprintf("%s's contribution %d is if-capability %q, which is not a capability's name", m.Module,
                               n, c.IfCapability));
  } else if (std::find(tables.KnownCapabilities.begin(), tables.KnownCapabilities.end(), c.IfCapability) ==
             tables.KnownCapabilities.end()) {
    problems.push_back(
        Sprintf("%s's contribution %d is if-capability %q, which no machine reports; the node-engine "
                "detects %s",
                m.Module, n, c.IfCapability, joined(tables.KnownCapabilities, ", ")));
  } else if (found.found() && !found.receivable->Offered) {
    // Reached only when the kind was found, because the sentence and the Offered test read through
    // found's pointers. A kind the seat does not receive is reported by the caller instead.
    problems.push_back(
        Sprintf("%s's contribution %d to %s (%s) is if-capability %s; only a kind the seat offers may "
                "be left out where a machine lacks something (dalme/hq ADR 0255)",
                m.Module, n, found.seat->Name, c.Kind, c.IfCapability));
  }
}

}  // namespace

Receiving receivable(std::string_view seat, std::string_view kind) {
  Receiving out;
  out.seat = SeatNamed(seat);
  if (out.seat == nullptr) return out;
  // Bound by reference so that the address kept is that of the table's own entry; the address of a
  // loop copy would dangle after the turn.
  for (const Receivable& r : out.seat->Receives) {
    if (r.Kind == kind) {
      out.receivable = &r;
      break;
    }
  }
  return out;
}

std::string kindsOf(const Seat& s) {
  if (s.Receives.empty()) return "it receives no contributions";
  std::string out = "it receives ";
  for (size_t i = 0; i < s.Receives.size(); ++i) {
    if (i > 0) out += ", ";
    out += s.Receives[i].Kind;
  }
  return out;
}

// A text kind has no shape and so answers false; the question concerns only data kinds that can be
// read as text as well.
bool collectableAsText(const Receivable& r) { return r.Shape != nullptr && r.Shape->Text; }

Texts placeFields(const Shape& shape) {
  Texts fields;
  fields.reserve(shape.Places.size());
  for (const PlaceField& p : shape.Places) fields.push_back(p.Field);
  return fields;
}

std::string placeFieldList(const Shape& shape) { return joined(placeFields(shape), ", "); }

std::vector<ContributionPlaceholder> contributionPlaceholders(std::string_view text) {
  std::vector<ContributionPlaceholder> found;
  // Most texts hold no placeholder at all; skip the search for them.
  if (text.find("${contribution:") == std::string_view::npos) return found;
  for (const auto& match : vocabulary().ofContribution.FindAll(text)) {
    ContributionPlaceholder p;
    p.text = match[0];
    // Only the first two colons cut. The body node-bar:block:bar=top gives the seat node-bar, the
    // kind block and the where text bar=top, and a further colon would stay in the where text.
    // Without a colon the kind is empty and hasKind is false.
    auto [seat, rest, hasKind] = platform::text::Cut(match[1], ":");
    platform::text::Cutting kindAndWhere = platform::text::Cut(rest, ":");
    p.seat = seat;
    p.kind = kindAndWhere.before;
    p.where = kindAndWhere.after;
    p.hasKind = hasKind;
    found.push_back(p);
  }
  return found;
}

Result<PlaceValues> placeholderWhere(const Receivable& r, std::string_view where) {
  PlaceValues named;
  // Accepted before the shape is looked at, so a text kind can be placed as long as it is not
  // narrowed.
  if (where.empty()) return named;
  if (r.Shape == nullptr) return Fail(Sprintf("%s is text, which a placeholder does not narrow", r.Kind));
  const Shape& shape = *r.Shape;
  for (std::string_view pair : platform::text::Split(where, ",")) {
    auto [field, value, hasValue] = platform::text::Cut(pair, "=");
    const PlaceField* place = nullptr;
    for (const PlaceField& p : shape.Places) {
      if (p.Field == field) place = &p;
    }
    // A pair without "=" and a field the shape lacks share one sentence. A trailing comma lands
    // here too: "bar=top," splits into bar=top and an empty pair, whose field name is empty.
    if (!hasValue || place == nullptr) {
      return Fail(Sprintf("%q narrows by %s, and %s is placed by %s", where, field, r.Kind, placeFieldList(shape)));
    }
    if (std::find(place->Values.begin(), place->Values.end(), value) == place->Values.end()) {
      return Fail(Sprintf("%q says %s=%s; %s is one of %s", where, field, value, field, joined(place->Values, ", ")));
    }
    // Tested before the insertion because emplace keeps the first value: bar=top,bar=bottom would
    // otherwise narrow to top without a word.
    if (named.contains(field)) return Fail(Sprintf("%q names %s twice", where, field));
    named.emplace(std::string(field), std::string(value));
  }
  return named;
}

Texts shapedProblems(std::string_view module, size_t i, const Receivable& r, const SeatContribution& c) {
  Texts problems;
  const std::string lead = Sprintf("%s's contribution %d to %s (%s)", module, i + 1, c.Seat, c.Kind);
  if (!blank(c.Content)) {
    problems.push_back(lead + " has content; this kind is data, given as `data` (dalme/hq ADR 0255)");
  }
  // Without data there is nothing to look up, and returning here keeps one missing object from
  // being reported again for each place field.
  if (c.Data.empty()) {
    problems.push_back(lead + " has no data");
    return problems;
  }
  if (r.Shape == nullptr) return problems;
  const Shape& shape = *r.Shape;
  for (const PlaceField& p : shape.Places) {
    // A place field is required: a missing member, a value that is not a string and a string
    // outside the list are all refused. For the number 5 the kind test fails first, so AsString is
    // not called on it.
    const json::Any* v = memberOf(c.Data, p.Field);
    bool allowed = v != nullptr && v->Kind() == json::Kind::String &&
                   std::find(p.Values.begin(), p.Values.end(), v->AsString()) != p.Values.end();
    if (!allowed) {
      problems.push_back(Sprintf("%s says %s %q; it is one of %s", lead, p.Field, printed(v), joined(p.Values, ", ")));
    }
  }
  // The order is optional twice over: a shape may name no order field, and the data may leave it
  // out. A member that is present but null is still refused.
  if (!shape.Order.empty()) {
    if (const json::Any* order = memberOf(c.Data, shape.Order); order != nullptr && !wholeOrder(*order)) {
      problems.push_back(Sprintf("%s says %s %v; it is a whole number from 0 to 99", lead, shape.Order, *order));
    }
  }
  // Runs even after place or order faults, so a shape's check can receive data with fields missing
  // or of the wrong type.
  if (shape.Check) {
    for (const std::string& sentence : shape.Check(c.Data)) problems.push_back(lead + ": " + sentence);
  }
  return problems;
}

Texts ownStateProblems(const Manifest& m, size_t i, const Receivable& r, const SeatContribution& c) {
  Texts problems;
  if (r.Shape == nullptr || !r.Shape->Reads) return problems;
  const size_t n = i + 1;
  for (const StateRead& x : r.Shape->Reads(c.Data)) {
    Result<StateReadParts> parts = ReadState(x.Read);
    if (!parts) {
      problems.push_back(Sprintf("%s's contribution %d shows state %v", m.Module, n, parts.error()));
    } else {
      bool kept =
          std::any_of(m.State.begin(), m.State.end(), [&](const StateDeclaration& s) { return s.Name == parts->Name; });
      // Both halves must fit: the read has to name m, and m has to declare the state. For module
      // m, other.power fails even when m declares a state called power.
      if (parts->Module != m.Module || !kept) {
        problems.push_back(
            Sprintf("%s's contribution %d shows the state %s, which %s does not keep; a module offers "
                    "its own state only (dalme/hq ADR 0260)",
                    m.Module, n, x.Read, m.Module));
      }
    }
    // Judged apart from the read, so a malformed key is reported beside a faulty read and not
    // hidden by it.
    if (!x.Key.empty() && !vocabulary().stateKeyName.FullMatch(x.Key)) {
      problems.push_back(
          Sprintf("%s's contribution %d shows the key %q; a key is lower-case letters, digits and "
                  "hyphens",
                  m.Module, n, x.Key));
    }
  }
  return problems;
}

Texts seatPlaceholderProblems(const Manifest& m, const Values& resource) {
  Texts problems;
  std::string id;
  // The resource's fields are held in bytewise order of their names.
  for (const auto& [field, value] : resource) {
    if (value.Kind() != json::Kind::String) continue;
    std::vector<ContributionPlaceholder> found = contributionPlaceholders(value.AsString());
    if (found.empty()) continue;
    if (id.empty()) id = resourceID(resource);
    // One sentence covers the whole field and quotes its first placeholder. The rest are not
    // looked up, since outside the content none is accepted.
    if (field != "content") {
      problems.push_back(
          Sprintf("%s's resource %s names %s in its %s; contributions are placed only in a file's "
                  "content",
                  m.Module, id, found.front().text, field));
      continue;
    }
    for (const ContributionPlaceholder& p : found) {
      Receiving at = receivable(p.seat, p.kind);
      // This branch has to end the turn: the checks below follow at's pointers, which may be null
      // here.
      if (!p.hasKind || !at.found()) {
        std::string detail = at.seat == nullptr ? "the vorl defines no seat " + platform::fmt::Quote(p.seat)
                                                : at.seat->Name + ": " + kindsOf(*at.seat);
        problems.push_back(Sprintf("%s's resource %s names %s; a contribution is ${contribution:<seat>:<kind>} (%s)",
                                   m.Module, id, p.text, detail));
        continue;
      }
      if (Result<PlaceValues> where = placeholderWhere(*at.receivable, p.where); !where) {
        problems.push_back(Sprintf("%s's resource %s names %s: %v", m.Module, id, p.text, where.error()));
      }
      // Not an alternative to the check above, so a faulty where text and an unclaimed seat are
      // both reported. The claim is tested under the seat table's name, even if the placeholder
      // used an alias.
      if (!m.ClaimsSeat(at.seat->Name)) {
        problems.push_back(
            Sprintf("%s's resource %s names %s and %s does not claim %s; every module's contributions "
                    "to a seat are placed by its holder alone (dalme/hq ADR 0212)",
                    m.Module, id, p.text, m.Module, at.seat->Name));
      }
    }
  }
  return problems;
}

Texts seatContributionProblems(const Manifest& m) {
  Texts problems;
  // Filled at the first contribution whose kind may name directories and reused after that, so the
  // directories are gathered at most once.
  std::optional<DirMap> dirIDs;
  for (size_t i = 0; i < m.Contributions.size(); ++i) {
    const SeatContribution& c = m.Contributions[i];
    const size_t n = i + 1;
    Receiving found = receivable(c.Seat, c.Kind);

    if (found.found() && found.receivable->Dirs) {
      if (!dirIDs) dirIDs = directoriesOf(m);
      if (std::optional<Error> fault = dirFill(c.Content, *dirIDs, m.Module).Err) {
        problems.push_back(Sprintf("%s's contribution %d: %s", m.Module, n, fault->Text()));
      }
    }

    // Neither fault ends the turn: a contribution to an unknown seat that also lacks content gets
    // both sentences.
    if (found.seat == nullptr) {
      problems.push_back(
          Sprintf("%s's contribution %d is to the seat %q, which the vorl does not define", m.Module, n, c.Seat));
    } else if (!found.found()) {
      problems.push_back(Sprintf("%s's contribution %d to %s is of the kind %q; %s (dalme/hq ADR 0212)", m.Module, n,
                                 found.seat->Name, c.Kind, kindsOf(*found.seat)));
    }

    capabilityProblems(m, n, c, found, problems);

    if (found.found() && found.receivable->Shape != nullptr) {
      // Both helpers take the index from 0 and add 1 themselves, unlike capabilityProblems, which
      // is given n. The continue below matters because the last check would demand content of a
      // kind that is given as data.
      for (std::string& p : shapedProblems(m.Module, i, *found.receivable, c)) problems.push_back(std::move(p));
      for (std::string& p : ownStateProblems(m, i, *found.receivable, c)) problems.push_back(std::move(p));
      continue;
    }
    // Data and missing content are alternatives, so data sent to a text kind gives one sentence
    // and no second one about the absent content.
    if (!c.Data.empty()) {
      // A seat the vorl does not define is named as the contribution wrote it.
      std::string_view seat = found.seat != nullptr ? std::string_view(found.seat->Name) : std::string_view(c.Seat);
      problems.push_back(Sprintf("%s's contribution %d has data; %s receives %s as text, given as `content`", m.Module,
                                 n, seat, c.Kind));
    } else if (blank(c.Content)) {
      problems.push_back(Sprintf("%s's contribution %d has no content", m.Module, n));
    }
  }
  return problems;
}

Result<std::string> quote(const platform::tmpl::Value& v) { return platform::tmpl::QuoteText(v); }

}  // namespace vorl::sdk::catalogue
