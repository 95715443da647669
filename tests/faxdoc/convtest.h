// Helpers of the converter tests: a scratch folder, small image files
// written by hand (TIFF, PCX, DCX, BMP), and decoding converted APF files
// back into page images with a check that every coded line covers the page.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "faxdoc/apffile.h"
#include "faxdoc/imagereaders.h"
#include "faxdoc/mhencode.h"
#include "faxdoc/pagedecode.h"
#include "faxdoc/pageimage.h"

namespace qv::test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

class ScratchDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qv_cvt_" + std::to_string(::getpid()) + "_" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  fs::path dir_;
};

inline void WriteFile(const std::string& path, const Bytes& data) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
}
inline void WriteFile(const std::string& path, const std::string& text) {
  WriteFile(path, Bytes(text.begin(), text.end()));
}
inline Bytes ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void Put16(Bytes& b, uint32_t v, bool be = false) {
  if (be) {
    b.push_back(uint8_t(v >> 8));
    b.push_back(uint8_t(v));
  } else {
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
  }
}
inline void Put32(Bytes& b, uint32_t v, bool be = false) {
  if (be) {
    Put16(b, v >> 16, true);
    Put16(b, v & 0xFFFF, true);
  } else {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
  }
}

// Decodes every page of a converted file and checks that each line record
// before the end-of-page record decodes to exactly one line of the page's
// width (so every coded line covers exactly W pixels).
inline std::vector<TFaxPageImage> DecodePages(const std::string& file) {
  std::vector<TFaxPageImage> pages;
  TApfReader reader;
  EXPECT_EQ(reader.Open(file), 0) << file;
  const uint32_t count = reader.Header().PageCount;
  for (uint32_t n = 1; n <= count; ++n) {
    TFaxPageHeader page;
    EXPECT_EQ(reader.FindPage(n, page), 0);
    EXPECT_TRUE(page.PageFlags & pfLineLengths);
    std::vector<Bytes> records;
    EXPECT_EQ(reader.ReadPageData([&](std::span<const uint8_t> r) {
                records.emplace_back(r.begin(), r.end());
                return true;
              }),
              0);
    EXPECT_FALSE(records.empty());
    if (records.empty()) continue;
    const auto eop = EncodeEndOfPage();
    EXPECT_EQ(records.back(), Bytes(eop.begin(), eop.end())) << "page " << n << " lacks its end-of-page record";
    TFaxPageImage img;
    TPageDecodeResult result;
    EXPECT_EQ(DecodeApfPageImage(file, n, img, {}, &result), 0);
    EXPECT_EQ(result.Lines, records.size() - 1) << "page " << n << ": a coded line does not cover the page";
    EXPECT_EQ(result.InvalidCodes, 0u);
    pages.push_back(std::move(img));
  }
  return pages;
}

// Hand-made image files -------------------------------------------------

// A bilevel TIFF of `rows` (1 = black rows of (width + 7) / 8 bytes):
// PackBits or none, WhiteIsZero (0) or BlackIsZero (1, data inverted), in
// strips of rowsPerStrip rows with SHORT or LONG offsets.
struct TTiffLayout {
  bool BigEndian = false;
  bool PackBits = false;
  uint32_t Photometric = 0;
  uint32_t RowsPerStrip = 0;  // 0: one strip
  bool ShortOffsets = false;
};

inline Bytes PackBitsRow(const Bytes& row) {
  // Alternating literal and repeat runs, as a TIFF writer might.
  Bytes out;
  size_t i = 0;
  while (i < row.size()) {
    size_t j = i + 1;
    while (j < row.size() && row[j] == row[i] && j - i < 128) ++j;
    if (j - i >= 2) {
      out.push_back(uint8_t(int8_t(1 - int(j - i))));
      out.push_back(row[i]);
      i = j;
    } else {
      out.push_back(0);
      out.push_back(row[i]);
      ++i;
    }
  }
  return out;
}

inline Bytes MakeTiff(const TTiffLayout& s, uint32_t width, const std::vector<Bytes>& rows) {
  const bool be = s.BigEndian;
  const uint32_t rps = s.RowsPerStrip ? s.RowsPerStrip : uint32_t(rows.size());
  Bytes data;
  std::vector<uint32_t> offsets, counts;
  for (size_t r = 0; r < rows.size(); ++r) {
    if (r % rps == 0) {
      offsets.push_back(uint32_t(8 + data.size()));
      counts.push_back(0);
    }
    Bytes row = rows[r];
    if (s.Photometric) for (uint8_t& b : row) b = uint8_t(~b);
    if (s.PackBits) row = PackBitsRow(row);
    data.insert(data.end(), row.begin(), row.end());
    counts.back() += uint32_t(row.size());
  }
  Bytes f = {uint8_t(be ? 'M' : 'I'), uint8_t(be ? 'M' : 'I')};
  Put16(f, 42, be);
  const uint32_t tablesAt = uint32_t(8 + data.size());
  const uint16_t offType = s.ShortOffsets ? 3 : 4;
  const size_t offSize = s.ShortOffsets ? 2 : 4;
  Bytes tables;
  for (uint32_t o : offsets) offSize == 2 ? Put16(tables, o, be) : Put32(tables, o, be);
  const uint32_t countsAt = tablesAt + uint32_t(tables.size());
  for (uint32_t c : counts) Put32(tables, c, be);
  const uint32_t ifd = tablesAt + uint32_t(tables.size());
  Put32(f, ifd, be);
  f.insert(f.end(), data.begin(), data.end());
  f.insert(f.end(), tables.begin(), tables.end());
  struct E { uint16_t tag, type; uint32_t count, value; };
  std::vector<E> e = {{256, 4, 1, width}, {257, 3, 1, uint32_t(rows.size())}, {258, 3, 1, 1},
                      {259, 3, 1, s.PackBits ? 32773u : 1u}, {262, 3, 1, s.Photometric},
                      {273, offType, uint32_t(offsets.size()), offsets.size() == 1 ? offsets[0] : tablesAt},
                      {278, 4, 1, rps},
                      {279, 4, uint32_t(counts.size()), counts.size() == 1 ? counts[0] : countsAt}};
  Put16(f, uint16_t(e.size()), be);
  for (const E& x : e) {
    Put16(f, x.tag, be);
    Put16(f, x.type, be);
    Put32(f, x.count, be);
    if (x.tag == 273 && x.type == 3 && x.count == 2) {
      // Two SHORT offsets fit in the value field itself.
      Put16(f, offsets[0], be);
      Put16(f, offsets[1], be);
    } else if (x.type == 3 && x.count == 1) {
      Put16(f, x.value, be);
      Put16(f, 0, be);
    } else {
      Put32(f, x.value, be);
    }
  }
  Put32(f, 0, be);
  return f;
}

// A 1-bit PCX image (rows 1 = black; PCX stores 1 = white, run-length coded).
inline Bytes MakePcx(uint32_t width, const std::vector<Bytes>& rows, uint32_t bytesPerLine = 0) {
  if (!bytesPerLine) bytesPerLine = ((width + 15) / 16) * 2;
  Bytes f(128, 0);
  f[0] = 10, f[1] = 5, f[2] = 1, f[3] = 1;
  f[8] = uint8_t((width - 1) & 0xFF), f[9] = uint8_t((width - 1) >> 8);
  f[10] = uint8_t((rows.size() - 1) & 0xFF), f[11] = uint8_t((rows.size() - 1) >> 8);
  f[65] = 1;
  f[66] = uint8_t(bytesPerLine & 0xFF), f[67] = uint8_t(bytesPerLine >> 8);
  for (const Bytes& r : rows) {
    Bytes line(bytesPerLine, 0xFF);
    for (size_t i = 0; i < r.size() && i < line.size(); ++i) line[i] = uint8_t(~r[i]);
    for (size_t i = 0; i < line.size();) {
      size_t j = i + 1;
      while (j < line.size() && line[j] == line[i] && j - i < 63) ++j;
      if (j - i > 1 || line[i] >= 0xC0) f.push_back(uint8_t(0xC0 | (j - i)));
      f.push_back(line[i]);
      i = j;
    }
  }
  return f;
}

inline Bytes MakeDcx(const std::vector<Bytes>& pages) {
  Bytes f;
  Put32(f, 987654321);
  uint32_t at = uint32_t(4 + 4 * (pages.size() + 1));
  for (const Bytes& p : pages) {
    Put32(f, at);
    at += uint32_t(p.size());
  }
  Put32(f, 0);
  for (const Bytes& p : pages) f.insert(f.end(), p.begin(), p.end());
  return f;
}

// A run-length coded BMP file (compression 1 with bpp 8, 2 with bpp 4)
// around `data`, with a palette of grey levels (entry i = 17 * i for bpp 4,
// i for bpp 8).
inline Bytes MakeRleBmp(int bpp, uint32_t width, uint32_t height, const Bytes& data) {
  const uint32_t colours = 1u << bpp;
  Bytes f = {'B', 'M'};
  Put32(f, 54 + 4 * colours + uint32_t(data.size()));
  Put32(f, 0);
  Put32(f, 54 + 4 * colours);
  Put32(f, 40);
  Put32(f, width);
  Put32(f, height);
  Put16(f, 1);
  Put16(f, uint16_t(bpp));
  Put32(f, bpp == 8 ? 1 : 2);
  Put32(f, uint32_t(data.size()));
  for (int i = 0; i < 4; ++i) Put32(f, 0);
  for (uint32_t i = 0; i < colours; ++i) {
    const uint8_t g = uint8_t(bpp == 4 ? 17 * i : i);
    f.insert(f.end(), {g, g, g, 0});
  }
  f.insert(f.end(), data.begin(), data.end());
  return f;
}

// Codes rows of palette indices (top row first) as BMP run-length data:
// runs of three or more as encoded runs, the rest as literal groups (or
// single-pixel runs when fewer than three), each row ended, then the
// end-of-bitmap mark.
inline Bytes RleCode(int bpp, const std::vector<std::vector<uint8_t>>& rows) {
  Bytes d;
  for (size_t i = rows.size(); i-- > 0;) {
    const std::vector<uint8_t>& r = rows[i];
    size_t x = 0;
    auto runAt = [&r](size_t at) {
      size_t n = 1;
      while (at + n < r.size() && r[at + n] == r[at] && n < 255) ++n;
      return n;
    };
    while (x < r.size()) {
      const size_t run = runAt(x);
      if (run >= 3) {
        d.push_back(uint8_t(run));
        d.push_back(bpp == 8 ? r[x] : uint8_t(r[x] << 4 | r[x]));
        x += run;
        continue;
      }
      size_t end = x;
      while (end < r.size() && end - x < 254 && runAt(end) < 3) ++end;
      if (end - x < 3) {
        for (; x < end; ++x) d.insert(d.end(), {1, uint8_t(bpp == 8 ? r[x] : r[x] << 4)});
        continue;
      }
      d.insert(d.end(), {0, uint8_t(end - x)});
      const size_t start = d.size();
      for (size_t k = x; k < end; ++k) {
        if (bpp == 8) d.push_back(r[k]);
        else if ((k - x) % 2 == 0) d.push_back(uint8_t(r[k] << 4));
        else d.back() |= r[k];
      }
      if ((d.size() - start) % 2) d.push_back(0);
      x = end;
    }
    d.insert(d.end(), {0, 0});
  }
  d.insert(d.end(), {0, 1});
  return d;
}

// A BMP file of 1 or 24 bits per pixel from a function giving each pixel's
// colour; `inverted` swaps a 1-bit file's palette (index 0 white).
template <typename Fn>
Bytes MakeBmp(int bpp, uint32_t width, uint32_t height, Fn rgb, bool inverted = false, bool topDown = false) {
  const uint32_t stride = (width * uint32_t(bpp) + 31) / 32 * 4;
  const uint32_t palette = bpp == 1 ? 8 : 0;
  Bytes f = {'B', 'M'};
  Put32(f, 54 + palette + stride * height);
  Put32(f, 0);
  Put32(f, 54 + palette);
  Put32(f, 40);
  Put32(f, width);
  Put32(f, topDown ? uint32_t(-int32_t(height)) : height);
  Put16(f, 1);
  Put16(f, uint16_t(bpp));
  for (int i = 0; i < 6; ++i) Put32(f, 0);
  if (bpp == 1) {
    const Bytes black = {0, 0, 0, 0}, white = {255, 255, 255, 0};
    const Bytes& first = inverted ? white : black;
    const Bytes& second = inverted ? black : white;
    f.insert(f.end(), first.begin(), first.end());
    f.insert(f.end(), second.begin(), second.end());
  }
  for (uint32_t i = 0; i < height; ++i) {
    const uint32_t y = topDown ? i : height - 1 - i;
    Bytes row(stride, 0);
    for (uint32_t x = 0; x < width; ++x) {
      const auto c = rgb(x, y);
      if (bpp == 1) {
        const bool dark = c[0] + c[1] + c[2] < 384;
        if (dark == inverted) row[x / 8] |= uint8_t(0x80 >> (x % 8));
      } else {
        row[3 * x] = c[2], row[3 * x + 1] = c[1], row[3 * x + 2] = c[0];
      }
    }
    f.insert(f.end(), row.begin(), row.end());
  }
  return f;
}

}  // namespace qv::test
