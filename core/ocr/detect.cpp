// DB post-processing: the detection network marks the shrunk core of every
// text line with a probability; a threshold gives regions, each region's box
// is scored and grown back (unclipped) to the line's full size.
#include <algorithm>
#include <cmath>

#include "core/ocr/cv.h"

namespace ostrel {
namespace {

constexpr float kPixelThreshold = 0.3f;  // probability that marks text
constexpr float kBoxThreshold = 0.6f;    // mean probability a box needs
constexpr float kUnclipRatio = 1.5f;     // how far a core is grown back
constexpr int kMinSide = 3;              // map pixels; smaller regions are noise

}  // namespace

std::vector<TextBox> detect_boxes(const cv::Mat& output, int image_width, int image_height) {
  const int h = output.size[2], w = output.size[3];
  cv::Mat prob(h, w, CV_32F, const_cast<float*>(output.ptr<float>()));
  cv::Mat mask = prob > kPixelThreshold;
  cv::Mat labels, stats, centroids;
  const int count = cv::connectedComponentsWithStats(mask, labels, stats, centroids, 8, CV_32S);
  const float sx = static_cast<float>(image_width) / static_cast<float>(w);
  const float sy = static_cast<float>(image_height) / static_cast<float>(h);
  std::vector<TextBox> boxes;
  for (int i = 1; i < count; ++i) {
    const int x = stats.at<int>(i, cv::CC_STAT_LEFT), y = stats.at<int>(i, cv::CC_STAT_TOP);
    const int bw = stats.at<int>(i, cv::CC_STAT_WIDTH), bh = stats.at<int>(i, cv::CC_STAT_HEIGHT);
    if (std::min(bw, bh) < kMinSide) continue;
    const cv::Rect r(x, y, bw, bh);
    if (cv::mean(prob(r), mask(r))[0] < kBoxThreshold) continue;
    // Grow the core by area × ratio ÷ perimeter on every side.
    const float d = static_cast<float>(bw) * static_cast<float>(bh) * kUnclipRatio / (2.0f * (bw + bh));
    if (std::min(bw, bh) + 2 * d < kMinSide + 2) continue;
    TextBox b{(x - d) * sx, (y - d) * sy, (x + bw + d) * sx, (y + bh + d) * sy};
    b.x0 = std::clamp(b.x0, 0.0f, float(image_width));
    b.x1 = std::clamp(b.x1, 0.0f, float(image_width));
    b.y0 = std::clamp(b.y0, 0.0f, float(image_height));
    b.y1 = std::clamp(b.y1, 0.0f, float(image_height));
    if (b.x1 - b.x0 >= 1 && b.y1 - b.y0 >= 1) boxes.push_back(b);
  }
  return boxes;
}

}  // namespace ostrel
