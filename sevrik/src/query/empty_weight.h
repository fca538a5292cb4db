// EmptyWeight: the weight that matches nothing. Its scorer is an EmptyScorer; every loop
// is the default, so it counts 0, reports nothing, and gives for_each_no_score one empty
// block.
//
// Thread safety: holds nothing; may be used from any thread.
#pragma once

#include "query/weight.h"

namespace sevrik {

class EmptyWeight final : public Weight {
 public:
  // Never fails.
  Result<ScorerPtr> scorer(const SegmentReader& reader, float boost) const override;
  // Always InvalidArgument "Document #(<doc>) does not match".
  Result<Explanation> explain(const SegmentReader& reader, DocId doc) const override;
};

// The error of explaining a document that does not match: InvalidArgument with the text
// "Document #(" + doc + ") does not match".
SevrikError does_not_match(DocId doc);

}  // namespace sevrik
