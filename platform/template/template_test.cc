#include "platform/template/template.h"

#include <gtest/gtest.h>

namespace vorl::platform::tmpl {
namespace {

TEST(Template, Smoke) {
  auto t = Template::Parse("t", "hello {{.a}}");
  ASSERT_TRUE(t) << t.error().Text();
  auto out = t->Execute(Value::Object({{"a", Value::Int(5)}}));
  ASSERT_TRUE(out) << out.error().Text();
  EXPECT_EQ(*out, "hello 5");
}

}  // namespace
}  // namespace vorl::platform::tmpl
