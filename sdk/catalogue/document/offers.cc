// The document forms of a manifest's offers and the queries over them.
#include "sdk/catalogue/document/offers.h"

#include <algorithm>
#include <memory>
#include <string>

#include "platform/fmt/fmt.h"
#include "sdk/catalogue/document/internal.h"
#include "sdk/catalogue/model/fields.h"
#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

using platform::fmt::Errorf;

namespace {

constexpr std::string_view kHelper = "helper";
constexpr std::string_view kBySoftware = "software";
constexpr std::string_view kByOutside = "outside";
// What a served value holds when it identifies each consumer by a name of
// its own ("${consumer:as}", "${consumer:as:dns}", ...).
constexpr std::string_view kConsumerAs = "${consumer:as";

// Calls f on every offer named provision, in order, until f returns true;
// the offer f stopped at, or null.
template <class F>
const Offer* firstNamed(const Manifest& m, std::string_view provision, F&& f) {
  for (const Offer& o : m.Provides) {
    if (o.Name == provision && f(o)) return &o;
  }
  return nullptr;
}

bool issuedBy(const Offer& o, std::string_view issuer) { return o.Credential && o.Credential->IssuedBy == issuer; }

bool namesConsumerIdentity(const json::Any& v) {
  switch (v.Kind()) {
    case json::Kind::String: return v.AsString().find(kConsumerAs) != std::string::npos;
    case json::Kind::Array: return std::any_of(v.Items().begin(), v.Items().end(), namesConsumerIdentity);
    case json::Kind::Object:
      return std::any_of(v.Members().begin(), v.Members().end(), [](const json::AnyMember& m) {
        return m.key.find(kConsumerAs) != std::string::npos || namesConsumerIdentity(m.value);
      });
    default: return false;
  }
}

// Whether the values the module serves for a provision, written as JSON,
// hold "${consumer:as" anywhere. None of its characters is escaped when
// written and none is a mark of JSON's own, so it stands in the text exactly
// when it stands in a key or a text of the values: those are searched
// without writing anything.
bool servesConsumerIdentity(const Values* served) {
  if (served == nullptr) return false;  // written, the absent value is null
  return std::any_of(served->begin(), served->end(), [](const auto& member) {
    return member.first.find(kConsumerAs) != std::string::npos || namesConsumerIdentity(member.second);
  });
}

}  // namespace

// ---- document forms ----------------------------------------------------------

Status OfferIdentity::ReadJson(const json::Value& v, OfferIdentity& out, json::DecodeCtx&) {
  if (v.IsBool()) {
    if (v.AsBool()) return Fail("an offer's identity is false (it keeps no name) or {max, in}; true says nothing");
    out = OfferIdentity{.None = true, .Max = 0, .In = ""};
    return Ok();
  }
  VORL_ASSIGN_OR_RETURN(out, strictObject<OfferIdentity>(v, "an offer's identity is false or {max, in}"));
  return Ok();
}

void OfferIdentity::WriteJson(json::Writer& w, const OfferIdentity& identity) {
  if (identity.None) return w.Bool(false);
  json::EncodeFields(w, identity);
}

Status Offer::ReadJson(const json::Value& v, Offer& out, json::DecodeCtx&) {
  // null reads as the empty text, like any text.
  if (v.IsString() || v.IsNull()) {
    // Reset in place: every member starts empty, and a temporary offer
    // moved over this one would cost more than the name it holds.
    std::destroy_at(&out);
    ::new (static_cast<void*>(&out)) Offer;
    out.Name.append(v.AsString());
    return Ok();
  }
  VORL_ASSIGN_OR_RETURN(
      Offer read,
      strictObject<Offer>(v,
                          "a provided name is either a string or {name, scope, credential, reach, identity, "
                          "keeps-consumer-data, answered-by}"));
  if (!read.AnsweredBy.empty() && read.AnsweredBy != kHelper) {
    return Fail(
        Errorf("%s says answered-by %q: the only answerer an offer names is %q", read.Name, read.AnsweredBy, kHelper));
  }
  out = std::move(read);
  return Ok();
}

void Offer::WriteJson(json::Writer& w, const Offer& offer) {
  if (offer.Scope.empty() && !offer.Credential && offer.Reach.empty() && !offer.Identity && !offer.KeepsConsumerData &&
      offer.AnsweredBy.empty()) {
    return w.String(offer.Name);
  }
  json::EncodeFields(w, offer);
}

// ---- queries -----------------------------------------------------------------

Texts Offers(const Manifest& m) {
  Texts names;
  names.reserve(m.Provides.size() + 1);
  names.push_back(m.Module);
  for (const Offer& o : m.Provides) names.push_back(o.Name);
  std::sort(names.begin(), names.end());
  return names;
}

Texts OffersAt(const Manifest& m, std::string_view scope) {
  Texts names;
  if (scope == "node") names.push_back(m.Module);
  for (const Offer& o : m.Provides) {
    if (o.At() == scope) names.push_back(o.Name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

IdentityBound IdentityBoundOf(const Manifest& m, std::string_view provision) {
  if (const Offer* o = firstNamed(m, provision, [](const Offer& x) { return x.Identity.has_value(); })) {
    if (o->Identity->None) return IdentityBound{};
    return IdentityBound{o->Identity->Max, o->Identity->In};
  }
  const std::string key(provision);
  if (m.Receives.contains(key)) return DefaultIdentityBound();
  auto served = m.Serves.find(key);
  if (servesConsumerIdentity(served == m.Serves.end() ? nullptr : &served->second)) return DefaultIdentityBound();
  return IdentityBound{};
}

std::optional<std::string> IssuedCredentialOf(const Manifest& m, std::string_view provision) {
  const Offer* o =
      firstNamed(m, provision, [](const Offer& x) { return issuedBy(x, kBySoftware) && !x.Credential->Tool.empty(); });
  if (o == nullptr) return std::nullopt;
  return o->Credential->Tool;
}

std::string CredentialToolOf(const Manifest& m, std::string_view provision) {
  return IssuedCredentialOf(m, provision).value_or("");
}

bool IssuedOutsideOf(const Manifest& m, std::string_view provision) {
  return firstNamed(m, provision, [](const Offer& x) { return issuedBy(x, kByOutside); }) != nullptr;
}

std::optional<std::string> SharedCredentialOf(const Manifest& m, std::string_view provision) {
  const Offer* o = firstNamed(m, provision, [](const Offer& x) { return x.Credential && !x.Credential->Own.empty(); });
  if (o == nullptr) return std::nullopt;
  return o->Credential->Own;
}

std::string_view CredentialFormOf(const Manifest& m, std::string_view provision) {
  const Offer* o = firstNamed(m, provision, [](const Offer&) { return true; });
  if (o == nullptr) return "";
  if (!o->Credential) return "pair";
  const OfferCredential& c = *o->Credential;
  if (c.IssuedBy == kByOutside) return "given";
  if (c.IssuedBy == kBySoftware) return "issued";
  if (!c.Own.empty()) {
    // Only the entry of exactly that name counts: a family member's issuer
    // is not looked up here.
    auto it = m.OwnSecrets.Entries.find(c.Own);
    bool outside = it != m.OwnSecrets.Entries.end() && it->second.IssuedBy == kByOutside;
    return outside ? "given" : "shared";
  }
  return "pair";
}

Texts ProvisionsSharing(const Manifest& m, std::string_view ownSecret) {
  Texts names;
  for (const Offer& o : m.Provides) {
    if (o.Credential && o.Credential->Own == ownSecret) names.push_back(o.Name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool AnsweredByHelperFor(const Manifest& m, std::string_view provision) {
  return firstNamed(m, provision, [](const Offer& x) { return x.AnsweredBy == kHelper; }) != nullptr;
}

std::optional<std::string> OffersIssuedOutside(const Shelf& shelf, std::string_view provision) {
  // The shelf is sorted by name, so the first module found is the smallest.
  for (const auto& [name, manifest] : shelf) {
    if (manifest && IssuedOutsideOf(*manifest, provision)) return name;
  }
  return std::nullopt;
}

}  // namespace vorl::sdk::catalogue
