// Error correction frames for Class 1: PPS, PPR, CTC and EOR as they go out
// and are read back, the check octets a modem leaves on a frame, the
// sender's partial pages and the receiver's frame map.
#include "fax/engine/ecmframes.h"

#include <gtest/gtest.h>

#include "framebytes.h"

namespace {

using namespace qv;
using qvtest::Bytes;

TEST(EcmFrames, CommandsAndResponses) {
  // PPS-MPS of page 3, block 1, 256 frames: FCF2, page, block, frames less one.
  const THdlcFrame pps = BuildPps(kFcfMPS, 3, 1, 256);
  EXPECT_TRUE(pps.Final);
  EXPECT_EQ(pps.Fcf, 0xBF);
  EXPECT_EQ(pps.Info, Bytes({0x4F, 0x03, 0x01, 0xFF}));
  TPps back;
  ASSERT_TRUE(ParsePps(pps, back));
  EXPECT_EQ(back.PostPage, kFcfMPSMasked);
  EXPECT_EQ(back.Page, 3);
  EXPECT_EQ(back.Block, 1);
  EXPECT_EQ(back.Frames, 256);
  // Counters go modulo 256; a PPS too short to read is refused.
  EXPECT_EQ(BuildPps(kFcfNull, 257, 300, 1).Info, Bytes({0x00, 0x01, 0x2C, 0x00}));
  THdlcFrame shortPps = pps;
  shortPps.Info.resize(3);
  EXPECT_FALSE(ParsePps(shortPps, back));

  EXPECT_EQ(PostPageOfEor(BuildEor(kFcfEOP)), 0x2E);

  // PPR: bit n of the map is frame n; octets a short frame lacks ask for
  // their frames.
  TEcmFrameMap missing{};
  MapSet(missing, 0);
  MapSet(missing, 9);
  MapSet(missing, 255);
  const THdlcFrame ppr = BuildPpr(missing);
  EXPECT_EQ(ppr.Fcf, 0xBC);
  ASSERT_EQ(ppr.Info.size(), 32u);
  EXPECT_EQ(ppr.Info[0], 0x01);
  EXPECT_EQ(ppr.Info[1], 0x02);
  EXPECT_EQ(uint8_t(ppr.Info[31]), 0x80);
  EXPECT_EQ(MapOfPpr(ppr), missing);
  THdlcFrame shortPpr = ppr;
  shortPpr.Info.resize(2);
  const TEcmFrameMap asked = MapOfPpr(shortPpr);
  EXPECT_TRUE(MapHas(asked, 0));
  EXPECT_FALSE(MapHas(asked, 1));
  EXPECT_TRUE(MapHas(asked, 16));
  EXPECT_TRUE(MapHas(asked, 200));

  // CTC names a rate with DCS bits, and the receiver reads it back.
  for (int speed : {6, 5, 4, 3, 2, 1}) {
    const TDcsParams p = RateOfCtc(BuildCtc(speed));
    EXPECT_EQ(p.Speed, speed);
  }
  EXPECT_EQ(BuildCtc(4).Info, Bytes({0x00, 0x04}));
}

TEST(EcmFrames, CheckOctetsAndModemLists) {
  // A CSI as a T.31 modem delivers it: the two check octets follow.
  THdlcFrame csi;
  csi.Fcf = 0x40;
  csi.Control = 0x03;
  csi.Info = "ETOMERVQ" + std::string(12, ' ');
  EXPECT_EQ(HdlcFcs(Bytes({0xFF, 0x03, 0x40}) + csi.Info), 0xE914);
  THdlcFrame delivered = csi;
  delivered.Info += Bytes({0x14, 0xE9});
  EXPECT_EQ(WithoutFcs(delivered, 0x03), csi.Info);
  // A modem that leaves the check octets off: the frame stays whole.
  EXPECT_EQ(WithoutFcs(csi, 0x03), csi.Info);
  // So does one whose last octets are no check sequence of it.
  delivered.Info.back() = char(0xE8);
  EXPECT_EQ(WithoutFcs(delivered, 0x03), delivered.Info);

  EXPECT_FALSE(ListsFastHdlc("3"));
  EXPECT_FALSE(ListsFastHdlc(""));
  EXPECT_FALSE(ListsFastHdlc("3,1450"));
  EXPECT_TRUE(ListsFastHdlc("3,24,48,72,73,74,96,97,98,121,122,145,146"));
  EXPECT_TRUE(ListsFastHdlc("(3,96)"));
}

TEST(EcmFrames, SendersPartialPages) {
  struct Case {
    size_t bytes, frameSize;
    int blocks, lastFrames;
    size_t lastFrameSize;
  };
  for (const Case& c : {Case{0, 256, 1, 1, 0}, Case{1, 256, 1, 1, 1}, Case{256 * 256, 256, 1, 256, 256},
                        Case{256 * 256 + 1, 256, 2, 1, 1}, Case{1000, 64, 1, 16, 40},
                        Case{64 * 256 * 2 + 100, 64, 3, 2, 36}}) {
    SCOPED_TRACE(c.bytes);
    std::vector<uint8_t> data(c.bytes);
    for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 13);
    const TEcmSendPage page(data, c.frameSize);
    ASSERT_EQ(page.Blocks(), c.blocks);
    const int last = c.blocks - 1;
    EXPECT_EQ(page.FramesIn(last), c.lastFrames);
    EXPECT_EQ(page.Frame(last, c.lastFrames - 1).size(), c.lastFrameSize);
    // The frames in order are the page.
    std::vector<uint8_t> joined;
    for (int b = 0; b < page.Blocks(); ++b)
      for (int f = 0; f < page.FramesIn(b); ++f) {
        const auto d = page.Frame(b, f);
        joined.insert(joined.end(), d.begin(), d.end());
      }
    EXPECT_EQ(joined, data);
  }
  const THdlcFrame fcd = BuildFcd(7, std::vector<uint8_t>{0x10, 0x20});
  EXPECT_FALSE(fcd.Final);
  EXPECT_EQ(fcd.Fcf, 0x06);
  EXPECT_EQ(fcd.Info, Bytes({7, 0x10, 0x20}));
  EXPECT_EQ(BuildRcp().Fcf, 0x86);
  EXPECT_FALSE(BuildRcp().Final);
}

TEST(EcmFrames, ReceiversFrameMap) {
  TEcmReceiveBlock block;
  // Before a PPS tells the count, every frame not held is missing.
  block.Put(2, "cc");
  block.Put(0, "aa");
  EXPECT_FALSE(block.Complete());
  EXPECT_TRUE(MapHas(block.Missing(), 1));
  EXPECT_TRUE(MapHas(block.Missing(), 255));
  block.SetFrames(4);
  const TEcmFrameMap missing = block.Missing();
  EXPECT_FALSE(MapHas(missing, 0));
  EXPECT_TRUE(MapHas(missing, 1));
  EXPECT_FALSE(MapHas(missing, 2));
  EXPECT_TRUE(MapHas(missing, 3));
  EXPECT_FALSE(MapHas(missing, 4));
  // A later PPS with a smaller count does not shrink the partial page.
  block.SetFrames(2);
  EXPECT_EQ(block.Frames(), 4);
  block.Put(3, "dd");
  block.Put(1, "bX");
  block.Put(1, "bb");  // repeated: the later copy stands
  block.Put(300, "zz");  // no such frame
  EXPECT_TRUE(block.Complete());
  EXPECT_EQ(block.Received(), 4);
  const std::vector<uint8_t> data = block.Data();
  EXPECT_EQ(std::string(data.begin(), data.end()), "aabbccdd");
  block.Clear();
  EXPECT_EQ(block.Received(), 0);
  EXPECT_FALSE(block.Complete());
}

}  // namespace
