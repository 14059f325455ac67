#include "core/ocr/recognise.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "core/ocr/cv.h"
#include "core/ocr/simd.h"

namespace ostrel {
namespace {

// Grey levels this far from the background count as ink.
constexpr int kInkContrast = 48;
constexpr float kBandShare = 0.35f;     // rows with this share of the busiest row's ink make the band
constexpr int kLineHeight = 48;          // the recognition network's input height
constexpr float kSpaceGap = 0.25f;       // narrowest blank gap (× ink height) read as a space
constexpr float kSpacePitch = 0.6f;      // narrowest blank gap (× character pitch) read as a space
constexpr float kLinePad = 0.25f;        // margin added either side of a line crop (× its height)
// Widest piece of a line read at once, in network input columns; a cut goes
// into the widest blank in the last half of a piece.
constexpr int kPieceColumns = 2048;

// After a sentence's full stop a space is at least this many times the
// narrowest space wide (× min_space); the dots of an address or a file name
// leave a thin glyph's margin, which the model at times reads as a space.
constexpr float kDotSpace = 1.5f;

// Punctuation marks by their ink (× the band between the top of small
// letters and the baseline): no mark is taller than kMarkHeight or a dot
// wider than kMarkWidth; a comma's tail reaches kTailDepth (and kTailRows) below the
// baseline; an underscore starts at most kDashBaseline above it.
constexpr float kMarkHeight = 0.75f;
constexpr float kMarkWidth = 0.6f;
constexpr float kTailDepth = 0.08f;
constexpr float kTailRows = 2;  // antialiasing puts a dot's last row below the baseline
constexpr float kDashBaseline = 0.15f;

// A dot followed by a lower-case letter or digit, as inside www.misol.uz.
bool dot_inside_name(const std::string& before, const std::string& after) {
  if (before != "." || after.size() != 1) return false;
  return (after[0] >= 'a' && after[0] <= 'z') || (after[0] >= '0' && after[0] <= '9');
}

// The widest blank gap whose middle lies between two steps, 0 when none.
float widest_gap(const std::vector<InkGap>& gaps, float from, float to) {
  float widest = 0;
  for (const auto& g : gaps) {
    const float centre = (g.start + g.end) / 2;
    if (centre > from && centre < to) widest = std::max(widest, g.end - g.start);
  }
  return widest;
}

}  // namespace

std::string punctuation_by_shape(const std::string& read, const InkRun& run, float band_top, float baseline) {
  const bool dots = read == "." || read == "," || read == ":" || read == ";";
  const bool dash = read == "-" || read == "_";
  const float band = baseline - band_top;
  if ((!dots && !dash) || band <= 0 || run.blobs.empty() || run.blobs.size() > 2) return read;
  for (const RowSpan& b : run.blobs) {
    if (b.bottom - b.top + 1 > kMarkHeight * band) return read;  // a letter's stem
  }
  const RowSpan& low = run.blobs.back();
  if (dash) {
    if (run.blobs.size() != 1) return read;
    return low.top >= baseline - kDashBaseline * band ? "_" : "-";
  }
  if (run.width > kMarkWidth * band) return read;
  const bool upper = run.blobs.size() == 2 && run.blobs.front().bottom < baseline - band / 2;
  const bool tail = low.bottom - baseline >= std::max(kTailRows, kTailDepth * band);
  if (run.blobs.size() == 2 && !upper) return read;
  return upper ? (tail ? ";" : ":") : (tail ? "," : ".");
}

OSTREL_SIMD_CLONES
std::vector<StepBest> best_per_step(const float* scores, size_t classes, size_t steps) {
  std::vector<StepBest> out(steps);
  if (classes == 0) return out;
  const size_t total = classes * steps;
  // kLanes steps at a time; the last lanes past the end read the next
  // class's scores, or nothing past the whole, and are dropped.
  // (x by reference, so the baseline's calling convention never carries a Vec).
  auto load = [&](size_t c, size_t t0, Vec& x) {
    const size_t at = c * steps + t0;
    if (at + kLanes <= total) {
      std::memcpy(&x, scores + at, sizeof x);
    } else {
      x = Vec{};
      std::memcpy(&x, scores + at, sizeof(float) * (total - at));
    }
  };
  for (size_t t0 = 0; t0 < steps; t0 += kLanes) {
    Vec top;
    load(0, t0, top);
    Ints best{};
    for (size_t c = 1; c < classes; ++c) {
      Vec x;
      load(c, t0, x);
      const Ints more = x > top;
      top = more ? x : top;
      best = more ? Ints{} + int32_t(c) : best;
    }
    Vec sum{};
    for (size_t c = 0; c < classes; ++c) {
      Vec x;
      load(c, t0, x);
      x -= top;
      exp_nonpositive(x);
      sum += x;
    }
    for (size_t l = 0; l < kLanes && t0 + l < steps; ++l) out[t0 + l] = {size_t(best[l]), 1 / sum[l]};
  }
  return out;
}

LineText ctc_decode(const float* probs, size_t steps, size_t classes, const std::vector<std::string>& symbols,
                    const std::vector<InkGap>& gaps, float min_space, const LineGaps& ink) {
  std::vector<StepBest> best(steps);
  for (size_t t = 0; t < steps; ++t) {
    const float* row = probs + t * classes;
    best[t].cls = static_cast<size_t>(std::max_element(row, row + classes) - row);
    double sum = 0;
    for (size_t c = 0; c < classes; ++c) sum += std::exp(double(row[c] - row[best[t].cls]));
    best[t].prob = static_cast<float>(1.0 / sum);
  }
  return ctc_decode(best, symbols, gaps, min_space, ink);
}

LineText ctc_decode(const std::vector<StepBest>& best, const std::vector<std::string>& symbols,
                    const std::vector<InkGap>& gaps, float min_space, const LineGaps& ink) {
  struct Emitted {
    size_t cls;
    float at, prob;
  };
  // Greedy path: the best class per step, repeats merged, blanks dropped. The
  // network's last layer gives scores; a symbol's probability is its softmax.
  std::vector<Emitted> kept;
  size_t previous = 0;
  for (size_t t = 0; t < best.size(); ++t) {
    const size_t cls = best[t].cls;
    if (cls != 0 && cls != previous && cls - 1 < symbols.size()) {
      kept.push_back({cls, static_cast<float>(t) + 0.5f, best[t].prob});
    }
    previous = cls;
  }
  auto is_space = [&](const Emitted& e) { return symbols[e.cls - 1] == " "; };
  auto spaced = [&](const InkGap& g) {
    return std::any_of(kept.begin(), kept.end(),
                       [&](const Emitted& e) { return is_space(e) && e.at >= g.start - 1 && e.at <= g.end + 1; });
  };
  std::vector<float> read_widths;
  for (const auto& g : gaps) {
    if (spaced(g)) read_widths.push_back(g.end - g.start);
  }
  float threshold = min_space;
  // A share of the line's character pitch: in monospaced text a space
  // leaves at least a whole cell between inks, while letters, and the wide
  // margins of thin glyphs such as "." or "-", leave less. The pitch is the
  // mean step between neighbouring symbols, steps over a missed space left
  // out (the median alone is too coarse: steps are whole network columns).
  std::vector<float> steps_between;
  for (size_t i = 1; i < kept.size(); ++i) {
    if (!is_space(kept[i]) && !is_space(kept[i - 1])) steps_between.push_back(kept[i].at - kept[i - 1].at);
  }
  if (steps_between.size() >= 2) {
    std::sort(steps_between.begin(), steps_between.end());
    const float median = steps_between[steps_between.size() / 2];
    float sum = 0;
    size_t count = 0;
    for (float s : steps_between) {
      if (s <= 1.5f * median) sum += s, ++count;
    }
    threshold = std::max(threshold, kSpacePitch * sum / float(count));
  }

  if (!read_widths.empty()) {
    std::nth_element(read_widths.begin(), read_widths.begin() + read_widths.size() / 2, read_widths.end());
    threshold = std::max(threshold, 0.75f * read_widths[read_widths.size() / 2]);
  }

  LineText out;
  float total = 0;
  // A symbol's own run: the run nearest to it of those between its neighbours.
  auto mark_of = [&](size_t i) -> std::string {
    const std::string& read = symbols[kept[i].cls - 1];
    const float from = i > 0 ? kept[i - 1].at : -1e9f, to = i + 1 < kept.size() ? kept[i + 1].at : 1e9f;
    const InkRun* own = nullptr;
    for (const InkRun& r : ink.runs) {
      const float centre = (r.start + r.end) / 2;
      if (centre > from && centre < to &&
          (!own || std::abs(centre - kept[i].at) < std::abs((own->start + own->end) / 2 - kept[i].at))) {
        own = &r;
      }
    }
    return own ? punctuation_by_shape(read, *own, ink.band_top, ink.baseline) : read;
  };
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0 && i + 1 < kept.size() && is_space(kept[i]) &&
        dot_inside_name(mark_of(i - 1), mark_of(i + 1)) &&
        widest_gap(gaps, kept[i - 1].at, kept[i + 1].at) < kDotSpace * min_space) {
      continue;
    }
    if (i > 0 && !is_space(kept[i]) && !is_space(kept[i - 1])) {
      for (const auto& g : gaps) {
        const float centre = (g.start + g.end) / 2;
        if (g.end - g.start >= threshold && centre > kept[i - 1].at && centre < kept[i].at) {
          out.text += ' ';
          break;
        }
      }
    }
    out.text += mark_of(i);
    total += kept[i].prob;
  }
  if (!kept.empty()) out.score = total / static_cast<float>(kept.size());
  return out;
}

LineGaps ink_gaps(const std::vector<uint8_t>& grey, size_t width, size_t height) {
  LineGaps out;
  if (width < 3 || height < 3 || grey.size() < width * height) return out;
  std::vector<uint8_t> border;
  for (size_t x = 0; x < width; ++x) {
    border.push_back(grey[x]);
    border.push_back(grey[(height - 1) * width + x]);
  }
  for (size_t y = 0; y < height; ++y) {
    border.push_back(grey[y * width]);
    border.push_back(grey[y * width + width - 1]);
  }
  std::nth_element(border.begin(), border.begin() + border.size() / 2, border.end());
  const int background = border[border.size() / 2];

  std::vector<bool> column_ink(width, false);
  size_t top = height, bottom = 0;
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) {
      if (std::abs(int(grey[y * width + x]) - background) > kInkContrast) {
        column_ink[x] = true;
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
    }
  }
  if (top > bottom) return out;
  out.ink_height = static_cast<float>(bottom - top + 1);
  auto inked = [&](size_t x, size_t y) { return std::abs(int(grey[y * width + x]) - background) > kInkContrast; };
  // The band: rows holding at least kBandShare of the busiest row's ink.
  std::vector<size_t> row_ink(height, 0);
  for (size_t y = 0; y < height; ++y) {
    for (size_t x = 0; x < width; ++x) row_ink[y] += inked(x, y);
  }
  const size_t busiest = *std::max_element(row_ink.begin(), row_ink.end());
  size_t band_top = height, band_bottom = 0;
  for (size_t y = 0; y < height; ++y) {
    if (float(row_ink[y]) >= kBandShare * float(busiest)) band_top = std::min(band_top, y), band_bottom = y;
  }
  out.band_top = float(band_top);
  out.baseline = float(band_bottom);
  auto add_run = [&](size_t start, size_t end) {
    InkRun run{float(start), float(end), float(end - start), {}};
    for (size_t y = 0; y < height; ++y) {
      bool any = false;
      for (size_t x = start; x < end && !any; ++x) any = inked(x, y);
      if (!any) continue;
      if (!run.blobs.empty() && run.blobs.back().bottom == float(y) - 1) {
        run.blobs.back().bottom = float(y);
      } else {
        run.blobs.push_back({float(y), float(y)});
      }
    }
    out.runs.push_back(std::move(run));
  };
  size_t x = 0;
  while (x < width && !column_ink[x]) ++x;
  size_t run_start = x;
  while (x < width) {
    if (column_ink[x]) {
      ++x;
      continue;
    }
    add_run(run_start, x);
    size_t end = x;
    while (end < width && !column_ink[end]) ++end;
    if (end < width) out.gaps.push_back({static_cast<float>(x), static_cast<float>(end)});
    x = run_start = end;
  }
  if (run_start < width) add_run(run_start, width);
  return out;
}

namespace {

int input_width(double width, double height) { return std::max(8, int(std::ceil(kLineHeight * width / height))); }

}  // namespace

cv::Scalar border_colour(const cv::Mat& bgr) {
  cv::Scalar out;
  for (int c = 0; c < 3; ++c) {
    std::vector<uint8_t> v;
    for (int x = 0; x < bgr.cols; ++x) {
      v.push_back(bgr.at<cv::Vec3b>(0, x)[c]);
      v.push_back(bgr.at<cv::Vec3b>(bgr.rows - 1, x)[c]);
    }
    for (int y = 0; y < bgr.rows; ++y) {
      v.push_back(bgr.at<cv::Vec3b>(y, 0)[c]);
      v.push_back(bgr.at<cv::Vec3b>(y, bgr.cols - 1)[c]);
    }
    std::nth_element(v.begin(), v.begin() + long(v.size() / 2), v.end());
    out[c] = v[v.size() / 2];
  }
  return out;
}

std::vector<TextBox> split_wide_boxes(const cv::Mat& image, const std::vector<TextBox>& boxes) {
  std::vector<TextBox> out;
  for (const TextBox& box : boxes) {
    const cv::Rect r = cv::Rect(cv::Point(int(std::floor(box.x0)), int(std::floor(box.y0))),
                                cv::Point(int(std::ceil(box.x1)), int(std::ceil(box.y1)))) &
                       cv::Rect(0, 0, image.cols, image.rows);
    const int piece = int(double(kPieceColumns) * r.height / kLineHeight);
    if (r.height < 2 || piece < 8 || line_input_width(box) <= kPieceColumns) {
      out.push_back(box);
      continue;
    }
    // Columns with ink: any pixel far from the crop's background colour.
    const cv::Scalar bg = border_colour(image(r));
    cv::Mat far;
    cv::absdiff(image(r), bg, far);
    cv::cvtColor(far, far, cv::COLOR_BGR2GRAY);
    cv::Mat column_max;
    cv::reduce(far, column_max, 0, cv::REDUCE_MAX);
    auto blank = [&](int x) { return column_max.at<uint8_t>(0, x) <= kInkContrast; };
    int start = 0;
    while (r.width - start > piece) {
      int cut = start + piece, widest = 0;
      for (int x = start + piece / 2; x < start + piece;) {
        if (!blank(x)) {
          ++x;
          continue;
        }
        int end = x;
        while (end < r.width && blank(end)) ++end;
        if (end - x > widest) widest = end - x, cut = std::min(start + piece, (x + end) / 2);
        x = end;
      }
      out.push_back({float(r.x + start), box.y0, float(r.x + cut), box.y1});
      start = cut;
    }
    out.push_back({float(r.x + start), box.y0, float(r.x + r.width), box.y1});
  }
  return out;
}

int line_input_width(const TextBox& box) {
  const double w = std::ceil(box.x1) - std::floor(box.x0), h = std::ceil(box.y1) - std::floor(box.y0);
  return h < 2 ? 0 : input_width(w, h);
}

LineText read_line(cv::dnn::Net& net, const std::vector<std::string>& symbols, const cv::Mat& image,
                   const TextBox& box) {
  const cv::Rect r = cv::Rect(cv::Point(int(std::floor(box.x0)), int(std::floor(box.y0))),
                              cv::Point(int(std::ceil(box.x1)), int(std::ceil(box.y1)))) &
                     cv::Rect(0, 0, image.cols, image.rows);
  if (r.width < 2 || r.height < 2) return {};
  // A margin of the crop's own background on either side: the network loses
  // the first and last symbols of a crop cut close to the ink.
  const int pad = std::max(2, int(std::lround(kLinePad * r.height)));
  cv::Mat padded;
  cv::copyMakeBorder(image(r), padded, 0, 0, pad, pad, cv::BORDER_CONSTANT, border_colour(image(r)));
  const int width = input_width(padded.cols, padded.rows);
  cv::Mat line;
  cv::resize(padded, line, cv::Size(width, kLineHeight), 0, 0, cv::INTER_LINEAR);
  // (x / 255 − 0.5) / 0.5, as the model was trained.
  cv::Mat blob = cv::dnn::blobFromImage(line, 2.0 / 255.0, cv::Size(), cv::Scalar(127.5, 127.5, 127.5), false, false);
  net.setInput(blob);
  cv::Mat out = net.forward();  // 1 × classes × 1 × steps
  CV_Assert(out.dims == 4);
  const size_t classes = size_t(out.size[1]), steps = size_t(out.size[3]);
  const std::vector<StepBest> best = best_per_step(out.ptr<float>(), classes, steps);

  cv::Mat grey;
  cv::cvtColor(line, grey, cv::COLOR_BGR2GRAY);
  std::vector<uint8_t> pixels(grey.begin<uint8_t>(), grey.end<uint8_t>());
  LineGaps line_gaps = ink_gaps(pixels, size_t(width), kLineHeight);
  const float to_steps = float(steps) / float(width);
  for (auto& g : line_gaps.gaps) {
    g.start *= to_steps;
    g.end *= to_steps;
  }
  for (auto& r : line_gaps.runs) {
    r.start *= to_steps;
    r.end *= to_steps;
  }
  return ctc_decode(best, symbols, line_gaps.gaps, kSpaceGap * line_gaps.ink_height * to_steps, line_gaps);
}

}  // namespace ostrel
