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

// A run of columns without ink between two inked columns of a line picture.
struct InkGap {
  float start = 0, end = 0;
};

// Rows [top, bottom] with ink, one stretch of them.
struct RowSpan {
  float top = 0, bottom = 0;
};

// Inked columns between two gaps, and the stretches of rows its ink covers
// (a colon has two, a full stop one).
struct InkRun {
  float start = 0, end = 0;
  float width = 0;  // in pixels, start and end may be in network steps
  std::vector<RowSpan> blobs;
};

struct LineGaps {
  std::vector<InkGap> gaps;
  float ink_height = 0;
  std::vector<InkRun> runs;
  // The rows most ink lies between: the top of small letters and the
  // baseline.
  float band_top = 0, baseline = 0;
};

// The punctuation mark a run of ink is, when the model read one of . , : ;
// - _ for it: the model tells them apart poorly in small text, their ink
// does by where it lies against the baseline. Otherwise read unchanged.
std::string punctuation_by_shape(const std::string& read, const InkRun& run, float band_top, float baseline);

// A step's most likely class and its probability.
struct StepBest {
  size_t cls = 0;
  float prob = 0;
};

// The best class of every step (the first of equals) and its softmax, from
// scores laid out classes × steps, as the network gives them: a line has
// thousands of classes at every step.
std::vector<StepBest> best_per_step(const float* scores, size_t classes, size_t steps);

// probs: steps × classes, row-major. Class 0 is the CTC blank, class k the
// symbol symbols[k - 1]. gaps are in steps. The model drops some spaces of
// English lines: a gap with no space read in it becomes a space when it is at
// least as wide as min_space, as ¾ of the gaps where the model did read one
// (narrow glyphs of code leave wide gaps that are no spaces) and as 0.6 of
// the line's character pitch (monospaced letters stand far apart).
// ink's runs (in steps) settle punctuation marks (punctuation_by_shape).
LineText ctc_decode(const float* probs, size_t steps, size_t classes, const std::vector<std::string>& symbols,
                    const std::vector<InkGap>& gaps, float min_space, const LineGaps& ink = {});
// The same from the steps' best classes.
LineText ctc_decode(const std::vector<StepBest>& best, const std::vector<std::string>& symbols,
                    const std::vector<InkGap>& gaps, float min_space, const LineGaps& ink = {});

// The blank gaps of a line picture, its ink height, runs and band, in pixels. Ink is what
// differs clearly from the background (the median of the border).
LineGaps ink_gaps(const std::vector<uint8_t>& grey, size_t width, size_t height);

}  // namespace ostrel
