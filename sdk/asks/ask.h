// Operator asks: a question a module puts to the operator, its options, and
// the digests that bind an authorising option to the act it performs.
#pragma once

#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/clock/clock.h"
#include "platform/errors/errors.h"
#include "platform/json/codec.h"
#include "platform/json/time_codec.h"
#include "sdk/asks/level.h"

namespace vorl::sdk::asks {

// The fields of what an option performs. Never stored or sent: only its
// digest is, in the option's Binds.
using Act = std::map<std::string, std::string>;

inline constexpr size_t HeadlineLength = 60;
inline constexpr size_t LabelLength = 24;
inline constexpr size_t MostOptions = 4;
inline constexpr platform::clock::Duration ApproveLasts = 24 * platform::clock::Hour;
inline constexpr platform::clock::Duration DestroyLasts = 10 * platform::clock::Minute;

struct Option {
  std::string ID;
  std::string Label;
  std::string Does;
  asks::Level Level;
  // ActDigest of the act the option performs; empty for an option that
  // performs nothing in particular.
  std::string Binds;

  // No error when answering with this option may carry out act: an
  // acknowledgement without a binding performs anything, every other option
  // exactly the act it is bound to.
  Status Performs(const Act& act) const;

  bool operator==(const Option&) const = default;

  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(json::Field("id", &Option::ID), json::Field("label", &Option::Label),
                        json::Field("does", &Option::Does), json::Field("level", &Option::Level),
                        json::Field("binds", &Option::Binds, json::OmitEmpty));
  }
};

struct Ask {
  std::string ID;
  std::string Headline;
  std::string Explanation;
  std::vector<asks::Option> Options;
  std::string Who;
  platform::clock::Time Expires;
  std::string OnExpiry;
  std::string About;
  bool Urgent = false;
  std::string Whole;
  std::string Details;
  std::string WholeDetails;

  // The level of greatest rank among the options; of equal ranks the first
  // stays, and with no options it is acknowledge.
  asks::Level Highest() const;
  // The first option whose id is id, and whether there is one.
  std::pair<asks::Option, bool> Option(std::string_view id) const;
  // "sha256:" and the hex sum of the ask's canonical fields.
  std::string Digest() const;
  // Every problem of the ask as put at now, in one error.
  Status Check(const platform::clock::Time& now) const;

  bool operator==(const Ask&) const = default;

  // An ask has no version of its own: it travels inside versioned records.
  static constexpr auto JsonFields() {
    namespace json = platform::json;
    return json::Fields(
        json::Field("id", &Ask::ID), json::Field("headline", &Ask::Headline),
        json::Field("explanation", &Ask::Explanation), json::Field("options", &Ask::Options),
        json::Field("who", &Ask::Who), json::Field("expires", &Ask::Expires), json::Field("on-expiry", &Ask::OnExpiry),
        json::Field("about", &Ask::About, json::OmitEmpty), json::Field("urgent", &Ask::Urgent, json::OmitEmpty),
        json::Field("whole", &Ask::Whole, json::OmitEmpty), json::Field("details", &Ask::Details, json::OmitEmpty),
        json::Field("whole-details", &Ask::WholeDetails, json::OmitEmpty));
  }
};

// "sha256:" and the hex sum of the act's fields in name order.
Result<std::string> ActDigest(const Act& act);

// Appends value in the canonical field form: its length in bytes, ":", the
// bytes, a line feed. The length makes escaping needless.
void canonical(std::string& buffer, std::string_view value);

// An ask's or option's id: a letter or digit, then up to 63 letters, digits,
// "-" and "_".
bool usableID(std::string_view id);

}  // namespace vorl::sdk::asks
