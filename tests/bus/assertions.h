// Test assertions over Result and Status, failing with the error's text.
#pragma once

#include <gtest/gtest.h>

#define VORL_CONCAT_INNER(a, b) a##b
#define VORL_CONCAT(a, b) VORL_CONCAT_INNER(a, b)

// Unwraps a Result into a new variable `lhs`, or fails the test.
#define ASSERT_OK_AND_ASSIGN(lhs, expr)                                                           \
  auto VORL_CONCAT(lhs, _result) = (expr);                                                        \
  ASSERT_TRUE(VORL_CONCAT(lhs, _result).has_value()) << VORL_CONCAT(lhs, _result).error().Text(); \
  auto lhs = std::move(*VORL_CONCAT(lhs, _result))

#define ASSERT_OK(expr)                                 \
  do {                                                  \
    auto st_ = (expr);                                  \
    ASSERT_TRUE(st_.has_value()) << st_.error().Text(); \
  } while (0)
