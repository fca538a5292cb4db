// RangeQuery: the documents whose value in one field lies between two bounds.
//
// Bounds are a term's value bytes (the term without its field id and type code), so that
// byte order is value order; `value_type` is the type they were encoded for. Building the
// weight resolves the field by name and picks one of three executions:
//
//   fast field of type U64, I64, F64, Bool or Date  FastFieldRangeWeight (scan of the column)
//   fast field of type IpAddr                       IPFastFieldRangeWeight (scan of the column)
//   anything else (Str, Facet, Bytes, Json, or      RangeWeight (walk of the term dictionary,
//   a field without a fast column)                  at most `limit` terms)
//
// Every document found scores the boost of its scorer. Only the schema is consulted:
// scores do not depend on statistics.
//
// Errors of `weight`: FieldNotFound for an unknown field; SchemaError "Create a range
// query of the type {T}, when the field given was of type {F}" (type debug names) when
// the field is of another type; for a fast IpAddr field, the InvalidArgument of a bound
// that does not hold 16 bytes (map_bound_res).
//
// Thread safety: immutable; weights may be shared by threads.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "common/error.h"
#include "query/bound.h"
#include "query/query.h"
#include "query/weight.h"
#include "schema/field_type.h"
#include "schema/schema.h"

namespace sevrik {

class RangeQuery final : public Query {
 public:
  RangeQuery(std::string field, Type value_type, BytesBound lower_bound, BytesBound upper_bound,
             std::optional<uint64_t> limit = std::nullopt)
      : field_(std::move(field)),
        value_type_(value_type),
        lower_bound_(std::move(lower_bound)),
        upper_bound_(std::move(upper_bound)),
        limit_(limit) {}

  const std::string& field() const { return field_; }
  Type value_type() const { return value_type_; }
  const BytesBound& lower_bound() const { return lower_bound_; }
  const BytesBound& upper_bound() const { return upper_bound_; }
  std::optional<uint64_t> limit() const { return limit_; }

  QueryPtr box_clone() const override { return std::make_unique<RangeQuery>(*this); }
  // RangeQuery { field: "f", value_type: Str, lower_bound: Included([97]), upper_bound:
  // Unbounded, limit: None }
  void debug(std::string& out) const override;
  // The weight chosen from the mode's schema (see the header for the choice and the
  // errors); whether scoring is on plays no part.
  Result<std::unique_ptr<Weight>> weight(const EnableScoring& scoring) const override;

 private:
  std::string field_;
  Type value_type_;
  BytesBound lower_bound_;
  BytesBound upper_bound_;
  std::optional<uint64_t> limit_;
};

}  // namespace sevrik
