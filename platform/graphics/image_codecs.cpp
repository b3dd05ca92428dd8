/*
 * Turns BMP, icon, JPEG and PNG bytes into Bitmaps, encodes a Bitmap as JPEG, and builds a Bitmap
 * from packed RGB bytes. DecodeImage picks the decoder by format. Each decoder checks its header
 * and passes the declared size through CheckSize before any bitmap is allocated, then writes
 * pixels straight into the bitmap's Cairo surface through a PixelWriter. An icon's bitmap image is
 * rewrapped as a BMP file and handed to DecodeBmp, and an icon's PNG image goes to DecodePng.
 * Pixels that are not opaque are blended onto white and their coverage is kept with SetAlpha.
 * Every failure leaves as an EImageError.
 */
#include "platform/graphics/image_codecs.h"

#include <cairo.h>
#include <csetjmp>

// libjpeg's headers need <cstdio> before them.
#include <cstdio>
#include <jerror.h>
#include <jpeglib.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kanvo {
namespace {

// ---- little helpers ----

uint32_t U16(std::string_view b, size_t at) {
    // Little-endian 16-bit read with no bounds check: callers keep at + 1 inside b.
    return static_cast<uint8_t>(b[at]) |
           (static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8);
}

// Little-endian 32-bit read from two halves. Callers keep at + 3 inside b.
uint32_t U32(std::string_view b, size_t at) {
    return U16(b, at) | (U16(b, at + 2) << 16);
}

// The sizes arrive as long long, so the product of two 32-bit sides cannot overflow. Zero or
// negative sides, such as a BMP width read as -5, throw before any allocation.
void CheckSize(const char* format, long long width, long long height) {
    if (width <= 0 || height <= 0)
        throw EImageError(Format("%s image has no pixels (%d x %d).", {format, width, height}));
    if (width > kMaxImageSide || height > kMaxImageSide || width * height > kMaxImagePixels)
        throw EImageError(
            Format("%s image of %d x %d pixels is too large.", {format, width, height}));
}

// Writes pixels straight into a bitmap's surface.
class PixelWriter {
public:
    // Flushing before taking the data pointer makes Cairo finish pending drawing, so direct writes
    // are not overtaken by it.
    explicit PixelWriter(Bitmap& bitmap)
        : surface_(bitmap.Surface()), width_(bitmap.Width()), height_(bitmap.Height()) {
        cairo_surface_flush(surface_);
        data_ = cairo_image_surface_get_data(surface_);
        stride_ = cairo_image_surface_get_stride(surface_);
    }
    // Marks the whole surface dirty so Cairo drops anything cached from the pixels written here.
    // Writes stay valid only while the writer lives.
    ~PixelWriter() { cairo_surface_mark_dirty(surface_); }
    PixelWriter(const PixelWriter&) = delete;
    PixelWriter& operator=(const PixelWriter&) = delete;
    // The stride can exceed Width() * 4, so rows are found by byte offset, never by pixel count.
    uint32_t* Row(int y) {
        return reinterpret_cast<uint32_t*>(data_ + static_cast<ptrdiff_t>(y) * stride_);
    }
    // Red goes in bits 23-16, green in 15-8, blue in 7-0, and the top byte is zero. Each argument
    // must already be 0..255.
    static uint32_t Pack(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }
    int Width() const { return width_; }
    int Height() const { return height_; }

private:
    cairo_surface_t* surface_;
    unsigned char* data_ = nullptr;
    int stride_ = 0;
    int width_, height_;
};

// ---- BMP ----

// One colour channel of a bit-field pixel.
struct Channel {
    uint32_t mask = 0;
    int shift = 0;
    uint32_t max = 0;
    // For mask 0x7C00: shift 10, five set bits, max 31. A zero mask leaves max 0, and the channel
    // then reads as 0.
    explicit Channel(uint32_t m) : mask(m) {
        if (m == 0)
            return;
        shift = std::countr_zero(m);
        const int bits = std::popcount(m >> shift);
        max = bits >= 32 ? 0xFFFFFFFFu : (1u << bits) - 1;
    }
    // Scales the field to 0..255. With mask 0x7C00, a field of 16 gives 16 * 255 / 31 = 131. The
    // 64-bit product keeps a 32-bit field times 255 from overflowing.
    uint32_t Value(uint32_t pixel) const {
        if (max == 0)
            return 0;
        const uint64_t v = (pixel & mask) >> shift;
        return static_cast<uint32_t>(v * 255 / max);
    }
};

} // namespace

// Handles the 12-byte core header and headers of 40 bytes or more. Pixels are uncompressed or bit
// fields, at 1, 4, 8, 16, 24 or 32 bits.
std::unique_ptr<Bitmap> DecodeBmp(std::string_view b) {
    if (b.size() < 18 || b[0] != 'B' || b[1] != 'M')
        throw EImageError("BMP data is too short or has no \"BM\" signature.");
    const uint32_t dataOffset = U32(b, 10);
    const uint32_t headerSize = U32(b, 14);
    // Sizes between 13 and 39 are rejected. Every size accepted here is checked against the data
    // length next.
    if (headerSize != 12 && headerSize < 40)
        throw EImageError(Format("BMP header of %d bytes is not supported.", {headerSize}));
    if (14ULL + headerSize > b.size())
        throw EImageError("BMP data is cut short in its header.");
    long long width, height;
    uint32_t bpp, compression = 0, colorsUsed = 0;
    bool topDown = false;
    // The 12-byte header holds 16-bit sides and no compression or palette count. The longer
    // headers hold signed 32-bit sides.
    if (headerSize == 12) {
        width = U16(b, 18);
        height = U16(b, 20);
        bpp = U16(b, 24);
    } else {
        width = static_cast<int32_t>(U32(b, 18));
        height = static_cast<int32_t>(U32(b, 22));
        bpp = U16(b, 28);
        compression = U32(b, 30);
        colorsUsed = U32(b, 46);
        // A negative height means the rows are stored top to bottom. The height is made positive
        // so CheckSize and the row loop see the real count.
        if (height < 0) {
            topDown = true;
            height = -height;
        }
    }
    CheckSize("BMP", width, height);
    // Compression 3 and 6 take their channel layout from masks. Both are accepted only at 16 or 32
    // bits.
    const bool bitFields = compression == 3 || compression == 6;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        throw EImageError(Format("BMP with %d bits per pixel is not supported.", {bpp}));
    if (!(compression == 0 || (bitFields && (bpp == 16 || bpp == 32))))
        throw EImageError(Format("BMP compression %d is not supported.", {compression}));

    // Masks follow a 40-byte header and are part of the longer ones.
    size_t paletteStart = 14 + headerSize;
    uint32_t masks[3] = {0, 0, 0};
    // Masks used when the file gives none: 5-5-5 at 16 bits, 8-8-8 (blue in the low byte) at 32
    // bits.
    if (bpp == 16)
        masks[0] = 0x7C00, masks[1] = 0x03E0, masks[2] = 0x001F;
    else if (bpp == 32)
        masks[0] = 0xFF0000, masks[1] = 0xFF00, masks[2] = 0xFF;
    // Masks are read at offset 54, just past a 40-byte header. Only with exactly 40 bytes do they
    // sit between header and palette and push the palette back: 12 bytes for three masks, or 16
    // for compression 6, which adds a fourth.
    if (bitFields) {
        if (54 + 12 > b.size())
            throw EImageError("BMP data is cut short in its colour masks.");
        for (int i = 0; i < 3; ++i)
            masks[i] = U32(b, 54 + 4 * static_cast<size_t>(i));
        if (headerSize == 40)
            paletteStart += compression == 6 ? 16 : 12;
    }

    // Palette: as many entries as the header names and the data holds;
    // indices past them are black.
    std::vector<uint32_t> palette;
    // Core-header entries are 3 bytes (B, G, R); the others are 4. The count is 2^bpp, cut to the
    // header's colour count and to the whole entries that fit before dataOffset or the end of the
    // data. An 8-bit file naming 16 colours keeps 16.
    if (bpp <= 8) {
        const size_t entry = headerSize == 12 ? 3 : 4;
        size_t count = size_t{1} << bpp;
        if (headerSize != 12 && colorsUsed != 0 && colorsUsed < count)
            count = colorsUsed;
        size_t end = b.size();
        if (dataOffset > paletteStart && dataOffset <= b.size())
            end = dataOffset;
        const size_t available = end > paletteStart ? (end - paletteStart) / entry : 0;
        count = std::min(count, available);
        for (size_t i = 0; i < count; ++i) {
            const size_t at = paletteStart + i * entry;
            palette.push_back(PixelWriter::Pack(static_cast<uint8_t>(b[at + 2]),
                                                static_cast<uint8_t>(b[at + 1]),
                                                static_cast<uint8_t>(b[at])));
        }
    }
    // Rows are padded to 4 bytes. Width 3 at 24 bits gives 72 bits: stride (72 + 31) / 32 * 4 =
    // 12, of which rowBytes = 9 are pixels.
    const uint64_t stride = (static_cast<uint64_t>(width) * bpp + 31) / 32 * 4;
    const uint64_t rowBytes = (static_cast<uint64_t>(width) * bpp + 7) / 8;
    // A dataOffset inside the header or past the data is ignored, and the pixels are taken to
    // start right after the palette. DecodeIco relies on this by writing an offset of 0.
    const uint64_t start = dataOffset >= 14 + headerSize && dataOffset < b.size()
                               ? dataOffset
                               : paletteStart + palette.size() * (headerSize == 12 ? 3 : 4);
    // The last row may lack its padding.
    if (start + stride * static_cast<uint64_t>(height - 1) + rowBytes > b.size())
        throw EImageError(
            Format("BMP pixel data is cut short (%d x %d pixels, %d bits).", {width, height, bpp}));

    auto bitmap = Bitmap::Create(static_cast<int>(width), static_cast<int>(height));
    PixelWriter out(*bitmap);
    const Channel r(masks[0]), g(masks[1]), bl(masks[2]);
    const auto* bytes = reinterpret_cast<const uint8_t*>(b.data());
    // Without topDown the first stored row is the bottom one, so file row y goes to bitmap row
    // height - 1 - y.
    for (long long y = 0; y < height; ++y) {
        const uint8_t* src = bytes + start + stride * static_cast<uint64_t>(y);
        uint32_t* dst = out.Row(static_cast<int>(topDown ? y : height - 1 - y));
        for (long long x = 0; x < width; ++x) {
            uint32_t px;
            switch (bpp) {
            case 1:
            case 4:
            case 8: {
                // Pixels are packed from the high bits down. At 4 bits and x = 3: bit 12, byte 1,
                // shift 8 - 4 - 4 = 0, so the low nibble is read.
                const uint64_t bit = static_cast<uint64_t>(x) * bpp;
                const unsigned shift = 8 - bpp - static_cast<unsigned>(bit % 8);
                const uint32_t index = (src[bit / 8] >> shift) & ((1u << bpp) - 1);
                // An index past the palette read above becomes black.
                px = index < palette.size() ? palette[index] : 0;
                break;
            }
            case 16: {
                const uint32_t v = src[2 * x] | (static_cast<uint32_t>(src[2 * x + 1]) << 8);
                px = PixelWriter::Pack(r.Value(v), g.Value(v), bl.Value(v));
                break;
            }
            // 24-bit pixels are stored blue, green, red, so the bytes are packed in reverse order.
            case 24:
                px = PixelWriter::Pack(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
                break;
            // 32-bit pixels form one little-endian word that the channel masks split. Any alpha
            // bits are ignored here.
            default: {
                const uint8_t* p = src + 4 * x;
                const uint32_t v = p[0] | (static_cast<uint32_t>(p[1]) << 8) |
                                   (static_cast<uint32_t>(p[2]) << 16) |
                                   (static_cast<uint32_t>(p[3]) << 24);
                px = PixelWriter::Pack(r.Value(v), g.Value(v), bl.Value(v));
                break;
            }
            }
            dst[x] = px;
        }
    }
    return bitmap;
}

// ---- ICO ----
//
// An icon file is a directory of images, each a PNG file or a DIB whose
// height counts its colour rows and the rows of its AND mask together (a set
// mask bit is a transparent pixel). Of the images the first is decoded: its
// size is the one the picture reports. A 32-bit image with any non-zero alpha
// byte takes its transparency from those bytes instead of the mask.
std::unique_ptr<Bitmap> DecodeIco(std::string_view b) {
    // The directory has 6 bytes of header plus at least one 16-byte entry. The type word at offset
    // 2 may be 0, 1 or 2, and the image count at offset 4 must not be 0.
    if (b.size() < 6 + 16 || U16(b, 2) > 2 || U16(b, 4) == 0)
        throw EImageError("Icon data is too short or has no icon directory.");
    // In the first entry, the image's byte count is at +8 and its offset at +12.
    const uint32_t offset = U32(b, 6 + 12);
    if (offset >= b.size())
        throw EImageError(Format("Icon image at offset %d lies outside the %d bytes of data.",
                                 {offset, static_cast<long long>(b.size())}));
    // A byte count past the end takes what is there.
    const std::string_view image = b.substr(offset, U32(b, 6 + 8));
    // The eight PNG signature bytes mark an embedded PNG file, which is decoded whole.
    if (image.size() >= 8 && image.substr(0, 8) == std::string_view("\x89PNG\r\n\x1a\n", 8))
        return DecodePng(image);

    // Only headers of 40 bytes or more are accepted, which keeps the reads at offsets 4 to 35 and
    // at 32 inside image.
    const uint32_t headerSize = image.size() >= 4 ? U32(image, 0) : 0;
    if (headerSize < 40 || image.size() < headerSize)
        throw EImageError("Icon image has no bitmap header.");
    const long long width = static_cast<int32_t>(U32(image, 4));
    const long long bothHeights = static_cast<int32_t>(U32(image, 8));
    const uint32_t bpp = U16(image, 14);
    const uint32_t compression = U32(image, 16);
    const long long height = bothHeights / 2;
    // An odd or non-positive combined height cannot split into equal colour and mask halves. A
    // height of 64 gives 32 colour rows.
    if (bothHeights <= 0 || bothHeights % 2 != 0)
        throw EImageError(
            Format("Icon bitmap height %d does not hold colour and mask rows.", {bothHeights}));
    CheckSize("Icon", width, height);

    // The colour rows as a BMP file of half the height.
    std::string bmp = "BM";
    // A 14-byte file header: "BM", the file size, then two zero words. The last zero is the pixel
    // offset, so DecodeBmp places the pixels right after the palette.
    for (uint32_t v : {static_cast<uint32_t>(14 + image.size()), 0u, 0u})
        for (int i = 0; i < 4; ++i)
            bmp += static_cast<char>((v >> (8 * i)) & 0xFF);
    // The info header's height field is 8 bytes into it, at offset 22 of the new file. It is
    // overwritten with the half height so that DecodeBmp reads colour rows only.
    const size_t heightAt = bmp.size() + 8;
    bmp += image;
    for (int i = 0; i < 4; ++i)
        bmp[heightAt + static_cast<size_t>(i)] =
            static_cast<char>((static_cast<uint32_t>(height) >> (8 * i)) & 0xFF);
    std::unique_ptr<Bitmap> bitmap = DecodeBmp(bmp);

    // Where the colour rows end, counted as DecodeBmp counts them.
    size_t colours = headerSize;
    if (headerSize == 40 && (compression == 3 || compression == 6) && (bpp == 16 || bpp == 32))
        colours += compression == 6 ? 16 : 12;
    if (bpp <= 8) {
        size_t count = size_t{1} << bpp;
        const uint32_t used = U32(image, 32);
        if (used != 0 && used < count)
            count = used;
        colours += std::min(count, (image.size() - std::min(image.size(), colours)) / 4) * 4;
    }
    const uint64_t w = static_cast<uint64_t>(width), h = static_cast<uint64_t>(height);
    const uint64_t colourStride = (w * bpp + 31) / 32 * 4;
    const uint64_t maskStart = colours + colourStride * h;
    // The AND mask has 1 bit per pixel, with rows padded to 4 bytes. Width 16 gives a stride of 4.
    const uint64_t maskStride = (w + 31) / 32 * 4;

    std::vector<uint8_t> alpha(static_cast<size_t>(w * h), 255);
    bool opaque = true;
    const auto* bytes = reinterpret_cast<const uint8_t*>(image.data());
    bool alphaBytes = false;
    // An all-zero alpha channel in a 32-bit image counts as unused, so the mask decides
    // transparency. The scan stops at the first non-zero alpha byte.
    if (bpp == 32 && compression == 0)
        for (uint64_t y = 0; y < h && !alphaBytes; ++y)
            for (uint64_t x = 0; x < w && !alphaBytes; ++x)
                alphaBytes = bytes[colours + colourStride * y + 4 * x + 3] != 0;
    if (alphaBytes) {
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x) {
                const uint8_t a = bytes[colours + colourStride * y + 4 * x + 3];
                // Stored rows run bottom-up while alpha runs top-down, so stored row y fills alpha
                // row h - 1 - y.
                alpha[static_cast<size_t>((h - 1 - y) * w + x)] = a;
                opaque = opaque && a == 255;
            }
    } else if (maskStart + maskStride * (h - 1) + (w + 7) / 8 <= image.size()) {
        for (uint64_t y = 0; y < h; ++y) {
            const uint8_t* row = bytes + maskStart + maskStride * y;
            for (uint64_t x = 0; x < w; ++x)
                if (row[x / 8] & (0x80 >> (x % 8))) {
                    alpha[static_cast<size_t>((h - 1 - y) * w + x)] = 0;
                    opaque = false;
                }
        }
    }
    // A fully opaque icon keeps its colours unchanged and gets no alpha.
    if (opaque)
        return bitmap;
    // Colours as put on white, as for every picture with transparency.
    PixelWriter out(*bitmap);
    for (int y = 0; y < out.Height(); ++y) {
        uint32_t* row = out.Row(y);
        for (int x = 0; x < out.Width(); ++x) {
            const uint32_t a = alpha[static_cast<size_t>(y) * w + static_cast<size_t>(x)];
            if (a == 255)
                continue;
            // Blends onto white with rounding: a = 128 and c = 0 give (0 + 255 * 127 + 127) / 255
            // = 127. At a = 0 every channel becomes 255.
            auto blend = [a](uint32_t c) { return (c * a + 255 * (255 - a) + 127) / 255; };
            const uint32_t px = row[x];
            row[x] = PixelWriter::Pack(blend((px >> 16) & 0xFF), blend((px >> 8) & 0xFF),
                                       blend(px & 0xFF));
        }
    }
    bitmap->SetAlpha(std::move(alpha));
    return bitmap;
}

// ---- JPEG (libjpeg) ----
//
// libjpeg reports fatal errors through error_exit, which must not return;
// it jumps back to the setjmp of the one function that drives libjpeg. That
// function has no state of its own: the libjpeg structures and everything it
// fills live in its caller, so the jump skips no destructor and leaves no
// local value indeterminate. The caller then raises.
namespace {

// mgr comes first, so the cinfo->err pointer libjpeg holds is also the address of the whole state.
// JpegErrorExit casts it back on that basis.
struct JpegErrorState {
    jpeg_error_mgr mgr;
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// The message is formatted before the jump, while cinfo is still intact, because the setjmp branch
// destroys it.
[[noreturn]] void JpegErrorExit(j_common_ptr cinfo) {
    auto* state = reinterpret_cast<JpegErrorState*>(cinfo->err);
    (*cinfo->err->format_message)(cinfo, state->message);
    std::longjmp(state->jump, 1);
}

// Warnings are ignored, except running out of data: a cut-off file is an
// error, not a picture filled up with grey.
void JpegEmitMessage(j_common_ptr cinfo, int level) {
    // Level -1 is a warning. Only the premature end-of-data warning is turned into a fatal error,
    // and every other message is dropped.
    if (level == -1 && cinfo->err->msg_code == JWRN_JPEG_EOF)
        JpegErrorExit(cinfo);
}

void InitJpegErrors(JpegErrorState& state) {
    jpeg_std_error(&state.mgr);
    state.mgr.error_exit = JpegErrorExit;
    state.mgr.emit_message = JpegEmitMessage;
    state.message[0] = 0;
}

// The decoder fills width, height and the colour flags, and writes rows into the caller's vector.
// sizeError is set to "size" or "data" when the declared size is refused, and nothing is decoded
// then.
struct JpegDecoded {
    int width = 0, height = 0;
    bool cmyk = false, invertedCmyk = false;
    std::vector<uint8_t>* pixels = nullptr; // rows of 3 (RGB) or 4 (CMYK) bytes per pixel
    const char* sizeError = nullptr;
};

// Returns false with state.message set when libjpeg failed.
bool RunJpegDecoder(const uint8_t* data, size_t size, JpegDecoded* out, JpegErrorState* state,
                    jpeg_decompress_struct* info) {
    jpeg_decompress_struct& cinfo = *info;
    cinfo.err = &state->mgr;
    // setjmp returns non-zero when JpegErrorExit jumps here. The struct is then destroyed and
    // false tells the caller to throw with state->message.
    if (setjmp(state->jump)) {
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // CMYK and YCCK pictures are output as 4-byte CMYK. An Adobe marker means the file stores its
    // inks inverted.
    if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
        cinfo.out_color_space = JCS_CMYK;
        out->cmyk = true;
        out->invertedCmyk = cinfo.saw_Adobe_marker;
    } else {
        cinfo.out_color_space = JCS_RGB;
    }
    const long long w = cinfo.image_width, h = cinfo.image_height;
    // Checked before any scanline buffer exists. The sides are clamped to 2^30 so they fit in int,
    // and the caller reports them through CheckSize.
    if (w <= 0 || h <= 0 || w > kMaxImageSide || h > kMaxImageSide || w * h > kMaxImagePixels) {
        out->width = static_cast<int>(std::min<long long>(w, 1LL << 30));
        out->height = static_cast<int>(std::min<long long>(h, 1LL << 30));
        out->sizeError = "size";
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    // Every 8 x 8 block takes at least one bit of coded data, so a short
    // file cannot declare a huge picture (libjpeg would fill in the missing
    // rest and allocate all of it).
    if (w * h > static_cast<long long>(size) * 8 * 64) {
        out->width = static_cast<int>(w);
        out->height = static_cast<int>(h);
        out->sizeError = "data";
        jpeg_destroy_decompress(&cinfo);
        return true;
    }
    jpeg_start_decompress(&cinfo);
    out->width = static_cast<int>(cinfo.output_width);
    out->height = static_cast<int>(cinfo.output_height);
    // output_components is 3 for RGB or 4 for CMYK, which matches JpegDecoded's row layout.
    const size_t rowBytes =
        static_cast<size_t>(cinfo.output_width) * static_cast<size_t>(cinfo.output_components);
    out->pixels->resize(rowBytes * cinfo.output_height);
    // One scanline per call, written in place into the contiguous buffer at its row offset.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out->pixels->data() + rowBytes * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return true;
}

struct JpegEncoded {
    unsigned char* buffer = nullptr; // malloc'ed by libjpeg's memory destination
    unsigned long size = 0;
};

// The caller owns the struct and the output buffer. jpeg_mem_dest allocates the buffer, and the
// caller frees it with free.
bool RunJpegEncoder(const uint8_t* rgb, int width, int height, int quality, JpegEncoded* out,
                    JpegErrorState* state, jpeg_compress_struct* info) {
    jpeg_compress_struct& cinfo = *info;
    cinfo.err = &state->mgr;
    if (setjmp(state->jump)) {
        jpeg_destroy_compress(&cinfo);
        return false;
    }
    jpeg_create_compress(&cinfo);
    jpeg_mem_dest(&cinfo, &out->buffer, &out->size);
    cinfo.image_width = static_cast<JDIMENSION>(width);
    cinfo.image_height = static_cast<JDIMENSION>(height);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // jpeg_set_defaults reads in_color_space, so the colour space must be set first. TRUE limits
    // the quantisation tables to baseline values.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    jpeg_start_compress(&cinfo, TRUE);
    const size_t rowBytes = static_cast<size_t>(width) * 3;
    while (cinfo.next_scanline < cinfo.image_height) {
        // libjpeg takes non-const rows but only reads them when compressing.
        auto row = const_cast<JSAMPROW>(rgb + rowBytes * cinfo.next_scanline);
        jpeg_write_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return true;
}

} // namespace

// Checks for the FF D8 start marker before handing the bytes to libjpeg.
std::unique_ptr<Bitmap> DecodeJpeg(std::string_view bytes) {
    if (bytes.size() < 2 || static_cast<uint8_t>(bytes[0]) != 0xFF ||
        static_cast<uint8_t>(bytes[1]) != 0xD8)
        throw EImageError("JPEG data has no start-of-image marker.");
    std::vector<uint8_t> pixels;
    JpegDecoded decoded;
    decoded.pixels = &pixels;
    JpegErrorState state;
    InitJpegErrors(state);
    jpeg_decompress_struct cinfo;
    // The struct is zeroed before libjpeg touches it, and the decoder sets its err pointer before
    // creating it.
    std::memset(&cinfo, 0, sizeof cinfo);
    if (!RunJpegDecoder(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &decoded,
                        &state, &cinfo))
        throw EImageError(Format("JPEG data cannot be decoded: %s.", {state.message}));
    // The "data" refusal has its own message. A "size" refusal is reported by CheckSize, which
    // throws for the same limits.
    if (decoded.sizeError && std::string_view(decoded.sizeError) == "data")
        throw EImageError(
            Format("JPEG data of %d bytes is too short for %d x %d pixels.",
                   {static_cast<long long>(bytes.size()), decoded.width, decoded.height}));
    if (decoded.sizeError)
        CheckSize("JPEG", decoded.width, decoded.height);
    auto bitmap = Bitmap::Create(decoded.width, decoded.height);
    PixelWriter out(*bitmap);
    // Rows are tightly packed at 3 or 4 bytes per pixel, so row y starts at y * width * n.
    const size_t n = decoded.cmyk ? 4 : 3;
    for (int y = 0; y < decoded.height; ++y) {
        const uint8_t* src = pixels.data() + static_cast<size_t>(y) * decoded.width * n;
        uint32_t* dst = out.Row(y);
        for (int x = 0; x < decoded.width; ++x, src += n) {
            if (!decoded.cmyk) {
                dst[x] = PixelWriter::Pack(src[0], src[1], src[2]);
                continue;
            }
            // Adobe files store CMYK inverted (255 = no ink).
            uint32_t c = src[0], m = src[1], ye = src[2], k = src[3];
            // Both paths end with every value in the inverted form (255 = no ink). Each colour is
            // then its own value times black's, over 255: c = 128 with k = 255 gives 128.
            if (!decoded.invertedCmyk)
                c = 255 - c, m = 255 - m, ye = 255 - ye, k = 255 - k;
            dst[x] = PixelWriter::Pack(c * k / 255, m * k / 255, ye * k / 255);
        }
    }
    return bitmap;
}

// Quality is clamped to 1..100, so 0 encodes at 1.
std::string EncodeJpeg(const Bitmap& bitmap, int quality) {
    quality = std::clamp(quality, 1, 100);
    const std::vector<uint8_t> rgb = bitmap.ToRgb();
    JpegEncoded encoded;
    JpegErrorState state;
    InitJpegErrors(state);
    jpeg_compress_struct cinfo;
    std::memset(&cinfo, 0, sizeof cinfo);
    const bool ok = RunJpegEncoder(rgb.data(), bitmap.Width(), bitmap.Height(), quality, &encoded,
                                   &state, &cinfo);
    std::string result;
    // The encoded bytes are copied before free, and the buffer is freed on failure too. The throw
    // comes after the free so nothing is lost.
    if (ok && encoded.buffer)
        result.assign(reinterpret_cast<const char*>(encoded.buffer), encoded.size);
    std::free(encoded.buffer);
    if (!ok)
        throw EImageError(Format("JPEG encoding failed: %s.", {state.message}));
    return result;
}

// ---- PNG (Cairo's reader) ----
namespace {

struct PngSource {
    std::string_view bytes;
    size_t position = 0;
};

cairo_status_t ReadPng(void* closure, unsigned char* data, unsigned int length) {
    auto* source = static_cast<PngSource*>(closure);
    // Cairo asks for exact lengths. A request longer than the bytes left fails the read, which
    // ends decoding with an error.
    if (source->bytes.size() - source->position < length)
        return CAIRO_STATUS_READ_ERROR;
    std::memcpy(data, source->bytes.data() + source->position, length);
    source->position += length;
    return CAIRO_STATUS_SUCCESS;
}

} // namespace

std::unique_ptr<Bitmap> DecodePng(std::string_view bytes) {
    static constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
    // 26 bytes cover the signature, the first chunk's length and type, and IHDR's width, height,
    // bit depth and colour type at offsets 16, 20, 24 and 25.
    if (bytes.size() < 26 || bytes.substr(0, 8) != std::string_view(kSignature, 8) ||
        bytes.substr(12, 4) != "IHDR")
        throw EImageError("PNG data has no PNG signature or header.");
    auto be32 = [&](size_t at) {
        return (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24) |
               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16) |
               (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8) |
               static_cast<uint8_t>(bytes[at + 3]);
    };
    const uint32_t width = be32(16), height = be32(20);
    CheckSize("PNG", width, height);
    // Deflate packs at most 1032 bytes into one: image data shorter than the
    // rows it declares (a filter byte and the row's samples each) would be
    // decoded into a surface of the declared size for nothing.
    static constexpr int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    const uint8_t depth = static_cast<uint8_t>(bytes[24]), colour = static_cast<uint8_t>(bytes[25]);
    const uint64_t bitsPerPixel = uint64_t{depth} * (colour < 7 ? kChannels[colour] : 0);
    uint64_t packed = 0;
    // Each chunk is a length, a type, the data and a CRC, hence 12 + length. A length past the end
    // counts only the bytes present.
    for (uint64_t at = 8; at + 8 <= bytes.size();) {
        const uint64_t length = be32(static_cast<size_t>(at));
        const std::string_view type = bytes.substr(static_cast<size_t>(at) + 4, 4);
        if (type == "IDAT")
            packed += std::min<uint64_t>(length, bytes.size() - at - 8);
        if (type == "IEND")
            break;
        at += 12 + length;
    }
    const uint64_t rows = uint64_t{height} * (1 + (uint64_t{width} * bitsPerPixel + 7) / 8);
    // 64 bytes of slack allow for small images. Example: 10000 x 10000 RGB needs 300,010,000 row
    // bytes, so at least 290,644 IDAT bytes.
    if (rows > (packed + 64) * 1032)
        throw EImageError(Format("PNG data of %d bytes is too short for %d x %d pixels.",
                                 {static_cast<long long>(bytes.size()),
                                  static_cast<long long>(width), static_cast<long long>(height)}));
    PngSource source{bytes};
    cairo_surface_t* image = cairo_image_surface_create_from_png_stream(ReadPng, &source);
    if (cairo_surface_status(image) != CAIRO_STATUS_SUCCESS) {
        std::string reason = cairo_status_to_string(cairo_surface_status(image));
        cairo_surface_destroy(image);
        throw EImageError(Format("PNG data cannot be decoded: %s.", {reason}));
    }
    const int w = cairo_image_surface_get_width(image), h = cairo_image_surface_get_height(image);
    std::unique_ptr<Bitmap> bitmap;
    // If the bitmap cannot be created, the decoded surface is destroyed before the exception
    // travels on.
    try {
        bitmap = Bitmap::Create(w, h);
    } catch (...) {
        cairo_surface_destroy(image);
        throw;
    }
    cairo_t* cr = cairo_create(bitmap->Surface()); // white already: alpha goes on white
    cairo_set_source_surface(cr, image, 0, 0);
    cairo_paint(cr);
    cairo_destroy(cr);
    // The coverage, kept when some pixel is not opaque.
    if (cairo_image_surface_get_format(image) == CAIRO_FORMAT_ARGB32) {
        cairo_surface_flush(image);
        const unsigned char* data = cairo_image_surface_get_data(image);
        const int stride = cairo_image_surface_get_stride(image);
        std::vector<uint8_t> alpha(static_cast<size_t>(w) * static_cast<size_t>(h));
        bool opaque = true;
        for (int y = 0; y < h; ++y) {
            const auto* row =
                reinterpret_cast<const uint32_t*>(data + static_cast<ptrdiff_t>(y) * stride);
            for (int x = 0; x < w; ++x) {
                const uint8_t a = static_cast<uint8_t>(row[x] >> 24);
                alpha[static_cast<size_t>(y) * static_cast<size_t>(w) + static_cast<size_t>(x)] = a;
                opaque = opaque && a == 255;
            }
        }
        if (!opaque)
            bitmap->SetAlpha(std::move(alpha));
    }
    cairo_surface_destroy(image);
    return bitmap;
}

// A value outside the four enumerators falls out of the switch and throws.
std::unique_ptr<Bitmap> DecodeImage(ImageFormat format, std::string_view bytes) {
    switch (format) {
    case ImageFormat::Bmp:
        return DecodeBmp(bytes);
    case ImageFormat::Jpeg:
        return DecodeJpeg(bytes);
    case ImageFormat::Png:
        return DecodePng(bytes);
    case ImageFormat::Ico:
        return DecodeIco(bytes);
    }
    throw EImageError("Unknown image format.");
}

// rgb must hold width * height tightly packed triples in red, green, blue order, top row first.
std::unique_ptr<Bitmap> BitmapFromRgb(int width, int height, const uint8_t* rgb) {
    CheckSize("RGB", width, height);
    auto bitmap = Bitmap::Create(width, height);
    PixelWriter out(*bitmap);
    for (int y = 0; y < out.Height(); ++y) {
        uint32_t* dst = out.Row(y);
        for (int x = 0; x < out.Width(); ++x, rgb += 3)
            dst[x] = PixelWriter::Pack(rgb[0], rgb[1], rgb[2]);
    }
    return bitmap;
}

} // namespace kanvo
