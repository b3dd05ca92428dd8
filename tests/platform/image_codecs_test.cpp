// Image decoding (BMP, JPEG, PNG, ICO) into bitmaps and the JPEG encoder, with
// images built here byte by byte.
#include "platform/graphics/image_codecs.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kanvo {
namespace {

// Colours are 0x00BBGGRR with red in the low byte, the form Pixel returns in these tests.
constexpr uint32_t kRed = 0x0000FF, kGreen = 0x00FF00, kBlue = 0xFF0000, kWhite = 0xFFFFFF,
                   kBlack = 0, kGrey = 0x808080;

// Appends the low byte first, the little-endian order of BMP and ICO fields.
void Put16(std::string& s, uint32_t v) {
    s += static_cast<char>(v & 0xFF);
    s += static_cast<char>((v >> 8) & 0xFF);
}
// Low half first, so the four bytes come out in little-endian order.
void Put32(std::string& s, uint32_t v) {
    Put16(s, v & 0xFFFF);
    Put16(s, v >> 16);
}

// A BMP file of colours 0x00BBGGRR given top row first. With `palette` the
// pixels are indices into it (bpp 1, 4 or 8); otherwise bpp 16 (5-5-5), 24
// or 32. `masks` writes 32-bit pixels with those bit fields (compression 3).
struct BmpSpec {
    int width = 0, height = 0; // height < 0: rows stored top-down
    int bpp = 24;
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> palette;
    // Selects the 12-byte header: 16-bit width and height, no compression field, and three-byte
    // palette entries.
    bool coreHeader = false;
    std::vector<uint32_t> masks; // R, G, B
};

// Writes the header, palette and padded pixel rows, then puts the 14-byte file header in front,
// with its data offset pointing past header and palette.
std::string MakeBmp(const BmpSpec& spec) {
    // h is the row count whatever the row order; spec.height keeps the sign.
    const int w = spec.width, h = std::abs(spec.height);
    std::string info;
    const size_t headerSize = spec.coreHeader ? 12 : 40;
    if (spec.coreHeader) {
        Put32(info, 12);
        Put16(info, static_cast<uint32_t>(w));
        Put16(info, static_cast<uint32_t>(h));
        Put16(info, 1);
        Put16(info, static_cast<uint32_t>(spec.bpp));
    } else {
        Put32(info, 40);
        Put32(info, static_cast<uint32_t>(w));
        // The signed height is written as it is, so a negative value reaches the file and marks
        // top-down rows.
        Put32(info, static_cast<uint32_t>(spec.height));
        Put16(info, 1);
        Put16(info, static_cast<uint32_t>(spec.bpp));
        // Compression 3 says bit fields follow; 0 is plain RGB.
        Put32(info, spec.masks.empty() ? 0 : 3);
        Put32(info, 0);
        Put32(info, 2835);
        Put32(info, 2835);
        Put32(info, static_cast<uint32_t>(spec.palette.size()));
        Put32(info, 0);
        // The three masks follow the 40-byte header directly, before any palette or pixels.
        for (uint32_t m : spec.masks)
            Put32(info, m);
    }
    // Palette entries go blue, green, red; only the 40-byte form adds a fourth zero byte.
    for (uint32_t c : spec.palette) {
        info += static_cast<char>((c >> 16) & 0xFF); // B G R (reserved)
        info += static_cast<char>((c >> 8) & 0xFF);
        info += static_cast<char>(c & 0xFF);
        if (!spec.coreHeader)
            info += '\0';
    }
    // Rows are padded to a multiple of 4 bytes. Three pixels of 24 bits are 72 bits, and (72 + 31)
    // / 32 × 4 = 12 bytes, 3 of them padding. At 4 bits, the 12 bits take 4 bytes.
    const size_t stride = (static_cast<size_t>(w) * spec.bpp + 31) / 32 * 4;
    std::string data;
    for (int row = 0; row < h; ++row) {
        // Unless the height is negative, the first stored row is the bottom one, y = h - 1.
        const int y = spec.height < 0 ? row : h - 1 - row;
        std::string line(stride, '\0');
        for (int x = 0; x < w; ++x) {
            const uint32_t c = spec.pixels[static_cast<size_t>(y * w + x)];
            const uint32_t r = c & 0xFF, g = (c >> 8) & 0xFF, b = (c >> 16) & 0xFF;
            const size_t bit = static_cast<size_t>(x) * spec.bpp;
            if (!spec.palette.empty()) {
                // Indices are packed from the high bits. At 4 bits pixel 0 goes to the high nibble
                // (shift 4) and pixel 1 to the low nibble (shift 0); at 1 bit pixel 2 is shifted
                // by 5. Each index must fit in bpp bits.
                line[bit / 8] = static_cast<char>(line[bit / 8] | (c << (8 - spec.bpp - bit % 8)));
            } else if (spec.bpp == 16) {
                // Red goes in bits 10 to 14, green in 5 to 9 and blue in 0 to 4, stored low byte
                // first.
                const uint32_t v = ((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3);
                line[bit / 8] = static_cast<char>(v & 0xFF);
                line[bit / 8 + 1] = static_cast<char>(v >> 8);
            } else if (!spec.masks.empty()) {
                // Moves an 8-bit channel up to the lowest set bit of its mask, cutting off bits
                // beyond the mask; the mask must have a set bit for the search to stop.
                auto place = [](uint32_t value, uint32_t mask) {
                    int shift = 0;
                    while (!(mask & (1u << shift)))
                        ++shift;
                    return (value << shift) & mask;
                };
                const uint32_t v =
                    place(r, spec.masks[0]) | place(g, spec.masks[1]) | place(b, spec.masks[2]);
                for (int i = 0; i < 4; ++i)
                    line[bit / 8 + static_cast<size_t>(i)] =
                        static_cast<char>((v >> (8 * i)) & 0xFF);
            } else {
                line[bit / 8] = static_cast<char>(b);
                line[bit / 8 + 1] = static_cast<char>(g);
                line[bit / 8 + 2] = static_cast<char>(r);
                if (spec.bpp == 32)
                    line[bit / 8 + 3] = static_cast<char>(0x7F); // ignored
            }
        }
        data += line;
    }
    // The file header: signature, file size, four reserved zero bytes, then the offset of the
    // pixel data.
    std::string file = "BM";
    Put32(file, static_cast<uint32_t>(14 + info.size() + data.size()));
    Put32(file, 0);
    Put32(file, static_cast<uint32_t>(14 + info.size()));
    (void)headerSize;
    return file + info + data;
}

// Lists pixels row by row from the top, left to right, so whole pictures can be compared.
std::vector<uint32_t> Pixels(const Bitmap& bitmap) {
    std::vector<uint32_t> out;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            out.push_back(bitmap.Pixel(x, y));
    return out;
}

// 3 x 2 pixels: rows of 9 bytes at 24 bits need padding, and the rows tell
// top from bottom.
const std::vector<uint32_t> kSix = {kRed, kGreen, kBlue, kBlack, kWhite, 0x336699};

TEST(DecodeBmp, PixelFormatsAndRowOrders) {
    struct Case {
        const char* what;
        BmpSpec spec;
        std::vector<uint32_t> expected;
    };
    const std::vector<uint32_t> pal = {kRed, kGreen, kBlue, kBlack, kWhite, 0x336699};
    const std::vector<uint32_t> idx = {0, 1, 2, 3, 4, 5};
    // 5-5-5 keeps the top 5 bits of every channel, stretched back to 0..255.
    auto five = [](uint32_t c) {
        // Keeps the top 5 bits and stretches 0..31 to 0..255: 0x99 is 153, 153 >> 3 = 19, and 19 ×
        // 255 / 31 = 156 (0x9C).
        auto ch = [](uint32_t v) { return (v >> 3) * 255 / 31; };
        return ch(c & 0xFF) | (ch((c >> 8) & 0xFF) << 8) | (ch((c >> 16) & 0xFF) << 16);
    };
    std::vector<uint32_t> sixIn16;
    for (uint32_t c : kSix)
        sixIn16.push_back(five(c));
    // Every spec is 3 x 2; the palette cases store indices 0 to 5, which this palette maps back to
    // kSix.
    const Case cases[] = {
        {"24 bits bottom-up", {3, 2, 24, kSix, {}, false, {}}, kSix},
        {"24 bits top-down", {3, -2, 24, kSix, {}, false, {}}, kSix},
        {"32 bits, alpha byte ignored", {3, 2, 32, kSix, {}, false, {}}, kSix},
        {"32 bits with bit fields R G B from the low byte",
         {3, 2, 32, kSix, {}, false, {0xFF, 0xFF00, 0xFF0000}},
         kSix},
        {"16 bits 5-5-5", {3, 2, 16, kSix, {}, false, {}}, sixIn16},
        {"8 bits with a palette", {3, 2, 8, idx, pal, false, {}}, kSix},
        {"8 bits top-down", {3, -2, 8, idx, pal, false, {}}, kSix},
        {"4 bits with a palette", {3, 2, 4, idx, pal, false, {}}, kSix},
        {"1 bit",
         {3, 2, 1, {0, 1, 0, 1, 1, 0}, {kBlack, kWhite}, false, {}},
         {kBlack, kWhite, kBlack, kWhite, kWhite, kBlack}},
        {"core header, 24 bits", {3, 2, 24, kSix, {}, true, {}}, kSix},
        {"core header, 8 bits", {3, 2, 8, idx, pal, true, {}}, kSix},
        // Indices past the palette's end are black.
        {"index past the palette",
         {3, 2, 8, {0, 1, 2, 9, 200, 255}, {kRed, kGreen, kBlue}, false, {}},
         {kRed, kGreen, kBlue, kBlack, kBlack, kBlack}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case goes through MakeBmp and then the decoder, so the two must agree on every
        // layout listed.
        auto bitmap = DecodeBmp(MakeBmp(c.spec));
        ASSERT_EQ(bitmap->Width(), 3);
        ASSERT_EQ(bitmap->Height(), 2);
        EXPECT_EQ(Pixels(*bitmap), c.expected);
    }
}

TEST(DecodeBmp, LastRowWithoutPaddingIsAccepted) {
    std::string bmp = MakeBmp({3, 2, 24, kSix, {}, false, {}});
    bmp.resize(bmp.size() - 3); // the last stored row's 3 padding bytes
    // The bottom-up file stores the top image row last, so that row lacks its padding and must
    // still decode fully.
    EXPECT_EQ(Pixels(*DecodeBmp(bmp)), kSix);
}

TEST(DecodeBmp, MalformedDataRaisesAClearError) {
    const std::string good = MakeBmp({3, 2, 24, kSix, {}, false, {}});
    // Overwrites bytes at a file offset. In MakeBmp's layout, 14 is the header size, 18 the width,
    // 22 the height, 28 the bit count and 30 the compression.
    auto with32 = [&](size_t at, uint32_t v) {
        std::string s = good;
        std::string bytes;
        Put32(bytes, v);
        s.replace(at, 4, bytes);
        return s;
    };
    auto with16 = [&](size_t at, uint32_t v) {
        std::string s = good;
        std::string bytes;
        Put16(bytes, v);
        s.replace(at, 2, bytes);
        return s;
    };
    struct Case {
        const char* what;
        std::string bytes;
        const char* message; // a part of it
    };
    // Width 40000 fails the size check itself; the huge-area case gets past it and fails only for
    // lack of data.
    const Case cases[] = {
        {"empty", "", "signature"},
        {"no signature", "XX" + good.substr(2), "signature"},
        {"header size 20", with32(14, 20), "header of 20 bytes"},
        {"header past the end", with32(14, 4000), "cut short"},
        {"width 0", with32(18, 0), "no pixels"},
        {"height 0", with32(22, 0), "no pixels"},
        {"negative width", with32(18, 0xFFFFFFFF), "no pixels"},
        {"huge", with32(18, 40000), "too large"},
        {"huge area", with32(22, 30000) /* 3 x 30000 fits */, "cut short"},
        {"7 bits", with16(28, 7), "7 bits"},
        {"RLE8", with32(30, 1), "compression 1"},
        {"pixels cut short", good.substr(0, good.size() - 10), "cut short"},
        {"height far beyond the data", with32(22, 0x7FFFFFFF), "too large"},
        {"height INT_MIN", with32(22, 0x80000000), "too large"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Any other exception type fails the test; no exception at all is flagged by ADD_FAILURE.
        try {
            DecodeBmp(c.bytes);
            ADD_FAILURE() << "no error";
        } catch (const EImageError& e) {
            EXPECT_NE(e.Message().find(c.message), std::string::npos) << e.Message();
        }
    }
}

TEST(DecodeBmp, EveryTruncationFailsCleanly) {
    // At 8 bits each 3-pixel row has 1 padding byte; the cut lengths run from 0 up to 4 bytes
    // short of the whole file.
    const std::string good = MakeBmp(
        {3, 2, 8, {0, 1, 2, 3, 4, 5}, {kRed, kGreen, kBlue, kBlack, kWhite, 0x336699}, false, {}});
    // Cut anywhere before the last row's padding: an error, never a read
    // past the end.
    for (size_t n = 0; n + 3 < good.size(); ++n)
        EXPECT_THROW(DecodeBmp(good.substr(0, n)), EImageError) << n;
}

// Builds four solid quadrants: red top left, green top right, blue bottom left and white bottom
// right. They go to BitmapFromRgb as R, G, B bytes with rows top first, and the right half starts
// at w / 2.
std::unique_ptr<Bitmap> Quadrants(int w, int h) {
    std::vector<uint8_t> rgb;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const bool right = x >= w / 2, bottom = y >= h / 2;
            const uint32_t c = bottom ? (right ? kWhite : kBlue) : (right ? kGreen : kRed);
            rgb.push_back(static_cast<uint8_t>(c & 0xFF));
            rgb.push_back(static_cast<uint8_t>((c >> 8) & 0xFF));
            rgb.push_back(static_cast<uint8_t>((c >> 16) & 0xFF));
        }
    return BitmapFromRgb(w, h, rgb.data());
}

// True when each of the low three bytes differs by at most tolerance; the top byte is not
// compared. 24 leaves room for JPEG's loss.
bool Near(uint32_t a, uint32_t b, int tolerance = 24) {
    for (int shift = 0; shift < 24; shift += 8) {
        const int ca = static_cast<int>((a >> shift) & 0xFF),
                  cb = static_cast<int>((b >> shift) & 0xFF);
        if (std::abs(ca - cb) > tolerance)
            return false;
    }
    return true;
}

// The segment markers of a JPEG file up to its scan.
std::vector<int> Markers(const std::string& jpeg) {
    std::vector<int> out;
    // Starts after the 2-byte start marker. Each segment length is big-endian and counts its own
    // two bytes, so a segment of length 16 moves i on by 18.
    size_t i = 2;
    while (i + 4 <= jpeg.size() && static_cast<uint8_t>(jpeg[i]) == 0xFF) {
        const int marker = static_cast<uint8_t>(jpeg[i + 1]);
        out.push_back(marker);
        // Coded data with no length field follows the scan header, so the walk ends there.
        if (marker == 0xDA)
            break;
        i += 2 + (static_cast<size_t>(static_cast<uint8_t>(jpeg[i + 2])) << 8) +
             static_cast<uint8_t>(jpeg[i + 3]);
    }
    return out;
}

TEST(Jpeg, EncodedBaselineRgbDecodesBackToTheColours) {
    auto source = Quadrants(40, 24);
    const std::string jpeg = EncodeJpeg(*source, 90);
    ASSERT_GE(jpeg.size(), 4u);
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    const std::vector<int> markers = Markers(jpeg);
    // Baseline (SOF0), no progressive or extended frame.
    EXPECT_NE(std::find(markers.begin(), markers.end(), 0xC0), markers.end());
    EXPECT_EQ(std::find(markers.begin(), markers.end(), 0xC2), markers.end());
    const size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    // After FF C0 come the length (2), precision (1), height (2) and width (2), so byte 9 is the
    // component count, which must be 3.
    EXPECT_EQ(static_cast<uint8_t>(jpeg[sof + 9]), 3) << "components";

    auto back = DecodeJpeg(jpeg);
    ASSERT_EQ(back->Width(), 40);
    ASSERT_EQ(back->Height(), 24);
    // One probe deep inside each quadrant, away from the borders where block edges blur the
    // colours.
    const std::pair<int, int> probes[] = {{5, 5}, {34, 5}, {5, 18}, {34, 18}};
    for (auto [x, y] : probes)
        EXPECT_TRUE(Near(back->Pixel(x, y), source->Pixel(x, y)))
            << x << "," << y << " " << std::hex << back->Pixel(x, y);
}

TEST(Jpeg, QualityChangesTheQuantisationAndSize) {
    auto source = Quadrants(64, 64);
    const std::string low = EncodeJpeg(*source, 20), high = EncodeJpeg(*source, 95);
    EXPECT_LT(low.size(), high.size());
    // Out-of-range qualities are clamped, not an error.
    EXPECT_EQ(EncodeJpeg(*source, 0), EncodeJpeg(*source, 1));
    EXPECT_EQ(EncodeJpeg(*source, 1000), EncodeJpeg(*source, 100));
}

TEST(Jpeg, MalformedAndTruncatedDataRaise) {
    const std::string good = EncodeJpeg(*Quadrants(32, 16), 80);
    std::string garbage = good;
    // Bytes 2 to 39, past the start marker, are overwritten, ruining the first headers.
    for (size_t i = 2; i < 40 && i < garbage.size(); ++i)
        garbage[i] = static_cast<char>(0xA5);
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"only SOI", "\xFF\xD8"},
        {"not a JPEG", "BM and more bytes"},
        {"headers destroyed", garbage},
        {"cut in the scan", good.substr(0, good.size() / 2)},
        {"cut in the headers", good.substr(0, 30)},
    };
    for (const auto& [what, bytes] : cases)
        EXPECT_THROW(DecodeJpeg(bytes), EImageError) << what;
    // Every cut before the end-of-image marker is an error, never a crash
    // nor a picture padded with grey.
    for (size_t n = 0; n + 2 < good.size(); n += 7)
        EXPECT_THROW(DecodeJpeg(good.substr(0, n)), EImageError) << n;
    try {
        // This cut keeps only part of the headers; the message must name JPEG.
        DecodeJpeg(good.substr(0, 30));
    } catch (const EImageError& e) {
        EXPECT_NE(e.Message().find("JPEG"), std::string::npos) << e.Message();
    }
}

TEST(Jpeg, ShortDataCannotDeclareAHugePicture) {
    // A small file whose frame header claims 10000 x 10000 pixels is refused
    // before anything of that size is allocated.
    std::string jpeg = EncodeJpeg(*Quadrants(8, 8), 80);
    size_t sof = jpeg.find("\xFF\xC0");
    ASSERT_NE(sof, std::string::npos);
    for (size_t at : {sof + 5, sof + 7}) { // height, then width, big-endian
        jpeg[at] = static_cast<char>(10000 >> 8);
        jpeg[at + 1] = static_cast<char>(10000 & 0xFF);
    }
    try {
        DecodeJpeg(jpeg);
        ADD_FAILURE() << "no error";
    } catch (const EImageError& e) {
        EXPECT_NE(e.Message().find("too short for 10000 x 10000 pixels"), std::string::npos)
            << e.Message();
    }
}

TEST(Jpeg, CorruptScanDataNeverCrashes) {
    const std::string good = EncodeJpeg(*Quadrants(32, 32), 80);
    const size_t scan = good.find("\xFF\xDA");
    ASSERT_NE(scan, std::string::npos);
    // For a scan header naming three components the length is 12, counted from scan + 2, so scan +
    // 14 is the first coded byte; every fifth byte from there is inverted in turn.
    for (size_t at = scan + 14; at + 2 < good.size(); at += 5) {
        std::string bad = good;
        bad[at] = static_cast<char>(~bad[at]);
        // Either a picture of the full width or EImageError is allowed; any other outcome fails.
        try {
            auto bitmap = DecodeJpeg(bad);
            EXPECT_EQ(bitmap->Width(), 32);
        } catch (const EImageError&) {
        }
    }
}

TEST(Png, DecodesAndRejectsBrokenData) {
    test::TempFolder dir("png");
    auto source = Quadrants(10, 6);
    // The PNG comes from Bitmap::SavePng through a temporary folder, so the writer is checked
    // against the reader.
    source->SavePng((dir.Path() / "q.png").string());
    const std::string png = test::ReadFile(dir.Path() / "q.png");
    auto back = DecodePng(png);
    ASSERT_EQ(back->Width(), 10);
    ASSERT_EQ(back->Height(), 6);
    EXPECT_EQ(Pixels(*back), Pixels(*source));
    EXPECT_TRUE(back->Alpha().empty()) << "opaque pictures keep no coverage";
    // DecodeImage with ImageFormat::Png must give the same pixels as DecodePng.
    EXPECT_EQ(Pixels(*DecodeImage(ImageFormat::Png, png)), Pixels(*source));

    std::string huge = png;
    // Byte 16 is the most significant byte of the IHDR width, after 8 signature bytes, 4 of length
    // and 4 of type.
    huge[16] = 0x7F; // width in IHDR
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"signature only", png.substr(0, 8)},
        {"header cut before the bit depth", png.substr(0, 24)},
        {"cut short", png.substr(0, png.size() / 2)},
        {"huge", huge},
    };
    for (const auto& [what, bytes] : cases)
        EXPECT_THROW(DecodePng(bytes), EImageError) << what;
}

// The IHDR of `png` claiming width x height, its checksum made right again.
std::string WithSize(std::string png, uint32_t width, uint32_t height) {
    // The width goes to bytes 16 to 19 and the height to 20 to 23, most significant byte first.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    // CRC-32 over bytes 12 to 28, the 4-byte chunk type and 13 data bytes, stored big-endian at 29
    // to 32.
    uint32_t crc = 0xFFFFFFFF;
    for (size_t at = 12; at < 29; ++at) { // chunk type and data
        crc ^= static_cast<uint8_t>(png[at]);
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc >> 1) ^ (0xEDB88320 & (0u - (crc & 1)));
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i)
        png[29 + i] = static_cast<char>(crc >> (24 - 8 * i));
    return png;
}

TEST(Png, ShortDataCannotDeclareAHugePicture) {
    test::TempFolder dir("png");
    Quadrants(16, 16)->SavePng((dir.Path() / "q.png").string());
    const std::string png = test::ReadFile(dir.Path() / "q.png");
    ASSERT_NO_THROW(DecodePng(WithSize(png, 16, 16))) << "the checksum is computed right";
    const std::pair<uint32_t, uint32_t> sizes[] = {{10000, 10000}, {32767, 3000}, {1, 32767}};
    for (const auto& [w, h] : sizes) {
        const std::string expected = std::to_string(w) + " x " + std::to_string(h);
        try {
            DecodePng(WithSize(png, w, h));
            ADD_FAILURE() << expected << ": no error";
        } catch (const EImageError& e) {
            EXPECT_NE(e.Message().find("too short for " + expected), std::string::npos)
                << e.Message();
        }
    }
}

// Red opaque, blue fully transparent, black half covered: the colours on
// white, the coverage kept beside them.
TEST(Png, TransparencyIsPutOnWhiteAndKept) {
    // The length 73 is given because the bytes include zeros, which would end a plain C string.
    const std::string png(
        "\x89\x50\x4E\x47\x0D\x0A\x1A\x0A\x00\x00\x00\x0D\x49\x48\x44\x52\x00\x00\x00\x03\x00\x00"
        "\x00\x01\x08\x06\x00\x00\x00\x1B\xE0\x14\xB4\x00\x00\x00\x10\x49\x44\x41\x54\x78\x9C\x63"
        "\xF8\xCF\xC0\x00\x41\x0C\x0C\x0D\x00\x1B\x72\x03\x7E\x73\x69\x93\xC0\x00\x00\x00\x00\x49"
        "\x45\x4E\x44\xAE\x42\x60\x82",
        73);
    auto bitmap = DecodePng(png);
    EXPECT_EQ(bitmap->Pixel(0, 0), 0x0000FFu);
    EXPECT_EQ(bitmap->Pixel(1, 0), 0xFFFFFFu);
    const uint32_t grey = bitmap->Pixel(2, 0) & 0xFF;
    EXPECT_NEAR(static_cast<int>(grey), 127, 2);
    EXPECT_EQ(bitmap->Alpha(), (std::vector<uint8_t>{255, 0, 128}));
}

// An icon file of one image per entry: each a PNG file as it is, or a BMP
// file's DIB with its height doubled and the AND mask rows after its colour
// rows (mask rows top row first, one string of '0'/'1' per row).
std::string Dib(const std::string& bmp, const std::vector<std::string>& maskRows) {
    std::string dib = bmp.substr(14);
    const uint32_t height = static_cast<uint32_t>(maskRows.size());
    for (int i = 0; i < 4; ++i)
        dib[8 + static_cast<size_t>(i)] = static_cast<char>(((2 * height) >> (8 * i)) & 0xFF);
    for (auto row = maskRows.rbegin(); row != maskRows.rend(); ++row) {
        std::string line((row->size() + 31) / 32 * 4, '\0');
        for (size_t x = 0; x < row->size(); ++x)
            if ((*row)[x] == '1')
                line[x / 8] = static_cast<char>(line[x / 8] | (0x80 >> (x % 8)));
        dib += line;
    }
    return dib;
}

struct IcoImage {
    int width, height;
    std::string data;
};

// A 6-byte directory (zero, type, count) is followed by one 16-byte entry per image, then the
// images in order, the first starting right after the entries.
std::string MakeIco(const std::vector<IcoImage>& images, uint32_t type = 1) {
    std::string ico;
    Put16(ico, 0);
    Put16(ico, type);
    Put16(ico, static_cast<uint32_t>(images.size()));
    size_t offset = 6 + 16 * images.size();
    for (const IcoImage& image : images) {
        // Only the low byte is kept, so a size of 256 would be written as 0.
        ico += static_cast<char>(image.width & 0xFF);
        ico += static_cast<char>(image.height & 0xFF);
        ico += std::string(2, '\0');
        Put16(ico, 1);
        Put16(ico, 32);
        Put32(ico, static_cast<uint32_t>(image.data.size()));
        Put32(ico, static_cast<uint32_t>(offset));
        offset += image.data.size();
    }
    for (const IcoImage& image : images)
        ico += image.data;
    return ico;
}

// A 32-bit DIB of one row: colours 0x00BBGGRR with their alpha bytes.
std::string Dib32(const std::vector<std::pair<uint32_t, uint8_t>>& row) {
    // Height 2 counts the colour row and its mask row; the six zero fields complete the 40-byte
    // header, leaving compression 0.
    std::string dib;
    Put32(dib, 40);
    Put32(dib, static_cast<uint32_t>(row.size()));
    Put32(dib, 2);
    Put16(dib, 1);
    Put16(dib, 32);
    for (int i = 0; i < 6; ++i)
        Put32(dib, 0);
    for (const auto& [c, a] : row) {
        dib += static_cast<char>((c >> 16) & 0xFF);
        dib += static_cast<char>((c >> 8) & 0xFF);
        dib += static_cast<char>(c & 0xFF);
        dib += static_cast<char>(a);
    }
    dib += std::string(4, '\0'); // the mask: every pixel opaque
    return dib;
}

TEST(Ico, ImagesWithTheirTransparency) {
    // 8 bits with a palette; the mask makes the top middle pixel transparent.
    const std::string paletted =
        MakeIco({{3, 2,
                  Dib(MakeBmp({3,
                               2,
                               8,
                               {0, 1, 2, 3, 4, 5},
                               {kRed, kGreen, kBlue, kBlack, kGrey, 0x336699},
                               false,
                               {}}),
                      {"010", "000"})}});
    auto bitmap = DecodeIco(paletted);
    ASSERT_EQ(bitmap->Width(), 3);
    ASSERT_EQ(bitmap->Height(), 2);
    // The hidden pixel reads as white and the others keep their palette colours.
    EXPECT_EQ(Pixels(*bitmap),
              (std::vector<uint32_t>{kRed, kWhite, kBlue, kBlack, kGrey, 0x336699}));
    // Coverage is 0 where the mask bit is 1 and 255 elsewhere.
    EXPECT_EQ(bitmap->Alpha(), (std::vector<uint8_t>{255, 0, 255, 255, 255, 255}));
    EXPECT_EQ(Pixels(*DecodeImage(ImageFormat::Ico, paletted)), Pixels(*bitmap));

    // A mask that hides nothing keeps no coverage.
    auto opaque =
        DecodeIco(MakeIco({{3, 2, Dib(MakeBmp({3, 2, 24, kSix, {}, false, {}}), {"000", "000"})}}));
    EXPECT_EQ(Pixels(*opaque), kSix);
    EXPECT_TRUE(opaque->Alpha().empty());

    // 32 bits: the alpha bytes count, put on white, and the mask does not.
    auto alpha = DecodeIco(MakeIco({{3, 1, Dib32({{kRed, 255}, {kBlue, 0}, {kBlack, 128}})}}));
    EXPECT_EQ(alpha->Pixel(0, 0), kRed);
    EXPECT_EQ(alpha->Pixel(1, 0), kWhite);
    // Black at alpha 128 over white gives about 127 in each channel.
    EXPECT_NEAR(static_cast<int>(alpha->Pixel(2, 0) & 0xFF), 127, 1);
    EXPECT_EQ(alpha->Alpha(), (std::vector<uint8_t>{255, 0, 128}));

    // A PNG image inside the icon.
    test::TempFolder dir("ico");
    auto source = Quadrants(10, 6);
    source->SavePng((dir.Path() / "q.png").string());
    auto png = DecodeIco(MakeIco({{10, 6, test::ReadFile(dir.Path() / "q.png")}}));
    EXPECT_EQ(Pixels(*png), Pixels(*source));
}

TEST(Ico, TheFirstImageIsDecoded) {
    const std::string small = Dib(MakeBmp({1, 1, 24, {kRed}, {}, false, {}}), {"0"});
    const std::string large =
        Dib(MakeBmp({2, 2, 24, {kBlue, kBlue, kBlue, kBlue}, {}, false, {}}), {"00", "00"});
    // The 2 x 2 blue image comes second, so the result is the 1 x 1 red one even though it is
    // smaller.
    auto bitmap = DecodeIco(MakeIco({{1, 1, small}, {2, 2, large}}));
    EXPECT_EQ(Pixels(*bitmap), (std::vector<uint32_t>{kRed}));
}

TEST(Ico, MalformedDataRaisesAClearError) {
    // The single image starts at offset 22, after the 6-byte directory and one 16-byte entry. It
    // is 72 bytes: 40 of header, two colour rows of 12 and two mask rows of 4.
    const std::string dib = Dib(MakeBmp({3, 2, 24, kSix, {}, false, {}}), {"000", "000"});
    const std::string good = MakeIco({{3, 2, dib}});
    std::string outside = good;
    // Byte 18 is the low byte of the entry's offset, so 22 becomes 127, past the 94-byte file.
    outside[18] = '\x7F'; // the image's offset
    std::string oddHeight = good;
    // The DIB's height field starts 8 bytes into the image; its low byte goes from 4 to 3.
    oddHeight[22 + 8] = 3;
    std::string noHeader = good;
    noHeader[22] = 12; // a core header
    // The last case keeps the directory, the 40-byte header and 9 of the 24 colour bytes.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"directory cut short", good.substr(0, 21)},
        {"no entries", MakeIco({})},
        {"type 3", MakeIco({{3, 2, dib}}, 3)},
        {"image outside the data", outside},
        {"image of no bytes", MakeIco({{3, 2, ""}})},
        {"odd height", oddHeight},
        {"core header", noHeader},
        {"colour rows cut short", good.substr(0, 22 + 40 + 9)},
    };
    for (const auto& [what, bytes] : cases)
        EXPECT_THROW(DecodeIco(bytes), EImageError) << what;
    // Cut anywhere: an error, or the picture (opaque when its mask is cut
    // off), never a read past the end.
    for (size_t n = 0; n < good.size(); ++n) {
        try {
            auto bitmap = DecodeIco(good.substr(0, n));
            // Any picture that comes back must be the complete one.
            EXPECT_EQ(Pixels(*bitmap), kSix) << n;
        } catch (const EImageError&) {
        }
    }
}

TEST(BitmapFromRgb, RowsTopToBottom) {
    // Two rows of two pixels, three bytes each: red and green on top, blue and grey below.
    const uint8_t rgb[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 128, 128, 128};
    auto bitmap = BitmapFromRgb(2, 2, rgb);
    EXPECT_EQ(Pixels(*bitmap), (std::vector<uint32_t>{kRed, kGreen, kBlue, kGrey}));
    EXPECT_THROW(BitmapFromRgb(0, 2, rgb), EImageError);
}

} // namespace
} // namespace kanvo
