// Helpers shared by the catalogue's tests: manifests, value maps and values
// read from JSON texts, the refusals of a record's reader, and the table of
// the strict reader's own checks.
#pragma once

#include <algorithm>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/json/codec.h"
#include "sdk/catalogue/document/document.h"
#include "sdk/catalogue/document/unknown_fields.h"
#include "sdk/catalogue/model/manifest.h"

namespace vorl::sdk::catalogue {

// The keyed members of a JSON text, read strictly; a text that does not read
// fails the test.
inline Manifest manifestOf(std::string_view text) {
  Manifest m;
  Status st = decodeFields(text, m);
  EXPECT_TRUE(st) << (st ? "" : st.error().Text()) << "\n" << text;
  return m;
}

// A manifest document read as the document reader reads it (the
// per-local-name shapes folded in), held as the resolution holds manifests;
// a document that does not read fails the test and gives an empty manifest.
inline std::shared_ptr<const Manifest> manifestFrom(std::string_view doc) {
  Result<Manifest> read = ReadManifest(doc);
  EXPECT_TRUE(read) << doc << ": " << (read ? "" : read.error().Text());
  return std::make_shared<const Manifest>(read ? std::move(*read) : Manifest{});
}

// A value map, and a value, written as JSON; a text that does not read
// fails the test.
inline Values valuesOf(std::string_view doc) {
  Values out;
  Status st = platform::json::Unmarshal(doc, out);
  EXPECT_TRUE(st) << doc << ": " << (st ? "" : st.error().Text());
  return out;
}
inline platform::json::Any anyOf(std::string_view doc) {
  platform::json::Any out;
  Status st = platform::json::Unmarshal(doc, out);
  EXPECT_TRUE(st) << doc << ": " << (st ? "" : st.error().Text());
  return out;
}

// A value map written as JSON, or the writer's error.
inline std::string jsonOf(const Values& values) {
  Result<std::string> text = platform::json::Marshal(values);
  return text ? *text : text.error().Text();
}

// The same, marked as written in the config form.
inline Manifest configManifestOf(std::string_view text) {
  Manifest m = manifestOf(text);
  m.forms.Config.emplace_back(kConfigRefMark);
  return m;
}

// A document a reader refuses: the whole error text, and the unknown key
// that stays findable inside the error, if any.
struct RefusedDoc {
  std::string doc;
  std::string err;
  std::optional<std::string> unknown;
};

// A test of a record that has a field table includes its header
// (model/fields.h).
template <class T>
void expectRefused(const RefusedDoc& r) {
  SCOPED_TRACE(r.doc);
  T value;
  Status st = platform::json::Unmarshal(r.doc, value);
  ASSERT_FALSE(st);
  EXPECT_EQ(st.error().Text(), r.err);
  EXPECT_EQ(asUnknownField(st.error()), r.unknown);
}

// One of the strict reader's own checks (own_checks.h), and a manifest with
// the problems it must raise.
using OwnCheck = void (*)(const Manifest&, Texts&);
struct OwnCase {
  std::string doc;
  Texts problems;
};

// Runs the check over each manifest and compares its problems sorted, as
// the reader shows them: map entries come in no fixed order.
inline void expectOwnProblems(OwnCheck check, const std::vector<OwnCase>& cases) {
  for (const OwnCase& c : cases) {
    SCOPED_TRACE(c.doc);
    Texts found;
    check(manifestOf(c.doc), found);
    std::sort(found.begin(), found.end());
    Texts want = c.problems;
    std::sort(want.begin(), want.end());
    EXPECT_EQ(found, want);
  }
}

}  // namespace vorl::sdk::catalogue
