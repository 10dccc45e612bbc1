// Texts kept once each and named by a small id, counted by their holders:
// the last holder to let go of a text frees it and its id, so texts that a
// peer keeps writing afresh cost only while something holds them.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace vorl::assigner {

class Interned {
 public:
  Interned() = default;
  // The index views the texts' own bytes: moved whole, never copied.
  Interned(const Interned&) = delete;
  Interned& operator=(const Interned&) = delete;
  Interned(Interned&&) = default;
  Interned& operator=(Interned&&) = default;

  // The text's id, held once more.
  uint32_t hold(std::string_view text) {
    if (auto it = ids_.find(text); it != ids_.end()) {
      ++holders_[it->second];
      return it->second;
    }
    uint32_t id;
    if (!free_.empty()) {
      id = free_.back();
      free_.pop_back();
      texts_[id].assign(text);
      holders_[id] = 1;
    } else {
      id = static_cast<uint32_t>(texts_.size());
      texts_.emplace_back(text);
      holders_.push_back(1);
    }
    ids_.emplace(texts_[id], id);
    return id;
  }
  // One holder fewer; the last frees the text.
  void release(uint32_t id) {
    if (--holders_[id] != 0) return;
    ids_.erase(texts_[id]);
    std::string().swap(texts_[id]);
    free_.push_back(id);
  }
  const std::string& operator[](uint32_t id) const { return texts_[id]; }

 private:
  // A text never moves once made.
  std::deque<std::string> texts_;
  std::vector<uint32_t> holders_;
  std::vector<uint32_t> free_;
  std::unordered_map<std::string_view, uint32_t> ids_;
};

}  // namespace vorl::assigner
