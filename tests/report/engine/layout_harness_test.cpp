// Random templates laid out and checked: every line once and in order, no
// object outside the printable area, no overlapping bands, bookmarks on the
// rows' pages, totals equal to the rows' sums. A failing seed prints its
// template; bench/layout_soak runs many more seeds.
#include "tests/report/engine/layout_harness.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace kanvo {
namespace {

TEST(LayoutHarness, SeededTemplatesLoseNothing) {
    for (uint32_t seed = 1; seed <= 300; ++seed) {
        // Every tenth seed also goes through the PDF and pdftotext.
        const harness::Outcome o = harness::RunSeed(seed, seed % 10 == 0, ::testing::TempDir());
        ASSERT_TRUE(o.Ok) << "seed " << seed << ":\n" << o.Failure << "template:\n" << o.Template;
    }
}

// Exported beside the run, the same templates give the same PDF bytes as
// exported after it: the pages handed over early are the finished ones
// (the prepared pages go to the swap file at every page meanwhile).
TEST(LayoutHarness, ExportBesideTheRunGivesTheSamePdf) {
    const uint32_t last = std::getenv("KANVO_HARNESS_SEEDS")
                              ? static_cast<uint32_t>(std::atoi(std::getenv("KANVO_HARNESS_SEEDS")))
                              : 120;
    int streamed = 0;
    for (uint32_t seed = 1; seed <= last; ++seed) {
        bool again = false;
        const std::string failure = harness::CompareExportBesideRun(seed, again);
        ASSERT_EQ(failure, "") << "seed " << seed;
        streamed += again ? 0 : 1;
    }
    EXPECT_GT(streamed, static_cast<int>(last) / 2); // most are not made again
}

} // namespace
} // namespace kanvo
