// Text recognition: reading order, CTC decoding with the space rule, the
// model path rule and the failures of ocr_region, which leave the clipboard
// alone.
#include "core/common/base64.h"
#include "core/image/codec.h"
#include "core/outputs/ocr.h"
#include "core/ocr/layout.h"
#include "core/ocr/lookalike.h"
#include "core/ocr/recognise.h"
#include "tests/unit/fixture.h"

namespace ostrel::test {
namespace {

// Lines of text boxes laid out as a side bar next to a content column under
// a full-width top bar, read as: top bar, side bar, content.
TEST(ReadingOrder, KeepsColumnsApart) {
  struct Case {
    const char* name;
    std::vector<TextBox> boxes;
    std::vector<std::vector<size_t>> lines;
  };
  const std::vector<Case> cases = {
      {"heading over two columns",
       {{260, 20, 560, 50},                                              // 0 heading across the gutter
        {30, 90, 330, 110}, {440, 90, 760, 110},                         // 1 2
        {30, 130, 320, 150}, {440, 130, 750, 150},                       // 3 4
        {30, 170, 300, 190}, {440, 170, 700, 190}},                      // 5 6
       {{0}, {1}, {3}, {5}, {2}, {4}, {6}}},
      {"side bar beside content under a top bar",
       {{0, 0, 900, 30},                                                  // 0 top bar
        {20, 60, 120, 80}, {20, 110, 150, 130}, {20, 160, 110, 180},     // 1 2 3 side bar
        {250, 62, 800, 82}, {250, 112, 820, 132}, {250, 162, 700, 182}},  // 4 5 6 content
       {{0}, {1}, {2}, {3}, {4}, {5}, {6}}},
      {"buttons on one row, one of them right of the text block",
       {{34, 34, 364, 58}, {34, 84, 330, 104}, {34, 110, 340, 130},    // 0 1 2 text
        {290, 230, 340, 250}, {468, 230, 505, 250}},                    // 3 4 buttons
       {{0}, {1}, {2}, {3, 4}}},
      {"one row with a wide gap", {{300, 10, 400, 30}, {10, 12, 100, 30}}, {{1, 0}}},
      {"a staircase of boxes, each overlapping the next in height only",  // once recursed without end
       {{80, 16, 130, 36}, {0, 0, 50, 20}, {40, 8, 90, 28}},
       {{1, 2, 0}}},
      {"nothing", {}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(reading_order(c.boxes), c.lines) << c.name;
}

// Detection cuts tight and monospaced lines into pieces, at times
// overlapping: read apart, a piece loses context or reads the overlap twice.
TEST(ReadingOrder, JoinsPiecesOfOneLine) {
  struct Case {
    const char* name;
    std::vector<TextBox> boxes;
    std::vector<TextBox> joined;
  };
  const std::vector<Case> cases = {
      {"overlapping pieces", {{90, 10, 300, 30}, {0, 11, 100, 31}}, {{0, 10, 300, 31}}},
      {"a gap under half the height", {{0, 10, 100, 30}, {109, 10, 200, 30}}, {{0, 10, 200, 30}}},
      {"three pieces in a chain", {{0, 0, 50, 20}, {52, 0, 100, 20}, {104, 1, 150, 21}}, {{0, 0, 150, 21}}},
      {"a word gap of a heading stays", {{0, 10, 100, 30}, {111, 10, 200, 30}}, {{0, 10, 100, 30}, {111, 10, 200, 30}}},
      {"next line below", {{0, 0, 100, 20}, {0, 18, 100, 38}}, {{0, 0, 100, 20}, {0, 18, 100, 38}}},
      {"small print beside a heading", {{0, 0, 100, 40}, {102, 10, 150, 30}}, {{0, 0, 100, 40}, {102, 10, 150, 30}}},
  };
  auto key = [](const TextBox& b) { return std::vector<float>{b.x0, b.y0, b.x1, b.y1}; };
  for (const auto& c : cases) {
    std::vector<std::vector<float>> got, want;
    for (const auto& b : join_line_pieces(c.boxes)) got.push_back(key(b));
    for (const auto& b : c.joined) want.push_back(key(b));
    EXPECT_EQ(got, want) << c.name;
  }
}

TEST(ReadingOrder, AssemblesLinesAndNormalisesApostrophes) {
  EXPECT_EQ(assemble_text({{0, 1}, {2}, {3}}, {"Cancel", "Save", "", "Next"}), "Cancel Save\nNext");
  EXPECT_EQ(normalise_apostrophes("O\u02BBzbekiston, g\u2018alaba, ma\u2019no, san\u02BCat, it's"),
            "O'zbekiston, g'alaba, ma'no, san'at, it's");
  EXPECT_EQ(fold_full_width("key\uFF0C _\uFF1A f(x\uFF09 \uFF5E \uFF10 \u00E9"), "key, _: f(x) ~ 0 \u00E9");
}

TEST(LookAlikes, SettledByTheNeighboursClass) {
  struct Case {
    const char* read;
    const char* meant;
  };
  const std::vector<Case> cases = {
      {"0'zbekiston 0strel s0'm B0B", "O'zbekiston Ostrel so'm BOB"},
      {"for (int i = \u03B8; i < n; ++i) \u03B1\u03B8\u03B3", "for (int i = 0; i < n; ++i) \u03B1\u03B8\u03B3"},
      {"2O26 1l0 [main 3f2alc9] a1b2c3d4e5f6a7", "2026 110 [main 3f2a1c9] a1b2c3d4e5f6a7"},
      // Numbers, hex literals, versions and words that only look like hex stay.
      {"0xff 0b1 v0.1 10th 0 O bold1234 decaf 2026-yil", "0xff 0b1 v0.1 10th 0 O bold1234 decaf 2026-yil"},
  };
  for (const auto& c : cases) EXPECT_EQ(settle_look_alikes(c.read), c.meant) << c.read;
}

// Probabilities of a made-up model: class 0 blank, then "a", "b", " ".
std::vector<float> path(const std::string& classes_per_step) {
  std::vector<float> p;
  for (char c : classes_per_step) {
    const size_t cls = c == '-' ? 0 : c == 'a' ? 1 : c == 'b' ? 2 : 3;
    for (size_t k = 0; k < 4; ++k) p.push_back(k == cls ? 5.0f : 0.0f);
  }
  return p;
}

TEST(CtcDecode, MergesRepeatsDropsBlanksAndRestoresSpaces) {
  const std::vector<std::string> symbols = {"a", "b", " "};
  auto decode = [&](const std::string& steps, const std::vector<InkGap>& gaps, float min_space) {
    auto p = path(steps);
    return ctc_decode(p.data(), steps.size(), 4, symbols, gaps, min_space).text;
  };
  EXPECT_EQ(decode("aa-a-bb", {}, 1), "aab");
  EXPECT_EQ(decode("--", {}, 1), "");
  // A gap the model read no space in becomes one when wide enough.
  EXPECT_EQ(decode("a--b", {{1, 3}}, 1), "a b");
  EXPECT_EQ(decode("a--b", {{1.5f, 2.2f}}, 1), "ab");
  // Where the model read spaces, narrower gaps than those are no spaces
  // (narrow glyphs of code)...
  EXPECT_EQ(decode("a- -b-a--b", {{1, 4}, {6.5f, 8.5f}}, 1), "a bab");
  // ...and as wide ones are.
  EXPECT_EQ(decode("a- -b-a--b", {{1, 4}, {6, 9}}, 1), "a ba b");
  auto p = path("a");
  EXPECT_NEAR(ctc_decode(p.data(), 1, 4, symbols, {}, 1).score, std::exp(5.0f) / (std::exp(5.0f) + 3), 1e-4);
}

// The network gives scores class by class across the steps; every step's
// best class and softmax come from them sixteen steps at a time: lines
// shorter than that and no whole number of them, the first of equal scores,
// scores far apart.
TEST(CtcDecode, BestOfEveryStepFromTheNetworksLayout) {
  const size_t classes = 37;
  for (const size_t steps : {1, 5, 16, 21, 40}) {
    std::vector<float> scores(classes * steps);
    uint32_t seed = 7;
    for (float& v : scores) v = float((seed = seed * 1664525u + 1013904223u) >> 8) / float(1 << 24) * 40 - 20;
    scores[5 * steps] = scores[9 * steps] = 30;  // step 0: classes 5 and 9 equal and best
    const std::vector<StepBest> got = best_per_step(scores.data(), classes, steps);
    ASSERT_EQ(got.size(), steps);
    for (size_t t = 0; t < steps; ++t) {
      size_t best = 0;
      for (size_t c = 1; c < classes; ++c) best = scores[c * steps + t] > scores[best * steps + t] ? c : best;
      double sum = 0;
      for (size_t c = 0; c < classes; ++c) sum += std::exp(double(scores[c * steps + t] - scores[best * steps + t]));
      EXPECT_EQ(got[t].cls, t == 0 ? 5u : best) << steps << " steps, step " << t;
      EXPECT_NEAR(got[t].prob, 1 / sum, 1e-5) << steps << " steps, step " << t;
    }
  }
}

// The gaps between letters of monospaced text are wide against the ink
// height; under 0.6 of the line's character pitch (the mean step between
// neighbouring symbols, 6 steps here) a gap is no space.
TEST(CtcDecode, SpacesNeedAGapOfMoreThanHalfTheCharacterPitch) {
  const std::vector<std::string> symbols = {"a", "b", " "};
  struct Case {
    const char* name;
    std::string steps;
    std::vector<InkGap> gaps;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"letter gaps of a monospaced word", "a-----a-----a-----b", {{2, 4.5f}, {8, 11}, {14, 17}}, "aaab"},
      {"a word gap among letter gaps", "a-----a-----a-----------b", {{2, 4.5f}, {8, 11}, {14, 23}}, "aaa b"},
      {"the ink height rule alone when the pitch is unknown", "a-----b", {{2, 4.5f}}, "a b"},
      {"a space the model read stays", "a-----a-- --a-----b", {{2, 4.5f}, {8, 11}, {14, 17}}, "aa ab"},
      // Steps of 2 and 3 columns: the median (2) would take a dot's margin
      // for a space, the mean (2.4) does not.
      {"the margin of a thin glyph, against the mean pitch", "a-a--a-a--a-b", {{10.5f, 11.8f}}, "aaaaab"},
  };
  for (const auto& c : cases) {
    auto p = path(c.steps);
    EXPECT_EQ(ctc_decode(p.data(), c.steps.size(), 4, symbols, c.gaps, 1).text, c.text) << c.name;
  }
}

// The dots of an address leave a thin glyph's margin that the model at
// times reads as a space; a full stop's space is wider, and a capital
// follows it.
TEST(CtcDecode, NoSpaceAtADotInsideAName) {
  const std::vector<std::string> symbols = {".", "a", "A", " "};
  struct Case {
    const char* steps;  // - blank, _ space
    InkGap gap;
    const char* text;
  };
  const std::vector<Case> cases = {
      {"a-.-_-a", {3, 5}, "a.a"},
      {"a-.-_-a", {2, 6}, "a. a"},
      {"a-.-_-A", {3, 5}, "a. A"},
  };
  for (const auto& c : cases) {
    std::vector<float> p;
    for (const char* s = c.steps; *s; ++s) {
      const size_t cls = *s == '-' ? 0 : *s == '.' ? 1 : *s == 'a' ? 2 : *s == 'A' ? 3 : 4;
      for (size_t k = 0; k < 5; ++k) p.push_back(k == cls ? 5.0f : 0.0f);
    }
    EXPECT_EQ(ctc_decode(p.data(), std::string_view(c.steps).size(), 5, symbols, {c.gap}, 2).text, c.text) << c.steps;
  }
}

// Marks the model mixes up in small text, told apart by where their ink lies
// against the band of small letters (rows 10-30 here).
TEST(PunctuationByShape, DecidedByTheInkAgainstTheBaseline) {
  struct Case {
    const char* read;
    InkRun run;
    const char* mark;
  };
  const std::vector<Case> cases = {
      {".", {0, 5, 5, {{26, 32}}}, ","},               // a tail below the baseline
      {",", {0, 5, 5, {{26, 32}}}, ","},
      {",", {0, 5, 5, {{26, 31}}}, "."},               // antialiasing's one row below is no tail
      {".", {0, 5, 5, {{12, 16}, {26, 30}}}, ":"},     // a second dot up in the band
      {":", {0, 5, 5, {{26, 30}}}, "."},
      {":", {0, 5, 5, {{12, 16}, {26, 32}}}, ";"},
      {"-", {0, 20, 20, {{31, 33}}}, "_"},             // on the baseline
      {"_", {0, 20, 20, {{18, 20}}}, "-"},             // halfway up
      {".", {0, 5, 5, {{4, 30}}}, "."},                // a stem (l, i): no mark, left as read
      {".", {0, 14, 14, {{25, 30}}}, "."},             // wider than any dot
      {"a", {0, 5, 5, {{26, 32}}}, "a"},               // no punctuation read
  };
  for (const auto& c : cases) EXPECT_EQ(punctuation_by_shape(c.read, c.run, 10, 30), c.mark) << c.read << " " << c.mark;
}

TEST(InkGaps, FindsBlankRunsBetweenInk) {
  // 10 × 4 light background, dark ink in columns 1-2 and 6, rows 1-2.
  std::vector<uint8_t> grey(40, 240);
  for (size_t y : {1, 2}) {
    for (size_t x : {1, 2, 6}) grey[y * 10 + x] = 20;
  }
  LineGaps g = ink_gaps(grey, 10, 4);
  ASSERT_EQ(g.gaps.size(), 1u);
  EXPECT_EQ(g.gaps[0].start, 3);
  EXPECT_EQ(g.gaps[0].end, 6);
  EXPECT_EQ(g.ink_height, 2);
  // Two runs either side of the gap, each inked in rows 1-2, the band.
  ASSERT_EQ(g.runs.size(), 2u);
  EXPECT_EQ(g.runs[0].start, 1);
  EXPECT_EQ(g.runs[0].width, 2);
  EXPECT_EQ(g.runs[1].start, 6);
  EXPECT_EQ(g.runs[1].width, 1);
  ASSERT_EQ(g.runs[1].blobs.size(), 1u);
  EXPECT_EQ(g.runs[1].blobs[0].top, 1);
  EXPECT_EQ(g.runs[1].blobs[0].bottom, 2);
  EXPECT_EQ(g.band_top, 1);
  EXPECT_EQ(g.baseline, 2);
  EXPECT_TRUE(ink_gaps(std::vector<uint8_t>(40, 240), 10, 4).gaps.empty());
}

TEST(OcrModelPath, InstalledResourcesElseTheBuildTimeFolder) {
  auto root = fresh_dir("ocr-paths");
  write_text(root / "share" / "resources" / kDetectionModelName, "x");
  EXPECT_EQ(ocr_model_path(root / "share", "/src/resources", kDetectionModelName),
            root / "share" / "resources" / kDetectionModelName);
  EXPECT_EQ(ocr_model_path(root / "share", "/src/resources", kRecognitionModelName),
            std::filesystem::path("/src/resources") / kRecognitionModelName);
  EXPECT_EQ(ocr_model_path(std::nullopt, "/src/resources", kDetectionModelName),
            std::filesystem::path("/src/resources") / kDetectionModelName);
  std::filesystem::remove_all(root);
}

class OcrRegionTest : public CoreTest {
 protected:
  std::string png_b64() { return base64_encode(*encode_png({4, 2, std::vector<uint8_t>(32, 255)})); }
};

TEST_F(OcrRegionTest, MissingModelsNameThePathTriedAndLeaveTheClipboard) {
  const auto empty = root / "resources";
  auto r = ocr_region(app, png_b64(), empty);
  ASSERT_FALSE(r);
  const std::string det_prefix = "detection model (" + (empty / kDetectionModelName).string() + "): ";
  EXPECT_TRUE(r.error().starts_with(det_prefix)) << r.error();
  EXPECT_NE(r.error().find("(os error 2)"), std::string::npos) << r.error();

  // With the detection model in place, the recognition model is next.
  std::filesystem::create_directories(empty);
  std::filesystem::copy_file(ocr_fallback_folder() / kDetectionModelName, empty / kDetectionModelName);
  r = ocr_region(app, png_b64(), empty);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("recognition model (" + (empty / kRecognitionModelName).string() + "): "))
      << r.error();
  // Bytes that are no image decode beside the loading, yet the model comes first.
  r = ocr_region(app, base64_encode(std::vector<uint8_t>{'n', 'o', 'p', 'e'}), empty);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("recognition model (")) << r.error();

  // A file that is no model fails to load with the loader's description.
  write_text(empty / kRecognitionModelName, "not a network");
  write_text(empty / "text-recognition.keys", "a\n");
  r = ocr_region(app, png_b64(), empty);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("recognition model (")) << r.error();
  EXPECT_FALSE(fake->state->clipboard.text.has_value());
}

// A call right after another reads with the models it loaded: gone from the
// folder by then, they are not read again.
TEST_F(OcrRegionTest, TheNextCallReusesTheLoadedModels) {
  const auto folder = root / "models";
  std::filesystem::create_directories(folder);
  for (const char* name : {kDetectionModelName, kRecognitionModelName, "text-recognition.keys"}) {
    std::filesystem::copy_file(ocr_fallback_folder() / name, folder / name);
  }
  auto r = ocr_region(app, png_b64(), folder);
  ASSERT_TRUE(r) << r.error();
  std::filesystem::remove_all(folder);
  r = ocr_region(app, png_b64(), folder);
  EXPECT_TRUE(r) << r.error();
}

TEST_F(OcrRegionTest, BadInputFailsAfterTheModelsLoaded) {
  auto r = ocr_region(app, base64_encode(std::vector<uint8_t>{'n', 'o', 'p', 'e'}));
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().starts_with("rasm o'qish: ")) << r.error();
  r = ocr_region(app, "no base64!");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), base64_decode("no base64!").error());
  EXPECT_FALSE(fake->state->clipboard.text.has_value());
}

TEST_F(OcrRegionTest, ImageWithoutTextGivesEmptyTextAndNoCopy) {
  auto r = ocr_region(app, png_b64());
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(*r, "");
  EXPECT_FALSE(fake->state->clipboard.text.has_value());
}

}  // namespace
}  // namespace ostrel::test
