// SEVRIK_TRY_ASSIGN: unwraps a std::expected or returns its error from the enclosing
// function (whose result type must be constructible from std::unexpected of that error).
//
//   SEVRIK_TRY_ASSIGN(rec, RecordReader::open(value, "struct Token", kFields));
//   // rec is the RecordReader; on failure the function has returned the error.
#pragma once

#define SEVRIK_TRY_ASSIGN(var, expr)                                 \
  auto var##_result_ = (expr);                                       \
  if (!var##_result_) return std::unexpected(var##_result_.error()); \
  auto var = std::move(*var##_result_)
