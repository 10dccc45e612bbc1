/*
 * Collects, as sentences, what is wrong with how a manifest fills the seats it claims. Claims are
 * resolved to seats first. For a kind that has a shape and is placed in some resource's content,
 * the holder's template is found, parsed and run over the shape's examples, and then the
 * placeholders are counted against each combination of place values. A missing or unparsable
 * template ends the checks of that kind, while a failed example does not stop the ones after it.
 */
#include "sdk/catalogue/seats/placement.h"

#include <algorithm>
#include <utility>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/document/resources.h"

namespace vorl::sdk::catalogue {

namespace tmpl = platform::tmpl;
using platform::fmt::Sprintf;

namespace {

// What the engine prints for a missing key. renderPiece searches the output for it, so a template
// with this text written literally fails as well.
constexpr std::string_view kNoValue = "<no value>";

// Whether a placeholder's seat, written as a name or an alias, is s.
bool isSeat(std::string_view written, const Seat& s) {
  // Both sides are compared by the resolved seat's Name, so an alias matches; an unknown name
  // gives null and matches nothing.
  const Seat* named = SeatNamed(written);
  return named != nullptr && named->Name == s.Name;
}

// The contribution placeholders of every resource's content, in order.
template <class Visit>
void eachContentPlaceholder(const Manifest& m, Visit&& visit) {
  for (const Values& resource : m.Resources) {
    for (const ContributionPlaceholder& p : contributionPlaceholders(textOf(resource, "content"))) {
      // A false from visit ends the whole scan, not just the current resource.
      if (!visit(p)) return;
    }
  }
}

// The checks of one data kind that the holder places.
void kindProblems(const Manifest& m, const Seat& s, const Receivable& r, Texts& problems) {
  Result<tmpl::Template> t = holderTemplate(m, s, r.Kind);
  if (!t) {
    problems.push_back(t.error().Text());
    return;
  }
  // The caller must have checked that Shape is not null.
  const Shape& shape = *r.Shape;
  for (const Values& example : shape.Examples) {
    Result<std::string> piece = renderPiece(*t, "example", "machine", example);
    if (!piece) {
      problems.push_back(Sprintf("%s's template for %s:%s renders nothing for %v: %v", m.Module, s.Name, r.Kind,
                                 example, piece.error()));
    } else if (platform::fmt::TrimSpace(*piece).empty()) {
      // The rendering went well and printed only white space: that is the
      // cause the sentence gives.
      problems.push_back(Sprintf("%s's template for %s:%s renders nothing for %v: it prints only white space", m.Module,
                                 s.Name, r.Kind, example));
    }
  }

  // counts runs parallel to all. With two values each for bar and place there are four counters,
  // and a placeholder narrowed to bar=top raises the two that have bar=top.
  const std::vector<Combination> all = combinations(shape.Places);
  std::vector<size_t> counts(all.size(), 0);
  eachContentPlaceholder(m, [&](const ContributionPlaceholder& p) {
    if (p.kind != r.Kind || !isSeat(p.seat, s)) return true;
    // A faulty where text places nothing; the placeholder check reports it.
    Result<PlaceValues> where = placeholderWhere(r, p.where);
    if (!where) return true;
    for (size_t i = 0; i < all.size(); ++i) {
      if (covers(*where, all[i])) ++counts[i];
    }
    return true;
  });

  // The sentences follow the order of the combinations, not that of the placeholders.
  for (size_t i = 0; i < all.size(); ++i) {
    if (counts[i] == 0) {
      problems.push_back(
          Sprintf("%s never places %s:%s for %s; every combination of %s is placed once, or a "
                  "contribution to it is lost (dalme/hq ADR 0255)",
                  m.Module, s.Name, r.Kind, comboKey(all[i]), placeFieldList(shape)));
    } else if (counts[i] > 1) {
      problems.push_back(
          Sprintf("%s places %s:%s for %s %d times; once, or a contribution is written twice "
                  "(dalme/hq ADR 0255)",
                  m.Module, s.Name, r.Kind, comboKey(all[i]), counts[i]));
    }
  }
}

}  // namespace

const tmpl::Funcs& renderFuncs() {
  // A local static is initialised once even when threads race to the first call, and the returned
  // reference stays valid afterwards.
  static const tmpl::Funcs funcs = {
      {"quote", tmpl::Function::Fixed(1,
                                      [](std::span<const tmpl::Value> args) -> Result<tmpl::Value> {
                                        VORL_ASSIGN_OR_RETURN(std::string text, quote(args[0]));
                                        return tmpl::Value::String(std::move(text));
                                      })},
  };
  return funcs;
}

Result<tmpl::Template> holderTemplate(const Manifest& holder, const Seat& seat, std::string_view kind) {
  const std::string* text = nullptr;
  for (const Claim& claim : holder.Claims) {
    if (!isSeat(claim.Name, seat)) continue;
    if (auto entry = claim.Renders.find(std::string(kind)); entry != claim.Renders.end()) text = &entry->second;
    // The search ends at the first claim on the seat even when it lacks the kind, so a later claim
    // cannot supply the template.
    break;
  }
  if (text == nullptr || platform::fmt::TrimSpace(*text).empty()) {
    return Fail(
        Sprintf("%s places %s:%s, which is data, and its claim gives no template for it in `renders` "
                "(dalme/hq ADR 0255)",
                holder.Module, seat.Name, kind));
  }
  // The functions are handed over at parse time, so a call to an unknown one is reported here and
  // not while rendering.
  Result<tmpl::Template> parsed = tmpl::Template::Parse(seat.Name + ":" + std::string(kind), *text, renderFuncs());
  if (!parsed) {
    return Fail(Sprintf("%s's template for %s:%s does not parse: %v", holder.Module, seat.Name, kind, parsed.error()));
  }
  return parsed;
}

Result<std::string> renderPiece(const tmpl::Template& t, std::string_view module, std::string_view machine,
                                const Values& data) {
  // Order matters in this list: module and machine go in first so that the data's members come
  // later and win.
  std::vector<tmpl::Member> view;
  view.reserve(data.size() + 2);
  view.push_back({"module", tmpl::Value::String(std::string(module))});
  view.push_back({"machine", tmpl::Value::String(std::string(machine))});
  for (const auto& [key, value] : data) {
    Result<tmpl::Value> v = tmpl::FromAny(value);
    if (!v) return Fail(Sprintf("rendering %s's piece: %v", module, v.error()));
    // A later member of the same key stays, so the data's own "module" or
    // "machine" replaces the given one.
    view.push_back({key, std::move(*v)});
  }
  Result<std::string> out = t.Execute(tmpl::Value::Object(std::move(view)));
  if (!out) return Fail(Sprintf("rendering %s's piece: %v", module, out.error()));
  if (out->find(kNoValue) != std::string::npos) {
    return Fail(Sprintf("rendering %s's piece printed a value it does not have: %q", module, *out));
  }
  return out;
}

bool placesKind(const Manifest& m, const Seat& s, std::string_view kind) {
  bool places = false;
  eachContentPlaceholder(m, [&](const ContributionPlaceholder& p) {
    // Each visit overwrites the result, which is sound because the scan stops at the first match.
    places = p.kind == kind && isSeat(p.seat, s);
    return !places;
  });
  return places;
}

std::vector<Combination> combinations(const std::vector<PlaceField>& places) {
  // Starts from one empty combination that each field multiplies: two fields of two values go from
  // 1 to 2 to 4. Starting from an empty list would leave nothing to grow.
  std::vector<Combination> all(1);
  for (const PlaceField& p : places) {
    std::vector<Combination> next;
    next.reserve(all.size() * p.Values.size());
    for (const Combination& c : all) {
      for (const std::string& v : p.Values) {
        Combination grown = c;
        grown[p.Field] = v;
        next.push_back(std::move(grown));
      }
    }
    all = std::move(next);
  }
  return all;
}

bool covers(const PlaceValues& where, const Combination& combination) {
  for (const auto& [field, value] : where) {
    auto found = combination.find(field);
    // A field the combination lacks counts as a mismatch, not as a wildcard.
    if (found == combination.end() || found->second != value) return false;
  }
  return true;
}

std::string comboKey(const Combination& combination) {
  std::string key;
  for (const auto& [field, value] : combination) {
    // After the first entry the key holds at least "=", so an empty key means that no separator is
    // due.
    if (!key.empty()) key += ',';
    key += field;
    key += '=';
    key += value;
  }
  return key;
}

Texts placementProblems(const Manifest& m) {
  Texts problems;
  // Every claim on a seat gets that seat's sentences, but a seat claimed
  // again (twice by name, or by name and alias) is checked only once: the
  // checks scan every resource's content and render every example, and a
  // manifest may repeat a claim as often as it likes.
  std::vector<std::pair<const Seat*, Texts>> checked;
  for (const Claim& claim : m.Claims) {
    const Seat* s = SeatNamed(claim.Name);
    if (s == nullptr) continue;
    // Seats are compared by address here, so the sentences are reused when SeatNamed returns the
    // same pointer again.
    auto seen = std::find_if(checked.begin(), checked.end(), [&](const auto& done) { return done.first == s; });
    if (seen == checked.end()) {
      Texts own;
      for (const Receivable& r : s->Receives) {
        // The null test must come first, since kindProblems dereferences Shape. A kind that no
        // content places is skipped and needs no template.
        if (r.Shape != nullptr && placesKind(m, *s, r.Kind)) kindProblems(m, *s, r, own);
      }
      // The insertion may move the vector's elements, so seen is taken anew from its result.
      seen = checked.insert(checked.end(), {s, std::move(own)});
    }
    problems.insert(problems.end(), seen->second.begin(), seen->second.end());
  }
  return problems;
}

}  // namespace vorl::sdk::catalogue
