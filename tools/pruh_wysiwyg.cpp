// pruh png-diff: how far two renderings of one page differ, for the test
// that holds the PDF to the preview.
#include "platform/exception.h"
#include "platform/files.h"
#include "platform/graphics/canvas.h"
#include "platform/graphics/image_codecs.h"
#include "tools/pruh_commands.h"

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kanvo::pruh {
namespace {

struct Channels {
    int r, g, b;
};

// Red sits in the low byte, green in bits 8 to 15 and blue in bits 16 to 23; the top byte is
// ignored.
Channels Split(uint32_t c) {
    return {static_cast<int>(c & 0xFF), static_cast<int>((c >> 8) & 0xFF),
            static_cast<int>((c >> 16) & 0xFF)};
}

// Ink: any channel clearly below white.
bool Ink(const Channels& c) {
    // With the threshold at 224, (230, 230, 200) counts as ink because of its blue channel alone.
    return c.r < 224 || c.g < 224 || c.b < 224;
}

bool Close(const Channels& a, const Channels& b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance;
}

// A pixel of `a` is matched when a pixel of `b` at most `reach` pixels away
// (in x and y) has nearly its colour.
bool Matched(const Bitmap& a, const Bitmap& b, int x, int y, int reach, int tolerance) {
    // The search covers a square of (2·reach+1)² pixels around (x, y), which is 9 pixels for reach
    // 1, and stops at the first close colour.
    const Channels c = Split(a.Pixel(x, y));
    for (int dy = -reach; dy <= reach; ++dy)
        for (int dx = -reach; dx <= reach; ++dx)
            if (Close(c, Split(b.Pixel(x + dx, y + dy)), tolerance))
                return true;
    return false;
}

PruhCommand pngDiff{
    "png-diff", "A.png B.png [--reach PX] [--tolerance N] [--out DIFF.png]",
    "compare two renderings of a page: prints the ink pixels (in either image) and the share "
    "of them without a pixel of nearly the same colour within PX pixels (default 1) in the "
    "other image (colour tolerance N of 255, default 96)",
    [](const std::vector<std::string>& args) {
        if (args.size() < 2)
            return UsageError("png-diff");
        int reach = 1, tolerance = 96;
        std::string out;
        // Options are read in pairs after the two file names. A final option word with no value
        // after it is ignored, and an unknown option word is a usage error.
        for (size_t i = 2; i + 1 < args.size(); i += 2) {
            if (args[i] == "--reach")
                reach = std::stoi(args[i + 1]);
            else if (args[i] == "--tolerance")
                tolerance = std::stoi(args[i + 1]);
            else if (args[i] == "--out")
                out = args[i + 1];
            else
                return UsageError("png-diff");
        }
        try {
            auto a = DecodePng(ReadFileBytes(args[0]));
            auto b = DecodePng(ReadFileBytes(args[1]));
            // The diff image covers the larger width and the larger height of the two images.
            const int w = std::max(a->Width(), b->Width()), h = std::max(a->Height(), b->Height());
            auto diff = Bitmap::Create(w, h);
            long ink = 0, differing = 0;
            {
                CairoCanvas canvas(*diff);
                for (int y = 0; y < h; ++y)
                    for (int x = 0; x < w; ++x) {
                        const bool inkA = Ink(Split(a->Pixel(x, y)));
                        const bool inkB = Ink(Split(b->Pixel(x, y)));
                        // Pixels that are white in both images are skipped, so the share printed
                        // is of ink pixels only.
                        if (!inkA && !inkB)
                            continue;
                        ++ink;
                        // The match is tested in both directions, so ink present in only one of
                        // the images counts as differing.
                        const bool missingInB = !Matched(*a, *b, x, y, reach, tolerance);
                        const bool missingInA = !Matched(*b, *a, x, y, reach, tolerance);
                        if (missingInB || missingInA) {
                            ++differing;
                            // When ink is missing on both sides, the missingInB colour is the one
                            // drawn; matched ink is drawn light grey.
                            canvas.FillRect(
                                {static_cast<double>(x), static_cast<double>(y), x + 1.0, y + 1.0},
                                missingInB ? 0x0000FF : 0xFF0000);
                        } else {
                            canvas.FillRect(
                                {static_cast<double>(x), static_cast<double>(y), x + 1.0, y + 1.0},
                                0xD0D0D0);
                        }
                    }
                // The canvas is finished, and its block closed, before SavePng reads the bitmap.
                canvas.Finish();
            }
            if (!out.empty())
                diff->SavePng(out);
            // With no ink, the share is 0 instead of a division by zero. For example, 12 differing
            // pixels of 480 prints 2.50 %.
            const double share = ink == 0 ? 0 : 100.0 * static_cast<double>(differing) / ink;
            std::printf("%ld of %ld ink pixels differ (%.2f %%)\n", differing, ink, share);
            // The exit code is 0 whatever the share; judging the printed figures is left to the
            // caller.
            return 0;
        } catch (const std::exception& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }};

} // namespace
} // namespace kanvo::pruh
