// Loading the networks and running them: detection over the whole image
// (its layers split over the cores by OpenCV), then every text box through
// recognition. A few lines run on one network whose layers use every core;
// many lines are worth a further network per core (an OpenCV net is not
// shared between threads), each reading whole lines, one per call: batches
// crash inside OpenCV 4.6.
#include "core/ocr/engine.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
#include <mutex>

#include "core/common/files.h"
#include "core/common/memory.h"
#include "core/common/os_error.h"
#include "core/common/text.h"
#include "core/desktop/system.h"
#include "core/ocr/cv.h"
#include "core/ocr/lookalike.h"

namespace ostrel {
namespace {

constexpr int kDetectionLongSide = 1280;  // larger images are scaled down for detection
// ...but never so far that a line of this height gets thinner than the
// detection's stride: a long, thin strip is read at full size unless the
// detection input would then be larger than a screen's.
constexpr int kDetectionShortSide = 48;
constexpr double kDetectionArea = kDetectionLongSide * kDetectionLongSide * 9.0 / 16.0;
constexpr int kImagePad = 16;             // pixels of background added around the image
constexpr float kDropScore = 0.5f;        // lines read with less confidence are noise
constexpr float kDropScoreOne = 0.8f;     // a lone symbol needs more (a ring reads as "0")
constexpr size_t kMaxWorkers = 4;
// Recognition input width (pixels at the network's height) from which a
// further network pays: loading one costs about what reading this many
// columns does.
constexpr double kSpareNetWidth = 4000;

// Runs f and turns OpenCV's and the standard library's exceptions into the
// error text.
template <typename F>
auto guarded(F&& f) -> decltype(f()) {
  try {
    return f();
  } catch (const cv::Exception& e) {
    return std::unexpected(e.err.empty() ? std::string(e.what()) : e.err);
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The file's bytes into huge pages where large, unzeroed: a model is read
// into fresh memory on every call, and its pages' first touch costs more
// than reading them (see allocator.cpp).
std::expected<void, int> read_model(const std::filesystem::path& file, OcrNet& net) {
  std::error_code ec;
  const uintmax_t size = std::filesystem::file_size(file, ec);  // fails on folders and devices
  if (ec) return std::unexpected(ec.value());
  if (size > kMaxReadBytes) return std::unexpected(EFBIG);
  // Opened close-on-exec, as every file of the program: a restart while it
  // reads must not hand the descriptor on.
  auto f = open_file(file, OpenMode::read);
  if (!f) return std::unexpected(f.error());
  std::shared_ptr<char> bytes(static_cast<char*>(allocate_large(std::max<size_t>(1, size))), &release_large);
  if (!bytes) return std::unexpected(ENOMEM);
  for (size_t used = 0; used < size;) {
    auto n = f->read(bytes.get() + used, size_t(size) - used);
    if (!n) return std::unexpected(n.error());
    if (*n == 0) return std::unexpected(EINVAL);  // shorter than it was
    used += *n;
  }
  net.model = std::move(bytes);
  net.model_size = size_t(size);
  return {};
}

std::expected<std::shared_ptr<OcrNet>, std::string> load_net(const std::filesystem::path& file) {
  // Failures come back as errors; OpenCV's own log would repeat them on stderr.
  cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
  register_ocr_layers();
  use_large_page_allocator();
  auto net = std::make_shared<OcrNet>();
  if (auto read = read_model(file, *net); !read) return std::unexpected(os_error_text(read.error()));
  return guarded([&]() -> std::expected<std::shared_ptr<OcrNet>, std::string> {
    net->net = cv::dnn::readNetFromONNX(net->model.get(), net->model_size);
    if (net->net.empty()) return std::unexpected("the model holds no network");
    return net;
  });
}

size_t count_symbols(std::string_view utf8) {
  return size_t(std::count_if(utf8.begin(), utf8.end(), [](char c) { return (c & 0xC0) != 0x80; }));
}

int round_to_32(double v) { return std::max(32, int(std::lround(v / 32.0)) * 32); }

// As many nets as OpenCV has threads to run them on.
size_t workers() { return std::min(kMaxWorkers, size_t(std::max(1, cv::getNumThreads()))); }

// One more recognition net per further core when the lines are many, built
// while the first net reads.
std::vector<std::future<cv::dnn::Net>> spare_nets(const OcrNet& rec, const std::vector<TextBox>& boxes) {
  double width = 0;
  for (const auto& b : boxes) width += line_input_width(b);
  std::vector<std::future<cv::dnn::Net>> nets;
  for (size_t i = 1; i < workers() && width >= kSpareNetWidth; ++i) {
    nets.push_back(std::async(std::launch::async, [&rec] { return cv::dnn::readNetFromONNX(rec.model.get(), rec.model_size); }));
  }
  return nets;
}

// Reads every box into texts[i], with the one net of the engine (its layers
// split over the cores) or on one OpenCV stripe per net; the longest lines
// go first so the stripes finish together. Within stripes the layers run
// unsplit: OpenCV runs a parallel loop started within another serially, so
// the cores are shared by the nets alone, never oversubscribed.
std::expected<void, std::string> read_boxes(OcrNet& rec, std::vector<std::future<cv::dnn::Net>>& spares,
                                            const cv::Mat& image, const std::vector<TextBox>& boxes,
                                            std::vector<std::string>& texts) {
  std::vector<size_t> queue(boxes.size());
  for (size_t i = 0; i < queue.size(); ++i) queue[i] = i;
  std::sort(queue.begin(), queue.end(), [&](size_t a, size_t b) {
    return boxes[a].x1 - boxes[a].x0 > boxes[b].x1 - boxes[b].x0;
  });
  std::atomic<size_t> next{0};
  std::mutex failure_mutex;
  std::string failure;
  auto work = [&](std::future<cv::dnn::Net>* spare) {
    auto r = guarded([&]() -> std::expected<void, std::string> {
      cv::dnn::Net own;
      if (spare) own = spare->get();
      cv::dnn::Net& net = spare ? own : rec.net;
      for (size_t k; (k = next.fetch_add(1)) < queue.size();) {
        const size_t i = queue[k];
        LineText line = read_line(net, rec.symbols, image, boxes[i]);
        std::string text(trim(line.text));
        if (line.score >= (text.size() <= 4 && count_symbols(text) == 1 ? kDropScoreOne : kDropScore)) {
          texts[i] = std::move(text);
        }
      }
      return {};
    });
    if (!r) {
      std::lock_guard lock(failure_mutex);
      if (failure.empty()) failure = r.error();
      next = queue.size();
    }
  };
  const int stripes = int(std::min(spares.size() + 1, std::max<size_t>(1, boxes.size())));
  if (stripes == 1) {
    work(nullptr);
  } else {
    cv::parallel_for_(
        cv::Range(0, stripes),
        [&](const cv::Range& range) {
          for (int s = range.start; s < range.end; ++s) work(s == 0 ? nullptr : &spares[size_t(s) - 1]);
        },
        stripes);
  }
  if (!failure.empty()) return std::unexpected(failure);
  return {};
}

}  // namespace

std::filesystem::path keys_path_of(const std::filesystem::path& recognition_model) {
  std::filesystem::path p = recognition_model;
  return p.replace_extension(".keys");
}

std::expected<OcrModel, std::string> load_detection_model(const std::filesystem::path& file) {
  auto net = load_net(file);
  if (!net) return std::unexpected(net.error());
  return OcrModel{*net};
}

std::expected<OcrModel, std::string> load_recognition_model(const std::filesystem::path& file) {
  auto net = load_net(file);
  if (!net) return std::unexpected(net.error());
  const auto keys_file = keys_path_of(file);
  auto keys = read_text_file(keys_file);
  if (!keys) return std::unexpected(keys_file.filename().string() + ": " + os_error_text(keys.error()));
  size_t start = 0;
  while (start < keys->size()) {
    size_t end = keys->find('\n', start);
    if (end == std::string::npos) end = keys->size();
    std::string symbol = keys->substr(start, end - start);
    if (!symbol.empty() && symbol.back() == '\r') symbol.pop_back();
    (*net)->symbols.push_back(std::move(symbol));
    start = end + 1;
  }
  (*net)->symbols.push_back(" ");
  return OcrModel{*net};
}

std::expected<OcrEngine, std::string> create_engine(const OcrModel& detection, const OcrModel& recognition) {
  if (!detection.net || !recognition.net) return std::unexpected("a model is missing");
  // One blank line through recognition: its classes must be the alphabet and the blank.
  return guarded([&]() -> std::expected<OcrEngine, std::string> {
    recognition.net->net.setInput(cv::Mat(std::vector<int>{1, 3, 48, 32}, CV_32F, cv::Scalar(0)));
    cv::Mat out = recognition.net->net.forward();
    const size_t classes = out.dims == 4 ? size_t(out.size[1]) : 0;  // 1 × classes × 1 × steps
    if (classes != recognition.net->symbols.size() + 1) {
      return std::unexpected("the recognition model has " + std::to_string(classes) + " classes, its alphabet " +
                             std::to_string(recognition.net->symbols.size()) + " symbols");
    }
    return OcrEngine{detection.net, recognition.net};
  });
}

std::expected<OcrSource, std::string> make_source(std::vector<uint8_t> rgb, uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) return std::unexpected("the image is empty");
  if (width > uint32_t(INT32_MAX) || height > uint32_t(INT32_MAX) ||
      rgb.size() != uint64_t(width) * height * 3) {
    return std::unexpected("the pixel buffer does not match " + std::to_string(width) + "×" +
                           std::to_string(height) + " RGB");
  }
  return OcrSource{width, height, std::move(rgb)};
}

std::expected<OcrInput, std::string> prepare_input(const OcrEngine&, const OcrSource& source) {
  return guarded([&]() -> std::expected<OcrInput, std::string> {
    auto p = std::make_shared<OcrPrepared>();
    cv::Mat rgb(int(source.height), int(source.width), CV_8UC3, const_cast<uint8_t*>(source.rgb.data()));
    cv::Mat bgr;
    cv::cvtColor(rgb, bgr, cv::COLOR_RGB2BGR);
    // A margin of the image's own background: detection misses lines that
    // touch the edge of a tight crop, and their boxes would be cut short.
    cv::copyMakeBorder(bgr, p->image, kImagePad, kImagePad, kImagePad, kImagePad, cv::BORDER_CONSTANT,
                       border_colour(bgr));
    const double long_side = std::max(p->image.cols, p->image.rows);
    const double short_side = std::min(p->image.cols, p->image.rows);
    const double scale = std::min(1.0, std::max(kDetectionLongSide / long_side, kDetectionShortSide / short_side));
    if (round_to_32(p->image.cols * scale) * double(round_to_32(p->image.rows * scale)) > kDetectionArea * 1.05) {
      return std::unexpected("rasm matnni o'qish uchun juda cho'ziq: " + std::to_string(source.width) + "x" +
                             std::to_string(source.height) + "; uni qismlarga bo'lib o'qing");
    }
    const cv::Size size(round_to_32(p->image.cols * scale), round_to_32(p->image.rows * scale));
    cv::Mat resized, normal;
    cv::resize(p->image, resized, size, 0, 0, cv::INTER_LINEAR);
    // (x / 255 − mean) / std per channel, as the model was trained.
    resized.convertTo(normal, CV_32FC3, 1.0 / 255.0);
    cv::subtract(normal, cv::Scalar(0.485, 0.456, 0.406), normal);
    cv::divide(normal, cv::Scalar(0.229, 0.224, 0.225), normal);
    p->blob = cv::dnn::blobFromImage(normal);
    return OcrInput{p};
  });
}

std::expected<std::string, std::string> get_text(const OcrEngine& engine, const OcrInput& input) {
  const KeepFreedBlocks keep;
  return guarded([&]() -> std::expected<std::string, std::string> {
    const OcrPrepared& p = *input.prepared;
    engine.detection->net.setInput(p.blob);
    cv::Mat map = engine.detection->net.forward();
    const std::vector<TextBox> boxes =
        split_wide_boxes(p.image, join_line_pieces(detect_boxes(map, p.image.cols, p.image.rows)));
    map.release();
    // The net keeps its feature maps (a few hundred megabytes at full HD)
    // for the next forward; a fresh one from the same bytes costs a few
    // milliseconds and lets them go before recognition adds its own.
    engine.detection->net = cv::dnn::readNetFromONNX(engine.detection->model.get(), engine.detection->model_size);
    auto spares = spare_nets(*engine.recognition, boxes);
    std::vector<std::string> texts(boxes.size());
    auto r = read_boxes(*engine.recognition, spares, p.image, boxes, texts);
    if (!r) return std::unexpected(r.error());
    const std::string text = assemble_text(reading_order(boxes), texts);
    return settle_look_alikes(normalise_apostrophes(fold_full_width(text)));
  });
}

}  // namespace ostrel
