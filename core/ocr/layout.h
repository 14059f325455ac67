// Reading order and text assembly of recognised lines: plain geometry, no
// engine types, so it can be tested with made-up boxes.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ostrel {

struct TextBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // pixels of the source image
};

// Text lines in reading order; each lists its boxes left to right. Columns
// (a side bar next to content, two text columns) are read one after another,
// never row by row across the gutter.
std::vector<std::vector<size_t>> reading_order(const std::vector<TextBox>& boxes);

// Boxes that are pieces of one line (side by side at the same height, the
// gap between them under half their height, or overlapping) become one box:
// detection splits tight or monospaced lines, and a piece read alone loses
// its neighbours' context or reads the overlap twice.
std::vector<TextBox> join_line_pieces(std::vector<TextBox> boxes);

// The boxes' texts joined: a space between boxes of one line, "\n" between
// lines; empty texts and lines left out.
std::string assemble_text(const std::vector<std::vector<size_t>>& lines, const std::vector<std::string>& texts);

// The recognition model reads Uzbek ‘ ʻ ’ ʼ inconsistently; all become the
// ASCII apostrophe the Uzbek Latin keyboard types.
std::string normalise_apostrophes(std::string_view text);

// The recognition model's dictionary is Chinese first: it reads some commas,
// brackets and colons as their full-width forms (U+FF01–FF5E), which become
// the ASCII ones the screen shows.
std::string fold_full_width(std::string_view text);

}  // namespace ostrel
