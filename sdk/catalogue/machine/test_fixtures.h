// Small fixtures of this folder's tests: manifests, value maps and layers
// written as JSON.
#pragma once

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <string_view>

#include "platform/json/codec.h"
#include "sdk/catalogue/document/document.h"
#include "sdk/catalogue/machine/layer.h"

namespace vorl::sdk::catalogue::testing {

// A manifest document read as the reader reads it; a manifest that does not
// read fails the test and is empty.
inline std::shared_ptr<const Manifest> manifestFrom(std::string_view doc) {
  Result<Manifest> read = ReadManifest(doc);
  EXPECT_TRUE(read) << doc << ": " << (read ? "" : read.error().Text());
  return std::make_shared<const Manifest>(read ? std::move(*read) : Manifest{});
}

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

// A layer from who gives it, its settings and its placement.
inline Layer layerOf(std::string from, std::string_view values, std::string_view placement = "{}") {
  return Layer{.From = std::move(from), .Values = valuesOf(values), .Placement = valuesOf(placement)};
}
inline Layer defaultsOf(std::string_view values) {
  return Layer{.From = "default", .Values = valuesOf(values), .Default = true};
}

inline std::string jsonOf(const Values& values) {
  Result<std::string> text = platform::json::Marshal(values);
  return text ? *text : text.error().Text();
}

}  // namespace vorl::sdk::catalogue::testing
