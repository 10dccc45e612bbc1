// A string-keyed map held flat: its members in one vector, sorted by key
// (bytewise, as std::string compares), each key once. For the small objects
// a manifest is made of it costs one allocation for the lot instead of a
// tree node per member, and it is walked and destroyed as an array.
//
// It offers the part of std::map's interface that its users need, with the
// same meaning, except what a flat layout cannot give:
// - an insert or erase moves the members after it, so it invalidates every
//   iterator, pointer and reference into the map (take them anew after);
// - the stored element is std::pair<std::string, T>: iteration yields
//   .first/.second as a std::map's does, but the key is not const, and
//   changing it through an iterator breaks the order (never do).
// Lookups take any string-like key without making a std::string.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace vorl::platform::json {

namespace detail {
// A key argument: anything a std::string is made from and a
// std::string_view seen as.
template <class K>
concept MapKey = std::constructible_from<std::string, K&&> && std::convertible_to<const K&, std::string_view>;
}  // namespace detail

template <class T>
class FlatStringMap {
 public:
  using key_type = std::string;
  using mapped_type = T;
  using value_type = std::pair<std::string, T>;
  using size_type = size_t;
  using difference_type = std::ptrdiff_t;
  using reference = value_type&;
  using const_reference = const value_type&;
  using iterator = typename std::vector<value_type>::iterator;
  using const_iterator = typename std::vector<value_type>::const_iterator;

  FlatStringMap() = default;
  // As a std::map's: of duplicate keys the first is kept.
  FlatStringMap(std::initializer_list<value_type> init) {
    items_.assign(init.begin(), init.end());
    sortKeepingFirst();
  }
  FlatStringMap& operator=(std::initializer_list<value_type> init) {
    items_.assign(init.begin(), init.end());
    sortKeepingFirst();
    return *this;
  }

  iterator begin() { return items_.begin(); }
  iterator end() { return items_.end(); }
  const_iterator begin() const { return items_.begin(); }
  const_iterator end() const { return items_.end(); }
  const_iterator cbegin() const { return items_.cbegin(); }
  const_iterator cend() const { return items_.cend(); }

  bool empty() const { return items_.empty(); }
  size_t size() const { return items_.size(); }
  void clear() { items_.clear(); }
  void reserve(size_t n) { items_.reserve(n); }

  iterator lower_bound(std::string_view key) { return begin() + static_cast<difference_type>(lowerIndex(key)); }
  const_iterator lower_bound(std::string_view key) const {
    return begin() + static_cast<difference_type>(lowerIndex(key));
  }
  iterator find(std::string_view key) {
    auto it = lower_bound(key);
    return it != end() && std::string_view(it->first) == key ? it : end();
  }
  const_iterator find(std::string_view key) const {
    auto it = lower_bound(key);
    return it != end() && std::string_view(it->first) == key ? it : end();
  }
  bool contains(std::string_view key) const { return find(key) != end(); }
  size_t count(std::string_view key) const { return contains(key) ? 1 : 0; }

  // As std::map's: an absent key throws std::out_of_range (for callers
  // that know the key is there).
  T& at(std::string_view key) {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("FlatStringMap::at: no such key");
    return it->second;
  }
  const T& at(std::string_view key) const {
    auto it = find(key);
    if (it == end()) throw std::out_of_range("FlatStringMap::at: no such key");
    return it->second;
  }

  // The member of key, made (value-initialised) when absent.
  template <detail::MapKey K>
  T& operator[](K&& key) {
    return try_emplace(std::forward<K>(key)).first->second;
  }

  // Adds a member of key made from args unless key is present (then args
  // are not used); the member and whether it was added.
  template <detail::MapKey K, class... A>
  std::pair<iterator, bool> try_emplace(K&& key, A&&... args) {
    const std::string_view view(key);
    const size_t at = lowerIndex(view);
    if (at < items_.size() && std::string_view(items_[at].first) == view) return {iterAt(at), false};
    auto it = items_.emplace(iterAt(at), std::piecewise_construct, std::forward_as_tuple(std::forward<K>(key)),
                             std::forward_as_tuple(std::forward<A>(args)...));
    return {it, true};
  }
  // As std::map's: the pair is made first, so a present key's value is
  // dropped.
  template <detail::MapKey K, class V>
  std::pair<iterator, bool> emplace(K&& key, V&& value) {
    return insert(value_type(std::forward<K>(key), std::forward<V>(value)));
  }
  std::pair<iterator, bool> insert(value_type item) {
    const size_t at = lowerIndex(item.first);
    if (at < items_.size() && items_[at].first == item.first) return {iterAt(at), false};
    return {items_.insert(iterAt(at), std::move(item)), true};
  }
  template <detail::MapKey K, class V>
  std::pair<iterator, bool> insert_or_assign(K&& key, V&& value) {
    auto [it, added] = try_emplace(std::forward<K>(key), std::forward<V>(value));
    if (!added) it->second = std::forward<V>(value);
    return {it, added};
  }

  iterator erase(const_iterator pos) { return items_.erase(pos); }
  iterator erase(const_iterator first, const_iterator last) { return items_.erase(first, last); }
  size_t erase(std::string_view key) {
    auto it = find(key);
    if (it == end()) return 0;
    items_.erase(it);
    return 1;
  }

  bool operator==(const FlatStringMap&) const = default;

  // For a reader that knows the order of its keys: adds a member of key,
  // which must be above every key held, with its value default-made.
  value_type& AppendLast(std::string key) {
    return items_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(key)), std::tuple<>());
  }

 private:
  iterator iterAt(size_t i) { return items_.begin() + static_cast<difference_type>(i); }

  size_t lowerIndex(std::string_view key) const {
    auto below = [](const value_type& item, std::string_view k) { return std::string_view(item.first) < k; };
    return static_cast<size_t>(std::lower_bound(items_.begin(), items_.end(), key, below) - items_.begin());
  }

  // Sorts by key, stably, and keeps the first of each run of one key (what
  // a std::map made from the same list holds).
  void sortKeepingFirst() {
    auto less = [](const value_type& x, const value_type& y) { return x.first < y.first; };
    std::stable_sort(items_.begin(), items_.end(), less);
    auto same = [](const value_type& x, const value_type& y) { return x.first == y.first; };
    items_.erase(std::unique(items_.begin(), items_.end(), same), items_.end());
  }

  std::vector<value_type> items_;
};

}  // namespace vorl::platform::json
