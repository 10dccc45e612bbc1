#include "sdk/catalogue/tables/words.h"

#include <vector>

#include "sdk/catalogue/tables/vocabulary.h"

namespace vorl::sdk::catalogue {

namespace {

bool separator(char c) { return c == '-' || c == '_' || c == '.'; }

// The key's words, split at every run of separators, empty words dropped.
std::vector<std::string_view> wordsOf(std::string_view key) {
  std::vector<std::string_view> words;
  size_t at = 0;
  while (at < key.size()) {
    while (at < key.size() && separator(key[at])) ++at;
    size_t end = at;
    while (end < key.size() && !separator(key[end])) ++end;
    if (end > at) words.push_back(key.substr(at, end - at));
    at = end;
  }
  return words;
}

// The word in its singular when that singular is one of the operator's own
// words, else the word as it stands.
std::string singular(std::string_view word, const WordSet& own) {
  if (own.contains(word)) return std::string(word);
  if (word.ends_with("ies")) {
    std::string one = std::string(word.substr(0, word.size() - 3)) + "y";
    if (own.contains(one)) return one;
  }
  if (word.ends_with('s')) {
    std::string_view one = word.substr(0, word.size() - 1);
    if (own.contains(one)) return std::string(one);
  }
  return std::string(word);
}

}  // namespace

std::string operatorsWord(std::string_view key) {
  const Vocabulary& v = vocabulary();
  std::vector<std::string_view> words = wordsOf(key);
  if (words.empty()) return {};
  if (words.size() >= 2 && v.aboutAnAmount.contains(words.front())) return {};
  // Only the last two words can decide, so only they are reduced.
  std::string last = singular(words.back(), v.operatorsOwn);
  if (words.size() >= 2) {
    std::string prev = singular(words[words.size() - 2], v.operatorsOwn);
    if ((last == "file" || last == "path") && v.operatorsOwn.contains(prev)) return prev + "-" + last;
    std::string compound = prev + "-" + last;
    if (v.operatorsCompounds.contains(compound)) return compound;
    if (compound.ends_with('s')) {
      compound.pop_back();
      if (v.operatorsCompounds.contains(compound)) return compound;
    }
  }
  if (v.operatorsOwn.contains(last)) return last;
  return {};
}

bool usableSettingKey(std::string_view key) {
  std::string placeholder = "${setting:";
  placeholder.append(key);
  placeholder += '}';
  return vocabulary().settingRef.FullMatch(placeholder);
}

}  // namespace vorl::sdk::catalogue
