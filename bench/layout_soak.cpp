// Runs many seeds of the layout harness and prints how many ran, how long
// they took and the first failures with their templates.
//   layout_soak [FIRST] [COUNT] [PDF_EVERY]
#include "tests/report/engine/layout_harness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

// Arguments are read with strtoul in base 10, so text that is not a number gives 0; FIRST defaults
// to 1, COUNT to 5000 and PDF_EVERY to 50.
int main(int argc, char** argv) {
    const uint32_t first = argc > 1 ? static_cast<uint32_t>(std::strtoul(argv[1], nullptr, 10)) : 1;
    const uint32_t count =
        argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 5000;
    const uint32_t pdfEvery =
        argc > 3 ? static_cast<uint32_t>(std::strtoul(argv[3], nullptr, 10)) : 50;
    const auto start = std::chrono::steady_clock::now();
    int failures = 0;
    long pages = 0, lines = 0;
    for (uint32_t seed = first; seed < first + count; ++seed) {
        // Seeds divisible by PDF_EVERY also write a PDF under /tmp, so 50 means seeds 50, 100 and
        // so on; 0 turns this off and keeps the modulo from dividing by zero.
        const bool pdf = pdfEvery > 0 && seed % pdfEvery == 0;
        const kanvo::harness::Outcome o = kanvo::harness::RunSeed(seed, pdf, "/tmp");
        pages += o.Pages;
        lines += o.Lines;
        // The first three failures print the whole message and the template; later ones print only
        // the first line of their message.
        if (!o.Ok && ++failures <= 3)
            std::printf("seed %u failed:\n%s\ntemplate:\n%s\n", seed, o.Failure.c_str(),
                        o.Template.c_str());
        else if (!o.Ok)
            std::printf("seed %u failed: %s", seed,
                        o.Failure.substr(0, o.Failure.find('\n') + 1).c_str());
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("seeds %u..%u: %u run, %d failed, %ld pages, %ld lines checked, %.1f s\n", first,
                first + count - 1, count, failures, pages, lines, seconds);
    // The exit status is 1 when any seed failed.
    return failures == 0 ? 0 : 1;
}
