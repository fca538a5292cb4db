/*
 * Turns a range over value bytes into a weight. The field is looked up by name and its type
 * compared with the query's before any bound is decoded, since the bytes do not say which type
 * they encode. Column scans then get decoded bounds, while the dictionary walk gets the bytes as
 * they are.
 */
#include "query/range_query/range_query.h"

#include "common/debug_format.h"
#include "common/try.h"
#include "query/range_query/fast_field_range_weight.h"
#include "query/range_query/range_weight.h"

namespace sevrik {
namespace {

// The types whose fast column holds their values as order-preserving u64 images.
bool is_u64_mapped(Type t) {
  return t == Type::U64 || t == Type::I64 || t == Type::F64 || t == Type::Bool || t == Type::Date;
}

// Writes decimal numbers, as to_string promotes each uint8_t to int: {97, 0} gives "[97, 0]" and
// an empty vector "[]".
std::string debug_bytes(const std::vector<uint8_t>& bytes) {
  std::string out = "[";
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) out += ", ";
    out += std::to_string(bytes[i]);
  }
  return out + "]";
}

}  // namespace

Result<std::unique_ptr<Weight>> RangeQuery::weight(const EnableScoring& scoring) const {
  const Schema& schema = scoring.schema();
  SEVRIK_TRY_ASSIGN(field, schema.get_field(field_));
  const FieldEntry& entry = schema.get_field_entry(field);
  const Type field_type = entry.field_type().value_type();
  if (field_type != value_type_) {
    return fail(SevrikError::schema_error("Create a range query of the type " +
                                          std::string(type_debug_name(value_type_)) +
                                          ", when the field given was of type " +
                                          std::string(type_debug_name(field_type))));
  }
  // Neither column weight receives `limit_`: it caps dictionary terms, and a column scan reads
  // none.
  if (entry.is_fast() && value_type_ == Type::IpAddr) {
    SEVRIK_TRY_ASSIGN(lower, map_bound_res(lower_bound_));
    SEVRIK_TRY_ASSIGN(upper, map_bound_res(upper_bound_));
    return std::make_unique<IPFastFieldRangeWeight>(field_, lower, upper);
  }
  if (entry.is_fast() && is_u64_mapped(value_type_)) {
    SEVRIK_TRY_ASSIGN(lower, map_bound_u64(lower_bound_));
    SEVRIK_TRY_ASSIGN(upper, map_bound_u64(upper_bound_));
    return std::make_unique<FastFieldRangeWeight>(field_, lower, upper);
  }
  // A fast Str field also ends here, because is_u64_mapped rejects it. The bounds are copied, so
  // the query can build further weights.
  return std::make_unique<RangeWeight>(field_, lower_bound_, upper_bound_, limit_);
}

void RangeQuery::debug(std::string& out) const {
  out += "RangeQuery { field: " + debug_quote(field_) + ", value_type: " + std::string(type_debug_name(value_type_)) +
         ", lower_bound: " + debug_bound(lower_bound_, debug_bytes) +
         ", upper_bound: " + debug_bound(upper_bound_, debug_bytes) +
         ", limit: " + (limit_ ? "Some(" + std::to_string(*limit_) + ")" : std::string("None")) + " }";
}

}  // namespace sevrik
