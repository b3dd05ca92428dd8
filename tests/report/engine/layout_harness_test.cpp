// Random templates laid out and checked: every line once and in order, no
// object outside the printable area, no overlapping bands, bookmarks on the
// rows' pages, totals equal to the rows' sums. A failing seed prints its
// template; bench/layout_soak runs many more seeds.
#include "tests/report/engine/layout_harness.h"

#include <gtest/gtest.h>

namespace kanvo {
namespace {

TEST(LayoutHarness, SeededTemplatesLoseNothing) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        // Every tenth seed also goes through the PDF and pdftotext.
        const harness::Outcome o = harness::RunSeed(seed, seed % 10 == 0, ::testing::TempDir());
        ASSERT_TRUE(o.Ok) << "seed " << seed << ":\n" << o.Failure << "template:\n" << o.Template;
    }
}

} // namespace
} // namespace kanvo
