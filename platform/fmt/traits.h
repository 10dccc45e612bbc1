// Type traits over the standard containers that the formatter and the JSON
// codec both dispatch on.
#pragma once

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

// The JSON layer's flat string-keyed map, recognised here as a map without
// this layer depending on that one.
namespace vorl::platform::json {
template <class T>
class FlatStringMap;
}  // namespace vorl::platform::json

namespace vorl::platform::traits {

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};

template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};

// Any std::map, or the flat string-keyed map.
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class V>
struct IsMap<json::FlatStringMap<V>> : std::true_type {};

// A std::map keyed by std::string in its natural order, or a flat map of
// the same order (a JSON object).
template <class T>
struct IsStringMap : std::false_type {};
template <class T, class A>
struct IsStringMap<std::map<std::string, T, std::less<std::string>, A>> : std::true_type {};
template <class T, class A>
struct IsStringMap<std::map<std::string, T, std::less<>, A>> : std::true_type {};
template <class T>
struct IsStringMap<json::FlatStringMap<T>> : std::true_type {};

}  // namespace vorl::platform::traits
