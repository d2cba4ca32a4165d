// SPDX-License-Identifier: MIT
// Runs the page listing on a page file of arbitrary bytes, in both orders, with the output
// going into a buffer. The input is the data file and the index file of
// "KOMDAT\ocspages" (see fuzz::split_input).
#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>

#include "folidex/listing.h"
#include "folidex/page_file.h"
#include "fuzz/fuzz_support.h"

namespace {

void list(std::span<const char *const> args) {
    char *text = nullptr;
    size_t length = 0;
    std::FILE *out = open_memstream(&text, &length);
    if (!out) std::abort();
    folidex::list_pages(args, out);
    std::fclose(out);
    std::free(text);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    fuzz::enter_private_dir();
    mkdir(folidex::kPageFolder, 0777);
    fuzz::Split split = fuzz::split_input({data, size});
    fuzz::write_file(folidex::kPageDataFile, split.first);
    fuzz::write_file(folidex::kPageIndexFile, split.second);
    const char *datesort[] = {"datesort"};
    list({});
    list(datesort);
    return 0;
}
