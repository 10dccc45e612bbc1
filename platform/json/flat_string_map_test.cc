#include "platform/json/flat_string_map.h"

#include <gtest/gtest.h>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/fmt/fmt.h"
#include "platform/json/codec.h"

namespace vorl::platform::json {
namespace {

using Flat = FlatStringMap<int64_t>;
using Tree = std::map<std::string, int64_t>;
using Items = std::vector<std::pair<std::string, int64_t>>;

template <class M>
Items itemsOf(const M& m) {
  Items out;
  for (const auto& [k, v] : m) out.emplace_back(k, v);
  return out;
}

// Every edit a user makes, done to both maps: the flat one must end where
// the tree does, in the same order.
TEST(FlatStringMap, EditsEndAsAStdMapsDo) {
  struct Case {
    const char* name;
    Items tree, flat;
  };
  auto run = [](const char* name, auto edit) {
    Tree tree{{"m", 1}, {"c", 2}, {"x", 3}, {"c", 9}};
    Flat flat{{"m", 1}, {"c", 2}, {"x", 3}, {"c", 9}};
    edit(tree);
    edit(flat);
    return Case{name, itemsOf(tree), itemsOf(flat)};
  };
  // Of duplicates in a list the first is kept, as a std::map keeps it.
  EXPECT_EQ(itemsOf(Flat{{"m", 1}, {"c", 2}, {"x", 3}, {"c", 9}}), (Items{{"c", 2}, {"m", 1}, {"x", 3}}));
  const Case cases[] = {
      run("subscript adds and sets",
          [](auto& m) {
            m["a"] = 5;
            m["m"] = 6;
            m[std::string("z")];
          }),
      run("emplace keeps a present value",
          [](auto& m) {
            EXPECT_FALSE(m.emplace("m", 7).second);
            EXPECT_TRUE(m.emplace("b", 8).second);
          }),
      run("try_emplace and insert_or_assign",
          [](auto& m) {
            EXPECT_FALSE(m.try_emplace("x", 7).second);
            EXPECT_TRUE(m.try_emplace("y", 7).second);
            EXPECT_FALSE(m.insert_or_assign("c", 4).second);
            EXPECT_TRUE(m.insert_or_assign("", 4).second);
          }),
      run("erase by key and by place",
          [](auto& m) {
            EXPECT_EQ(m.erase("m"), 1u);
            EXPECT_EQ(m.erase("absent"), 0u);
            auto next = m.erase(m.find("c"));
            EXPECT_EQ(next->first, "x");
          }),
      run("keys by byte, not by letter",
          [](auto& m) {
            m["\xC3\xA9"] = 1;  // é, above every ASCII byte
            m["Z"] = 2;
            m["c\x01"] = 3;
            m["cb"] = 4;
          }),
  };
  for (const Case& c : cases) EXPECT_EQ(c.flat, c.tree) << c.name;
}

TEST(FlatStringMap, LookupsAndEquality) {
  Flat m{{"b", 2}, {"a", 1}};
  const Flat& c = m;
  EXPECT_EQ(c.find("ab"), c.end());
  EXPECT_EQ(c.find(""), c.end());
  EXPECT_EQ(c.count("a"), 1u);
  EXPECT_FALSE(c.contains("c"));
  ASSERT_NE(c.find("b"), c.end());
  EXPECT_EQ(c.find("b")->second, 2);
  EXPECT_TRUE(Flat{} == Flat());
  EXPECT_EQ(m, (Flat{{"a", 1}, {"b", 2}}));
  EXPECT_NE(m, (Flat{{"a", 1}, {"b", 3}}));
  EXPECT_NE(m, (Flat{{"a", 1}}));
}

TEST(FlatStringMap, PrintsAsAStdMap) {
  const Tree tree{{"b", 2}, {"a", -1}};
  const Flat flat{{"b", 2}, {"a", -1}};
  for (const char* format : {"%v", "%+v", "%#v", "%T", "%d", "%q"}) {
    EXPECT_EQ(fmt::Sprintf(format, flat), fmt::Sprintf(format, tree)) << format;
  }
  EXPECT_EQ(fmt::Sprintf("%v", flat), "map[a:-1 b:2]");
  EXPECT_EQ(fmt::Sprintf("%v", FlatStringMap<Any>{{"k", Any::String("v")}}),
            fmt::Sprintf("%v", std::map<std::string, Any>{{"k", Any::String("v")}}));
}

// A value whose reading can fail outright: "bad" is refused.
struct Picky {
  int64_t n = 0;
  bool operator==(const Picky&) const = default;
  std::string String() const { return std::to_string(n); }
  static Status ReadJson(const Value& v, Picky& out, DecodeCtx& ctx) {
    if (v.IsString() && v.AsString() == "bad") return Fail(fmt::Errorf("a picky value is not bad"));
    return Decode(v, out.n, ctx);
  }
  static void WriteJson(Writer& w, const Picky& p) { w.Int(p.n); }
};

template <class M>
struct In {
  M m;
  static constexpr auto JsonFields() { return Fields(Field("m", &In::m)); }
};

// What a reading leaves: the error text (or "ok"), the map as written
// back, and its members.
template <class M>
std::string readBack(std::string_view doc, M start) {
  In<M> rec{std::move(start)};
  Status st = Unmarshal(doc, rec);
  Result<std::string> text = Marshal(rec);
  std::string out = st ? "ok" : st.error().Text();
  out += " | ";
  out += text ? *text : text.error().Text();
  out += " | " + fmt::Sprintf("%v", rec.m);
  return out;
}

// The reader reads a flat map exactly as a std::map: the same order of
// soft errors, the last duplicate kept, a failed value dropped, null and
// wrong kinds alike.
TEST(FlatStringMap, ReadsAndWritesAsAStdMap) {
  const char* docs[] = {
      R"({"m":{}})",
      R"({"m":null})",
      R"({"m":[1]})",
      R"({"m":{"a":1,"b":2,"c":3}})",
      R"({"m":{"c":1,"a":2,"b":3}})",
      R"({"m":{"a":1,"a":2}})",
      R"({"m":{"b":1,"a":2,"b":3,"a":4,"b":5}})",
      R"({"m":{"z":"x","a":"y"}})",
      R"({"m":{"a":"x","b":1,"a":2}})",
      R"({"m":{"a":1.5,"b":99999999999999999999}})",
      R"({"m":{"é":1,"z":2,"Z":3,"":4}})",
      // Keys alike in their first eight bytes, and a key that ends in a zero byte.
      R"({"m":{"abcdefgh2":1,"abcdefgh1":2,"a\u0000":3,"a":4,"abcdefgh":5,"abcdefgh1":6}})",
      R"({"m":{"a":1,"b":"bad","c":2}})",
      R"({"m":{"b":1,"a":1,"b":"bad"}})",
      R"({"m":{"c":1,"b":"bad","a":2}})",
      R"({"m":{"c":1,"a":2,"c":3,"a":"bad","b":4}})",
      R"({"m":{"b":"x","a":1,"b":2},"m":{"q":7}})",
  };
  for (const char* doc : docs) {
    EXPECT_EQ(readBack(doc, FlatStringMap<Picky>{{"old", {9}}}),
              readBack(doc, std::map<std::string, Picky>{{"old", {9}}}))
        << doc;
    EXPECT_EQ(readBack(doc, FlatStringMap<int64_t>{}), readBack(doc, std::map<std::string, int64_t>{})) << doc;
    EXPECT_EQ(readBack(doc, FlatStringMap<Any>{}), readBack(doc, std::map<std::string, Any>{})) << doc;
  }
  // Objects too big to order in place, out of order and with duplicates.
  for (const char* last : {R"("x")", R"("bad")"}) {
    std::string many = R"({"m":{)";
    for (int i = 40; i > 0; --i) many += "\"k" + std::to_string(i % 17) + "\":" + std::to_string(i) + ",";
    many += "\"k0\":" + std::string(last) + ",\"k99\":1}}";
    EXPECT_EQ(readBack(many, FlatStringMap<Picky>{}), readBack(many, std::map<std::string, Picky>{})) << many;
    EXPECT_EQ(readBack(many, FlatStringMap<int64_t>{}), readBack(many, std::map<std::string, int64_t>{})) << many;
  }
}

}  // namespace
}  // namespace vorl::platform::json
