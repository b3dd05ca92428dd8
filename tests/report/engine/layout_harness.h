// A generator of random banded templates and the checks that prove their
// layout loses nothing: each seed builds a template (page header and footer,
// title, master rows from a data source or virtual rows, long stretching
// memos, AllowSplit, KeepTogether, KeepChild, KeepFooter, KeepHeader,
// headers, footers, groups, child bands, detail rows, multi-column bands),
// runs it and checks the prepared pages (and, when asked, the PDF's text).
#pragma once

#include <cstdint>
#include <string>

namespace kanvo::harness {

struct Outcome {
    bool Ok = true;
    std::string Failure;  // what was wrong, empty when Ok
    std::string Template; // the generated template (XML), kept for a failure
    int Pages = 0;
    int Lines = 0; // memo lines checked
};

// Builds, runs and checks the template of `seed`. With `pdf` the prepared
// pages are also exported and the text pdftotext reads from the file is
// checked (needs pdftotext on the PATH; `workDir` holds the file, which is
// removed afterwards unless KANVO_HARNESS_KEEP_PDF is set).
Outcome RunSeed(uint32_t seed, bool pdf = false, const std::string& workDir = "/tmp");

// Makes the template of `seed` twice: once exported after the run, once
// exported beside the run (RunAndExport), with the prepared pages moving to
// the swap file every few pages. Empty when both give the same PDF bytes,
// else what differed. `dropped` tells whether the export beside the run
// had to be made again after it.
std::string CompareExportBesideRun(uint32_t seed, bool& dropped);

} // namespace kanvo::harness
