#include "query/boolean_query/block_wand.h"

namespace sevrik {

void block_wand_single_scorer(TermScorer& scorer, float threshold, const PruningCallback& callback) {
  DocId doc = scorer.doc();
  for (;;) {
    // Skip the blocks that cannot beat the threshold, looking only at their skip entries.
    while (scorer.block_max_score() < threshold) {
      const DocId last = scorer.block_last_doc();
      if (last == TERMINATED) return;
      doc = last + 1;
      scorer.shallow_seek(doc);
    }
    // Decode the block and score its documents from `doc` on.
    doc = scorer.seek(doc);
    if (doc == TERMINATED) return;
    for (;;) {
      const float score = scorer.score();
      if (score > threshold) threshold = callback(doc, score);
      if (doc == scorer.block_last_doc()) break;
      doc = scorer.advance();
      if (doc == TERMINATED) return;
    }
    doc = doc + 1;
    scorer.shallow_seek(doc);
  }
}

}  // namespace sevrik
