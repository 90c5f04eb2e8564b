// The layer record's operations and the layer descriptor built from it.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "container/psp_format.h"
#include "layers/layer_desc.h"
#include "layers/layer_record.h"
#include "platform/winstub/winstub.h"
#include "tests/support/leak_checked_test.h"
#include "tests/support/pipeline_helpers.h"

namespace k32psp {
namespace {

using test::SetPlane;

// These tests drive a layer record through its steps and check the fields left behind.
// PrepareBitmap turns rectangles, bitmap type and packed length into bounds, stride and, where no
// data came, zero planes; SetPlaneKind classifies the plane and counts masks; BuildLayerDesc hands
// the result to a descriptor. Planes go back through FreePlanes and descriptors through
// ReleaseLayerDesc, with the fixture checking for leaks. Allocation failures are injected through
// the platform stub's controls, which count allocation calls.
class PipelineRecord : public ::k32psp::test::LeakCheckedTest {};

constexpr Rect kImageRect = {5, 6, 70, 80};
constexpr Rect kMaskRect = {1, 2, 30, 40};
constexpr Rect kBefore = {9, 9, 9, 9};

// The bounds start as kBefore, which differs from both source rectangles, so a test can tell
// whether PrepareBitmap took the image rectangle, took the mask rectangle or left the bounds
// alone.
LayerRecord ChannelRecord(uint32_t packedLength, uint16_t bitmapType) {
  LayerRecord r{};
  r.imageRect = kImageRect;
  r.maskRect = kMaskRect;
  r.left = kBefore.left;
  r.top = kBefore.top;
  r.width = kBefore.width;
  r.height = kBefore.height;
  r.packedLength = packedLength;
  r.bitmapType = bitmapType;
  r.bitDepth = 8;
  r.planeCount = kSinglePlane;
  r.channelType = kChannelComposite;
  return r;
}

TEST_F(PipelineRecord, PrepareBitmapChoosesTheRectangleByBitmapType) {
  struct Case {
    uint32_t packedLength;
    uint16_t bitmapType;
    Rect expected;
  } cases[] = {
      {100, kBitmapImage, kImageRect},
      {100, kBitmapTransparencyMask, kImageRect},
      {100, kBitmapUserMask, kMaskRect},
      {100, kBitmapSelection, kImageRect},
      {100, kBitmapCompositeTransparencyMask, kImageRect},
      {100, 12, kBefore},               // unknown type keeps the bitmap before it
      {0, kBitmapUserMask, {0, 0, 1, 1}},  // no data: 1 x 1 at the origin
      {0, 12, {0, 0, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "packed " << c.packedLength << " type " << c.bitmapType);
    LayerRecord r = ChannelRecord(c.packedLength, c.bitmapType);
    PrepareBitmap(&r);
    EXPECT_EQ(r.left, c.expected.left);
    EXPECT_EQ(r.top, c.expected.top);
    EXPECT_EQ(r.width, c.expected.width);
    EXPECT_EQ(r.height, c.expected.height);
    // The rows with packed length 0 own a placeholder plane by now, so the planes are freed on
    // every pass.
    FreePlanes(&r);
  }
}

TEST_F(PipelineRecord, StrideRoundsPackedRowsOnlyAndRefusesWhatDoesNotFit) {
  // Worked rows: 33 pixels of 1 bit need 5 bytes, rounded up to a multiple of 4, giving 8; 9
  // pixels of 4 bits also need 5 and give 8. Rows of 8 bits keep their exact size, 10 pixels
  // giving 10. Depth 24 with 3 planes gives 3 bytes a pixel, not 9, because 24 already covers all
  // three planes. A stride of 0 stands for a refused width as well as for an empty row.
  struct Case {
    uint16_t depth, planes;
    int32_t width;
    uint32_t stride;
  } cases[] = {
      {1, 1, 33, 8},  {4, 1, 9, 8},   {8, 1, 10, 10}, {8, 3, 10, 30}, {24, 3, 10, 30},
      {1, 1, 32, 4},  {1, 1, 0, 0},   {4, 1, 1, 4},
      {24, 3, -1, 0},                    // negative width
      {24, 3, 0x7FFFFFFF, 0},            // 3 x width passes 32 bits
      {1, 1, 0x7FFFFFFF, 0x10000000},    // still fits
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << " bits, " << c.planes << " planes, width "
                                    << c.width);
    EXPECT_EQ(BitmapStride(c.depth, c.planes, c.width), c.stride);
    // A nonzero packed length matters here: with 0 the bounds would become 1 x 1 and the width
    // under test would never reach the stride.
    LayerRecord r = ChannelRecord(100, kBitmapImage);
    r.imageRect.width = c.width;
    r.bitDepth = c.depth;
    r.planeCount = c.planes;
    PrepareBitmap(&r);
    EXPECT_EQ(r.stride, c.stride);
  }
}

TEST_F(PipelineRecord, ChannelWithoutDataGetsZeroPlaceholderPlanes) {
  // The placeholder holds one pixel, so its length is the stride of a 1-pixel row: 4 bytes at 1 or
  // 4 bits because of the rounding, 1 byte at 8 bits. With three planes each colour slot gets its
  // own single byte and the index slot stays empty.
  struct Case {
    uint16_t depth, planes;
    uint32_t indexLength, colourLength;
  } cases[] = {
      {1, 1, 4, 0}, {4, 1, 4, 0}, {8, 1, 1, 0}, {24, 3, 0, 1},
      {8, 2, 0, 0},  // no other plane count gets a placeholder
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << " bits, " << c.planes << " planes");
    LayerRecord r = ChannelRecord(0, kBitmapImage);
    r.bitDepth = c.depth;
    r.planeCount = c.planes;
    PrepareBitmap(&r);
    EXPECT_EQ(r.planes[kSlotIndex].length(), c.indexLength);
    EXPECT_EQ(r.planes[kSlotIndex].data() != nullptr, c.indexLength != 0);
    for (uint32_t slot : {kSlotRed, kSlotGreen, kSlotBlue})
      EXPECT_EQ(r.planes[slot].length(), c.colourLength);
    if (c.indexLength) {
      const uint8_t* index = r.planes[kSlotIndex].data();
      EXPECT_EQ(std::vector<uint8_t>(index, index + c.indexLength),
                std::vector<uint8_t>(c.indexLength, 0));
    }
    if (c.colourLength) {
      for (uint32_t slot : {kSlotRed, kSlotGreen, kSlotBlue}) EXPECT_EQ(r.planes[slot].data()[0], 0);
    }
    FreePlanes(&r);
    // FreePlanes must also clear the pointers, so the record doesn't keep addresses of freed
    // memory.
    EXPECT_EQ(r.planes[kSlotIndex].data(), nullptr);
    EXPECT_EQ(r.planes[kSlotRed].data(), nullptr);
  }
}

TEST_F(PipelineRecord, BlueWithoutDataReplacesAndFreesRedAndGreen) {
  LayerRecord r = ChannelRecord(0, kBitmapImage);
  r.bitDepth = 24;
  r.planeCount = kColourPlanes;
  r.channelType = kChannelBlue;
  // Length 5000 and the nonzero fills 7 and 8 make the old planes distinguishable from a 1-byte
  // zero placeholder.
  SetPlane(&r, kChannelRed, std::vector<uint8_t>(5000, 7));
  SetPlane(&r, kChannelGreen, std::vector<uint8_t>(5000, 8));
  PrepareBitmap(&r);
  EXPECT_EQ(r.width, 1);
  EXPECT_EQ(r.planes[kSlotRed].length(), 1u);
  EXPECT_EQ(r.planes[kSlotRed].data()[0], 0);
  EXPECT_EQ(r.planes[kSlotGreen].data()[0], 0);
  FreePlanes(&r);  // the fixture checks that the 5000-byte planes were freed
}

// Each of the three colour placeholders failing in turn, in whatever order
// they are allocated: exactly that slot stays empty, and each slot is the
// empty one once.
TEST_F(PipelineRecord, PlaceholderThatCannotBeAllocatedLeavesAnEmptySlot) {
  std::map<uint32_t, int> emptySlots;
  // Each pass fails the n-th allocation on a fresh record. The loop ends on the first pass where n
  // exceeds the number of allocations made; with one allocation per colour slot, passes 1 to 3
  // fail and pass 4 succeeds.
  for (uint32_t n = 1;; ++n) {
    LayerRecord r = ChannelRecord(0, kBitmapImage);
    r.bitDepth = 24;
    r.planeCount = kColourPlanes;
    // The call count has to restart for each pass, since it is compared with n below.
    WinStubResetControls();
    WinStubFailAllocationAt(n);
    PrepareBitmap(&r);
    // A count that reached n means the n-th request was made and therefore refused.
    const bool failed = WinStubAllocationCalls() >= n;
    WinStubFailAllocationAt(0);
    uint32_t empty = 0;
    for (uint32_t slot : {kSlotRed, kSlotGreen, kSlotBlue}) {
      if (r.planes[slot]) continue;
      EXPECT_EQ(r.planes[slot].length(), 0u);
      ++empty;
      ++emptySlots[slot];
    }
    FreePlanes(&r);
    EXPECT_EQ(empty, failed ? 1u : 0u) << "allocation " << n;
    if (!failed) break;
  }
  // Comparing the whole map catches a slot that was never the empty one as well as one that was
  // empty twice.
  const std::map<uint32_t, int> once = {{kSlotRed, 1}, {kSlotGreen, 1}, {kSlotBlue, 1}};
  EXPECT_EQ(emptySlots, once);
}

TEST_F(PipelineRecord, PlaneKindAndMaskCount) {
  // A sentinel set beforehand, so that a combination SetPlaneKind doesn't recognise shows up as an
  // unchanged kind.
  constexpr uint32_t kPrevious = 0x1234;
  struct Case {
    // The channel is decided before the bitmap type: a red channel is an image plane even with a
    // user mask bitmap, and only the composite channel looks at the bitmap type.
    uint32_t channelType;
    uint16_t bitmapType;
    uint32_t kind;
    uint32_t masks;
  } cases[] = {
      {kChannelRed, kBitmapUserMask, kPlaneImage, 0},
      {kChannelGreen, 12, kPlaneImage, 0},
      {kChannelBlue, kBitmapImage, kPlaneImage, 0},
      {kChannelComposite, kBitmapImage, kPlaneImage, 0},
      {kChannelComposite, kBitmapTransparencyMask, kPlaneTransparencyMask, 1},
      {kChannelComposite, kBitmapUserMask, kPlaneUserMask, 1},
      {kChannelComposite, kBitmapSelection, kPlaneSelection, 1},
      {kChannelComposite, kBitmapAlphaMask, kPlaneAlphaMask, 1},
      {kChannelComposite, kBitmapThumbnail, kPlaneImage, 0},
      {kChannelComposite, kBitmapThumbnailTransparencyMask, kPlaneTransparencyMask, 1},
      {kChannelComposite, kBitmapAdjustmentLayer, kPlaneAdjustment, 1},
      {kChannelComposite, kBitmapComposite, kPlaneImage, 0},
      {kChannelComposite, kBitmapCompositeTransparencyMask, kPlaneTransparencyMask, 1},
      {kChannelComposite, 200, kPrevious, 0},
      {5, kBitmapUserMask, kPrevious, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "channel " << c.channelType << " bitmap " << c.bitmapType);
    LayerRecord r{};
    r.channelType = c.channelType;
    r.bitmapType = c.bitmapType;
    r.planeKind = kPrevious;
    // Starting from 10 shows that the count is added to, not overwritten.
    uint32_t maskCount = 10;
    SetPlaneKind(&r, &maskCount);
    EXPECT_EQ(r.planeKind, c.kind);
    EXPECT_EQ(maskCount, 10 + c.masks);
    SetPlaneKind(&r, &maskCount);  // each prepared mask counts again
    EXPECT_EQ(maskCount, 10 + 2 * c.masks);
  }
}

// A null name leaves the record's name buffer empty, which the image type test relies on.
LayerRecord NamedLayer(const char* name) {
  LayerRecord r{};
  r.producerVersion = kProducerVersion4;
  r.left = -3;
  r.top = 4;
  r.width = 50;
  r.height = 60;
  r.bitDepth = 24;
  r.opacity = 200;
  r.maskDisabled = 1;
  r.hidden = 1;
  r.maskPresent = kLayerFlagMaskPresent;
  r.layerType = kLayerRaster;
  if (name) {
    // One extra byte holds the terminator, so "Fond" takes 5 bytes.
    r.name = WorkBuffer(uint32_t(std::strlen(name) + 1));
    std::strcpy(reinterpret_cast<char*>(r.name.data()), name);
  }
  return r;
}

TEST_F(PipelineRecord, LayerDescriptorCarriesTheLayerAndTakesItsName) {
  LayerRecord r = NamedLayer("Fond");
  // Remembered before the build, because the record gives up its buffer there and the pointer
  // couldn't be read from it afterwards.
  char* name = reinterpret_cast<char*>(r.name.data());
  FioLayerDesc desc;
  // The nonzero fill proves that the reserved fields checked below are really written as zero and
  // not just left over.
  std::memset(&desc, 0xAB, sizeof desc);
  // The second argument comes back as hasRaster: 1 here, 0 in the image type test.
  ASSERT_TRUE(BuildLayerDesc(&r, 1, &desc));

  EXPECT_EQ(desc.size, 1080u);
  EXPECT_EQ(desc.layerIndex, 0);
  EXPECT_EQ(desc.imageType, kImageType24Bit);
  EXPECT_EQ(desc.left, -3);
  EXPECT_EQ(desc.top, 4);
  EXPECT_EQ(desc.width, 50);
  EXPECT_EQ(desc.height, 60);
  EXPECT_EQ(desc.reserved1076, 0u);
  for (uint8_t b : desc.reserved28) ASSERT_EQ(b, 0);

  ASSERT_NE(desc.extra, nullptr);
  const FioLayerExtra& x = *desc.extra;
  EXPECT_EQ(x.size, 32u);
  EXPECT_EQ(x.producerVersion, kProducerVersion4);
  EXPECT_EQ(x.layerType, kLayerRaster);
  EXPECT_EQ(x.reserved7, 0);
  // This compares addresses, not text: the name is moved into the descriptor without a copy.
  EXPECT_EQ(x.name, name);
  EXPECT_EQ(x.opacity, 200u);
  EXPECT_EQ(x.maskDisabled, 1u);
  EXPECT_EQ(x.hidden, 1u);
  EXPECT_EQ(x.maskPresent, 2u);
  EXPECT_EQ(x.hasRaster, 1u);
  EXPECT_FALSE(r.name) << "the descriptor owns the name now";

  ReleaseLayerDesc(&desc);
  EXPECT_EQ(desc.extra, nullptr);
  ReleaseLayerDesc(&desc);  // a second release does nothing
}

TEST_F(PipelineRecord, LayerDescriptorImageType) {
  // A set greyscale flag wins over the depth, so 8 and 24 bits both give 32. A depth without a
  // type of its own, such as 16, still builds a descriptor, marked unknown.
  struct Case {
    uint16_t depth;
    uint32_t greyscale;
    uint32_t imageType;
  } cases[] = {{1, 0, 64}, {4, 0, 8}, {8, 0, 4}, {24, 0, 2}, {16, 0, kImageTypeUnknown},
               {8, 1, 32}, {24, 1, 32}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.depth << " bits, greyscale " << c.greyscale);
    LayerRecord r = NamedLayer(nullptr);
    r.bitDepth = c.depth;
    r.greyscale = c.greyscale;
    FioLayerDesc desc;
    ASSERT_TRUE(BuildLayerDesc(&r, 0, &desc));
    EXPECT_EQ(desc.imageType, c.imageType);
    EXPECT_EQ(desc.extra->name, nullptr);
    EXPECT_EQ(desc.extra->hasRaster, 0u);
    ReleaseLayerDesc(&desc);
  }
}

TEST_F(PipelineRecord, LayerDescriptorWithoutExtraKeepsTheNameInTheRecord) {
  LayerRecord r = NamedLayer("Calque 1");
  const uint8_t* name = r.name.data();
  FioLayerDesc desc;
  // The first allocation of the build is the extra block, so refusing it stops the build before
  // the name changes hands.
  WinStubFailAllocationAt(1);
  EXPECT_EQ(BuildLayerDesc(&r, 1, &desc).reason(), StopReason::kNoMemory);
  EXPECT_EQ(desc.extra, nullptr);
  // Ownership moves only on success; after a failure the record still holds the same buffer and
  // remains responsible for it.
  EXPECT_EQ(r.name.data(), name);
  // Releasing after a failed build is allowed, since extra was set to null even though desc
  // started uninitialised.
  ReleaseLayerDesc(&desc);
}

}  // namespace
}  // namespace k32psp
