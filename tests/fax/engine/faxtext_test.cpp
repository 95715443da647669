// The engine's text: text covers read by the converter's line rules, the
// fax font for the header line and covers, and with enhanced text on the
// chosen fonts through the installed renderer (a fake one here).
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "fax/engine/faxtext.h"
#include "faxdoc/faxerrors.h"

namespace qv {
namespace {

namespace fs = std::filesystem;

TEST(FaxText, CoverLinesFollowTheConvertersRules) {
  const fs::path file = fs::temp_directory_path() / ("qv_cover_" + std::to_string(::getpid()) + ".txt");
  // CR, LF and CR LF end lines; a tab goes to the next multiple of 4; the
  // text after a form feed is the next line, not dropped.
  std::ofstream(file, std::ios::binary) << "Hello\r\tworld\nab\tc\fdef\r\nlast";
  TTextCoverReader cover;
  ASSERT_EQ(cover.Open(file.string()), 0);
  std::vector<std::string> lines;
  for (std::string line; cover.NextLine(line);) lines.push_back(line);
  EXPECT_EQ(lines, (std::vector<std::string>{"Hello", "    world", "ab  c", "def", "last"}));
  cover.Close();
  fs::remove(file);
  EXPECT_LT(cover.Open(file.string()), 0);
}

// Draws a text line as one black pixel column per character, Rows() tall.
class TFakeRenderer : public TTextLineRenderer {
 public:
  explicit TFakeRenderer(int size) : size_(size) {}
  int Prepare(uint32_t width, bool highRes) override {
    if (size_ > 100) return -ecEnhFontTooBig;
    width_ = width;
    rows_ = uint32_t(size_) * (highRes ? 2 : 1);
    return 0;
  }
  uint32_t Rows() const override { return rows_; }
  size_t RowBytes() const override { return (width_ + 7) / 8; }
  void Render(const std::string& text, std::vector<uint8_t>& rows) override {
    rows.assign(RowBytes() * rows_, 0);
    for (uint32_t r = 0; r < rows_; ++r)
      for (size_t i = 0; i < text.size(); ++i) rows[r * RowBytes() + i] = 0x80;  // pixel 8 * i
  }

 private:
  int size_;
  uint32_t width_ = 0, rows_ = 0;
};

TEST(FaxText, EnhancedFontsDrawTheHeaderAndCovers) {
  std::vector<std::string> asked;
  SetTextRendererFactory([&asked](const TFaxFontInfo& f) {
    asked.push_back(f.Name);
    return std::make_unique<TFakeRenderer>(f.Size);
  });
  struct Case {
    bool enabled, small, fine;
    uint32_t rows;
    const char* font;
  };
  const Case cases[] = {
      {false, true, false, 8, nullptr},   // fax font, small size
      {false, false, true, 32, nullptr},  // fax font, standard size, fine
      {true, true, false, 10, "Head"},    // enhanced header font
      {true, false, false, 14, "Body"},   // enhanced cover font
      {true, false, true, 28, "Body"},    // doubled in fine resolution
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.enabled) + std::to_string(c.small) + std::to_string(c.fine));
    asked.clear();
    SetEnhancedText({c.enabled, ParseFaxFontInfo("Head,10"), ParseFaxFontInfo("Body, 14, bold")});
    TFaxFontCells font;
    ASSERT_EQ(LoadFaxFont(c.small, c.fine, font), 0);
    EXPECT_EQ(font.Rows(), c.rows);
    EXPECT_EQ(asked, c.font ? std::vector<std::string>{c.font} : std::vector<std::string>{});
    const auto rows = RenderTextRows(font, "AB", 1728, 50);
    ASSERT_EQ(rows.size(), c.rows);
    for (const auto& row : rows) ASSERT_EQ(row.size(), 216u);
    if (c.enabled) {
      // Pixels 0 and 8 of the drawing; in standard resolution every pixel
      // is drawn twice across.
      const std::vector<uint8_t>& r = rows[0];
      EXPECT_EQ(r[0], c.fine ? 0x80 : 0xC0);
      EXPECT_EQ(r[c.fine ? 1 : 2], c.fine ? 0x80 : 0xC0);
    }
  }
  // A font too large for a line is the loading's error.
  SetEnhancedText({true, ParseFaxFontInfo("Head,500"), {}});
  TFaxFontCells font;
  EXPECT_EQ(LoadFaxFont(true, false, font), -ecEnhFontTooBig);
  SetEnhancedText({});
  SetTextRendererFactory(nullptr);
}

TEST(FaxText, FontDescriptions) {
  const struct {
    const char* text;
    TFaxFontInfo info;
  } cases[] = {
      {"", {"Courier New", 12, false, false}},
      {"Arial", {"Arial", 12, false, false}},
      {"Liberation Sans, 9, bold, italic", {"Liberation Sans", 9, true, true}},
      {"Times,0", {"Times", 12, false, false}},
      {"Times,99999999999", {"Times", 12, false, false}},
  };
  for (const auto& c : cases) {
    const TFaxFontInfo f = ParseFaxFontInfo(c.text);
    EXPECT_EQ(f.Name, c.info.Name) << c.text;
    EXPECT_EQ(f.Size, c.info.Size) << c.text;
    EXPECT_EQ(f.Bold, c.info.Bold) << c.text;
    EXPECT_EQ(f.Italic, c.info.Italic) << c.text;
  }
}

}  // namespace
}  // namespace qv
