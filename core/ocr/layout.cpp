#include "core/ocr/layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ostrel {
namespace {

// A gap between columns is at least this many median line heights wide.
constexpr float kColumnGap = 1.0f;
// Pieces of one line stand closer than this many line heights.
constexpr float kPieceGap = 0.5f;

float height(const TextBox& b) { return b.y1 - b.y0; }
float centre_y(const TextBox& b) { return (b.y0 + b.y1) / 2; }

float median_height(const std::vector<TextBox>& boxes, const std::vector<size_t>& idx) {
  std::vector<float> h;
  for (size_t i : idx) h.push_back(height(boxes[i]));
  std::nth_element(h.begin(), h.begin() + h.size() / 2, h.end());
  return h[h.size() / 2];
}

// All boxes share one stretch of height: a single visual line.
bool single_row(const std::vector<TextBox>& boxes, const std::vector<size_t>& idx, float med) {
  float top = -1e30f, bottom = 1e30f;
  for (size_t i : idx) {
    top = std::max(top, centre_y(boxes[i]) - height(boxes[i]) / 4);
    bottom = std::min(bottom, centre_y(boxes[i]) + height(boxes[i]) / 4);
  }
  return bottom - top > -med / 4;
}

// Splits at vertical gutters that no box crosses; empty when there is none.
std::vector<std::vector<size_t>> columns(const std::vector<TextBox>& boxes, std::vector<size_t> idx, float med) {
  std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return boxes[a].x0 < boxes[b].x0; });
  std::vector<std::vector<size_t>> out{{idx[0]}};
  float right = boxes[idx[0]].x1;
  for (size_t k = 1; k < idx.size(); ++k) {
    const TextBox& b = boxes[idx[k]];
    if (b.x0 - right >= kColumnGap * med) out.emplace_back();
    out.back().push_back(idx[k]);
    right = std::max(right, b.x1);
  }
  // A lone box beside a block (a button right of a dialog's text) is no column.
  if (out.size() < 2 || std::any_of(out.begin(), out.end(), [](const auto& c) { return c.size() < 2; })) out.clear();
  return out;
}

// The topmost band of boxes whose middle halves overlap in height, and the rest.
std::pair<std::vector<size_t>, std::vector<size_t>> top_band(const std::vector<TextBox>& boxes,
                                                             std::vector<size_t> idx) {
  std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return centre_y(boxes[a]) < centre_y(boxes[b]); });
  std::vector<size_t> band{idx[0]}, rest;
  float bottom = centre_y(boxes[idx[0]]) + height(boxes[idx[0]]) / 4;
  for (size_t k = 1; k < idx.size(); ++k) {
    const TextBox& b = boxes[idx[k]];
    if (centre_y(b) - height(b) / 4 <= bottom) {
      band.push_back(idx[k]);
      bottom = std::max(bottom, centre_y(b) + height(b) / 4);
    } else {
      rest.push_back(idx[k]);
    }
  }
  return {band, rest};
}

// The boxes as one line, left to right.
void add_line(const std::vector<TextBox>& boxes, std::vector<size_t> idx, std::vector<std::vector<size_t>>& out) {
  std::sort(idx.begin(), idx.end(), [&](size_t a, size_t b) { return boxes[a].x0 < boxes[b].x0; });
  out.push_back(std::move(idx));
}

void order(const std::vector<TextBox>& boxes, std::vector<size_t> idx, std::vector<std::vector<size_t>>& out) {
  while (!idx.empty()) {
    const float med = median_height(boxes, idx);
    if (idx.size() == 1 || single_row(boxes, idx, med)) return add_line(boxes, std::move(idx), out);
    auto cols = columns(boxes, idx, med);
    if (!cols.empty()) {
      for (auto& c : cols) order(boxes, std::move(c), out);
      return;
    }
    // Peel off the top line and look at the rest afresh: a heading above
    // two columns must not make the columns' rows read across.
    auto [band, rest] = top_band(boxes, std::move(idx));
    // Boxes chained by overlaps into one band: nothing splits them, so they
    // are read as one line (peeling them again would never end).
    if (rest.empty()) return add_line(boxes, std::move(band), out);
    order(boxes, std::move(band), out);
    idx = std::move(rest);
  }
}

// Same height band (each box's middle within the other's middle half, heights
// within 1.5×) and a gap under kPieceGap heights.
bool pieces_of_one_line(const TextBox& a, const TextBox& b) {
  const float ha = height(a), hb = height(b);
  if (std::max(ha, hb) > 1.5f * std::min(ha, hb)) return false;
  if (std::abs(centre_y(a) - centre_y(b)) > std::min(ha, hb) / 4) return false;
  const float gap = std::max(a.x0, b.x0) - std::min(a.x1, b.x1);
  return gap < kPieceGap * std::min(ha, hb);
}

}  // namespace

std::vector<TextBox> join_line_pieces(std::vector<TextBox> boxes) {
  std::sort(boxes.begin(), boxes.end(), [](const TextBox& a, const TextBox& b) { return a.x0 < b.x0; });
  for (bool joined = true; joined;) {
    joined = false;
    for (size_t i = 0; i < boxes.size() && !joined; ++i) {
      for (size_t j = i + 1; j < boxes.size(); ++j) {
        if (!pieces_of_one_line(boxes[i], boxes[j])) continue;
        TextBox& a = boxes[i];
        const TextBox b = boxes[j];
        a = {std::min(a.x0, b.x0), std::min(a.y0, b.y0), std::max(a.x1, b.x1), std::max(a.y1, b.y1)};
        boxes.erase(boxes.begin() + long(j));
        joined = true;
        break;
      }
    }
  }
  return boxes;
}

std::vector<std::vector<size_t>> reading_order(const std::vector<TextBox>& boxes) {
  std::vector<std::vector<size_t>> out;
  std::vector<size_t> idx;
  for (size_t i = 0; i < boxes.size(); ++i) {
    if (height(boxes[i]) > 0 && boxes[i].x1 > boxes[i].x0) idx.push_back(i);
  }
  if (!idx.empty()) order(boxes, std::move(idx), out);
  return out;
}

std::string assemble_text(const std::vector<std::vector<size_t>>& lines, const std::vector<std::string>& texts) {
  std::string out;
  for (const auto& line : lines) {
    std::string joined;
    for (size_t i : line) {
      if (i >= texts.size() || texts[i].empty()) continue;
      if (!joined.empty()) joined += ' ';
      joined += texts[i];
    }
    if (joined.empty()) continue;
    if (!out.empty()) out += '\n';
    out += joined;
  }
  return out;
}

std::string normalise_apostrophes(std::string_view text) {
  static constexpr std::string_view kMarks[] = {"\u2018", "\u02BB", "\u2019", "\u02BC"};
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    bool mark = false;
    for (auto m : kMarks) {
      if (text.substr(i, m.size()) == m) {
        out += '\'';
        i += m.size();
        mark = true;
        break;
      }
    }
    if (!mark) out += text[i++];
  }
  return out;
}

std::string fold_full_width(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b0 = uint8_t(text[i]);
    if (b0 == 0xEF && i + 2 < text.size()) {
      const auto b1 = uint8_t(text[i + 1]), b2 = uint8_t(text[i + 2]);
      const unsigned cp = ((b0 & 0x0Fu) << 12) | ((b1 & 0x3Fu) << 6) | (b2 & 0x3Fu);
      if ((b1 & 0xC0) == 0x80 && (b2 & 0xC0) == 0x80 && cp >= 0xFF01 && cp <= 0xFF5E) {
        out += char(cp - 0xFF01 + '!');
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

}  // namespace ostrel
