// Cross-check of the MR and MMR codec with libtiff's CCITT Group 3 2-D
// (T4Options 2-D) and Group 4 codecs, both ways: our coding as the raw strip
// of a TIFF decoded by libtiff, and libtiff's raw strips decoded by ours.
#include <gtest/gtest.h>
#include <tiffio.h>

#include <string>
#include <vector>

#include "../codecpages.h"
#include "faxdoc/mrdecode.h"
#include "faxdoc/mrencode.h"
#include "faxdoc/tiff/memorytiff.h"
#include "tiffcoding.h"

namespace qv {
namespace {

using Bytes = std::vector<uint8_t>;

using test::kTiffMmr, test::kTiffMr, test::kTiffMrFill, test::TTiffCoding;

// Our coded page as a TIFF strip, decoded by libtiff.
TFaxPageImage LibtiffDecodes(const Bytes& coded, const TFaxPageImage& like, const TTiffCoding& coding) {
  TMemoryTiff file;
  TIFF* t = OpenMemoryTiff(file, "w");
  test::SetCodingFields(t, like, coding);
  EXPECT_EQ(TIFFWriteRawStrip(t, 0, const_cast<uint8_t*>(coded.data()), tmsize_t(coded.size())),
            tmsize_t(coded.size()));
  TIFFClose(t);
  TFaxPageImage out(like.Width(), like.Height());
  t = OpenMemoryTiff(file, "r");
  for (uint32_t y = 0; y < like.Height(); ++y) EXPECT_GE(TIFFReadScanline(t, out.Row(y), y, 0), 0);
  TIFFClose(t);
  return out;
}

// libtiff's coding of a page: the raw strip it writes.
Bytes LibtiffCodes(const TFaxPageImage& img, const TTiffCoding& coding) {
  TMemoryTiff file;
  TIFF* t = OpenMemoryTiff(file, "w");
  test::SetCodingFields(t, img, coding);
  for (uint32_t y = 0; y < img.Height(); ++y) EXPECT_GE(TIFFWriteScanline(t, const_cast<uint8_t*>(img.Row(y)), y, 0), 0);
  TIFFClose(t);
  t = OpenMemoryTiff(file, "r");
  Bytes raw(size_t(TIFFRawStripSize(t, 0)));
  EXPECT_EQ(TIFFReadRawStrip(t, 0, raw.data(), tmsize_t(raw.size())), tmsize_t(raw.size()));
  TIFFClose(t);
  return raw;
}

bool SamePixels(const TFaxPageImage& a, const TFaxPageImage& b) {
  return a.Width() == b.Width() && a.Height() == b.Height() && std::equal(a.Bits().begin(), a.Bits().end(), b.Bits().begin());
}

TEST(MrCodecLibtiff, LibtiffDecodesOurPages) {
  for (const test::TNamedPage& page : test::CodecCorpus(80)) {
    const uint32_t k = MrK(page.Image.HighRes);
    struct Variant {
      const char* name;
      TMrEncodeOptions options;
      TTiffCoding tiff;
    };
    for (const Variant& v : {Variant{"plain", {k, 0, false}, kTiffMr}, Variant{"fill", {k, 400, true}, kTiffMrFill},
                             Variant{"K 1", {1, 0, false}, kTiffMr}}) {
      Bytes coded;
      ASSERT_EQ(EncodeFaxPage(TFaxCoding::MR, page.Image, v.options, coded), 0);
      EXPECT_TRUE(SamePixels(LibtiffDecodes(coded, page.Image, v.tiff), page.Image))
          << page.Name << " " << v.name << ": libtiff decodes our MR page differently";
    }
  }
}

TEST(MrCodecLibtiff, WeDecodeLibtiffsPages) {
  for (const test::TNamedPage& page : test::CodecCorpus(80)) {
    for (const TTiffCoding& tiff : {kTiffMr, kTiffMrFill}) {
      const Bytes raw = LibtiffCodes(page.Image, tiff);
      // A TIFF strip knows its rows; whether libtiff ends it with RTC does
      // not matter then.
      TMrDecodeOptions options;
      options.ExpectedRows = page.Image.Height();
      TFaxPageImage ours;
      TMrDecodeReport report;
      EXPECT_EQ(DecodeMrPage(raw, page.Image.Width(), ours, options, &report), 0)
          << page.Name << ": " << CodecFaultText(report.Fault);
      EXPECT_TRUE(SamePixels(ours, page.Image)) << page.Name << ": we decode libtiff's MR page differently";
    }
  }
}

TEST(MmrCodecLibtiff, LibtiffDecodesOurPages) {
  for (const test::TNamedPage& page : test::CodecCorpus(80)) {
    const Bytes coded = EncodeMmrPage(page.Image);
    EXPECT_TRUE(SamePixels(LibtiffDecodes(coded, page.Image, kTiffMmr), page.Image))
        << page.Name << ": libtiff decodes our MMR page differently";
  }
}

TEST(MmrCodecLibtiff, WeDecodeLibtiffsPages) {
  for (const test::TNamedPage& page : test::CodecCorpus(80)) {
    const Bytes raw = LibtiffCodes(page.Image, kTiffMmr);
    // libtiff ends its strip with EOFB: no row count needed.
    TFaxPageImage ours;
    TMrDecodeReport report;
    EXPECT_EQ(DecodeMmrPage(raw, page.Image.Width(), ours, {}, &report), 0)
        << page.Name << ": " << CodecFaultText(report.Fault);
    EXPECT_TRUE(report.Ended) << page.Name;
    EXPECT_TRUE(SamePixels(ours, page.Image)) << page.Name << ": we decode libtiff's MMR page differently";
  }
}

// T.4 leaves no choice in how a line is coded: with the same K and
// byte-aligned EOLs, libtiff's strip is our page up to the RTC (a TIFF
// strip has none).
TEST(MrCodecLibtiff, CodesTheSameLinesAsLibtiff) {
  for (const test::TNamedPage& page : test::CodecCorpus(80)) {
    Bytes ours;
    ASSERT_EQ(EncodeFaxPage(TFaxCoding::MR, page.Image, {MrK(page.Image.HighRes), 0, true}, ours), 0);
    const Bytes theirs = LibtiffCodes(page.Image, kTiffMrFill);
    ASSERT_LT(theirs.size(), ours.size()) << page.Name;
    EXPECT_TRUE(std::equal(theirs.begin(), theirs.end(), ours.begin())) << page.Name;
    // Six EOLs with tag bits and the last byte's fill.
    EXPECT_LE(ours.size() - theirs.size(), 11u) << page.Name;
  }
}

// T.6 leaves no choice in how a page is coded: libtiff's strip and ours
// are the same bytes.
TEST(MmrCodecLibtiff, CodesTheSameBytesAsLibtiff) {
  for (const test::TNamedPage& page : test::CodecCorpus(80))
    EXPECT_EQ(EncodeMmrPage(page.Image), LibtiffCodes(page.Image, kTiffMmr)) << page.Name;
}

}  // namespace
}  // namespace qv
