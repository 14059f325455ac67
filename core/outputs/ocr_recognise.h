// Recognition of one text line: greedy CTC decoding of the network's output
// and the blank gaps of the line picture that stand for spaces. Plain data in
// and out (the network itself runs in the engine).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ostrel {

struct LineText {
  std::string text;
  float score = 0;  // mean probability of the kept symbols, 0 when none
};

// probs: steps × classes, row-major. Class 0 is the CTC blank, class k the
// symbol symbols[k - 1]. A space goes between two symbols when a gap centre
// (in steps) lies between them and neither is a space already: the model
// often drops the spaces of English lines.
LineText ctc_decode(const float* probs, size_t steps, size_t classes, const std::vector<std::string>& symbols,
                    const std::vector<float>& gap_centres);

// Centres (in pixels from the left) of the runs of columns without ink inside
// a line picture that are at least `min_ratio` × the ink height wide. Ink is
// what differs clearly from the background (the median of the border).
std::vector<float> ink_gaps(const std::vector<uint8_t>& grey, size_t width, size_t height, float min_ratio);

}  // namespace ostrel
