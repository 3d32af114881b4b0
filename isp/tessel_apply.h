// Applying decoded differences to the Tessel and QXLite predictors and writing the pixels, in runs: a
// vector build (SSSE3 prefix sums, chosen once for the processor) and a plain one. Internal to the decoder
// module.
#pragma once

#include "isp/clr_conv.h"

namespace tessel {

// `cells` cells of one row of cells, three differences each (A, B, C), added to pred[0..2] in turn: A goes
// to top[2i], B to top[2i + 1] and bottom[2i], C to bottom[2i + 1]. The predictors end at the run's last
// values.
void ApplyCells(const UCHAR* diffs, ULONG cells, UCHAR* top, UCHAR* bottom, UCHAR pred[3]);

// `count` (even) differences of one row alternating between pred[0] and pred[1], each running sum written
// to row[i]. The predictors end at the run's last values.
void ApplyPairs(const UCHAR* diffs, ULONG count, UCHAR* row, UCHAR pred[2]);

}  // namespace tessel
