#include "pack/pack.h"

#include "common/buffer.h"
#include "fixtures.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// Runs the packer on a copy of bgr in a heap block, as the readers hand it over.
Bytes pack(int32_t width, int32_t height, const Bytes &bgr, bool *was_null = nullptr) {
    auto *block = static_cast<unsigned char *>(alloc_or_exit(bgr.size()));
    if (!bgr.empty()) {
        std::memcpy(block, bgr.data(), bgr.size());
    }
    unsigned char *packed = pack_rgb565(width, height, block);
    if (was_null != nullptr) {
        *was_null = packed == nullptr;
    }
    if (packed == nullptr) {
        return {};
    }
    Bytes out(packed, packed + 2 * bgr.size() / 3);
    std::free(packed);
    return out;
}

TEST(ScaleChannel, EveryValueMatchesTruncatingRule) {
    for (unsigned v = 0; v < 256; ++v) {
        const auto value = static_cast<uint8_t>(v);
        EXPECT_EQ(scale_channel(value, 8, 5), v * 31 / 255) << "value " << v;
        EXPECT_EQ(scale_channel(value, 8, 6), v * 63 / 255) << "value " << v;
    }
}

TEST(ScaleChannel, ThirdsRoundUpNotDown) {
    // One third and two thirds are where a quotient rounded downward would
    // give 20 and 41.
    EXPECT_EQ(scale_channel(85, 8, 6), 21);
    EXPECT_EQ(scale_channel(170, 8, 6), 42);
}

TEST(ScaleChannel, UnusedWidthsAreHarmless) {
    EXPECT_EQ(scale_channel(200, 0, 5), 0);
    EXPECT_EQ(scale_channel(200, 8, 0), 0);
    EXPECT_EQ(scale_channel(200, 9, 5), 0);
    EXPECT_EQ(scale_channel(1, 1, 8), 255);
}

struct PackCase {
    const char *name;
    Bytes bgr;
    Bytes file;
};

TEST(PackRgb565, WorkedExamples) {
    const PackCase cases[] = {
        {"black", {0x00, 0x00, 0x00}, {0x00, 0x00}},
        {"white", {0xFF, 0xFF, 0xFF}, {0xFF, 0xFF}},
        {"pure red", {0x00, 0x00, 0xFF}, {0xF8, 0x00}},
        {"pure green", {0x00, 0xFF, 0x00}, {0x07, 0xE0}},
        {"pure blue", {0xFF, 0x00, 0x00}, {0x00, 0x1F}},
        {"mid grey", {0x80, 0x80, 0x80}, {0x7B, 0xEF}},
        {"grey 127", {0x7F, 0x7F, 0x7F}, {0x7B, 0xEF}},
        {"near white", {0xFE, 0xFE, 0xFE}, {0xF7, 0xDE}},
        {"below first step", {0x08, 0x04, 0x08}, {0x00, 0x00}},
        {"first step", {0x09, 0x05, 0x09}, {0x08, 0x21}},
        {"mixed", {0x32, 0x64, 0xC8}, {0xC3, 0x06}},
        {"line feed kept", {85, 0, 0}, {0x00, 0x0A}},
        {"green thirds", {0, 85, 0, 0, 170, 0}, {0x02, 0xA0, 0x05, 0x40}},
    };
    for (const auto &c : cases) {
        const int32_t pixels = static_cast<int32_t>(c.bgr.size() / 3);
        EXPECT_EQ(pack(pixels, 1, c.bgr), c.file) << c.name;
    }
}

TEST(PackRgb565, InPlaceOverlapOfFirstPixels) {
    // Pixel 0's stores land on its own blue and green; pixel 1's low byte lands
    // on its own blue. Both must be read first.
    EXPECT_EQ(pack(1, 1, {0xFF, 0x00, 0x00}), (Bytes{0x00, 0x1F}));
    EXPECT_EQ(pack(2, 1, {0x00, 0x00, 0xFF, 0xFF, 0x00, 0x00}), (Bytes{0xF8, 0x00, 0x00, 0x1F}));
    EXPECT_EQ(pack(2, 1, {0x00, 0x00, 0xFF, 0xFF, 0xFF, 0xFF}), (Bytes{0xF8, 0x00, 0xFF, 0xFF}));
}

TEST(PackRgb565, WholeImageMatchesRuleInRowOrder) {
    const Bytes bgr = test_picture(7, 5);
    EXPECT_EQ(pack(7, 5, bgr), expected_rgb565(bgr));
}

TEST(PackRgb565, NoPixelsGiveNull) {
    const struct {
        int32_t width, height;
    } cases[] = {{0, 5}, {5, 0}, {0, 0}, {-1, 3}, {3, -1}};
    for (const auto &c : cases) {
        bool was_null = false;
        pack(c.width, c.height, {}, &was_null);
        EXPECT_TRUE(was_null) << c.width << " x " << c.height;
    }
}

TEST(SwapRgb565Bytes, EveryPixelLowByteFirst) {
    // Odd width, so that no row boundary lines up with a word of the loop.
    const Bytes big = expected_rgb565(test_picture(7, 5));
    Bytes little = big;
    swap_rgb565_bytes(little.data(), little.size());
    ASSERT_EQ(little.size(), big.size());
    for (size_t i = 0; i < big.size(); i += 2) {
        EXPECT_EQ(little[i], big[i + 1]) << "pixel " << i / 2;
        EXPECT_EQ(little[i + 1], big[i]) << "pixel " << i / 2;
    }
}

}  // namespace

// On a 32-bit system (WebAssembly included) the buffer of a large image can
// exceed size_t: that must fail like an exhausted heap, not wrap to a small
// block the reader then writes past.
TEST(AllocArray, ProductBeyondSizeTIsOutOfMemory) {
    EXPECT_EXIT(alloc_array_or_exit(SIZE_MAX / 2, 3), testing::ExitedWithCode(2), "");
}
