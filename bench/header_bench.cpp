// header_bench CONTAINER [RUNS]: how long reading a container's header takes in-process, the
// way the unlock dialog (read_listing) and the information pane (pane_text) read it, without
// the cost of starting a program.

#include "rux/readers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

double median_ms(int runs, const std::function<void()>& work) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        work();
        const std::chrono::duration<double, std::milli> elapsed =
            std::chrono::steady_clock::now() - start;
        times.push_back(elapsed.count());
    }
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
}

} // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: header_bench CONTAINER [RUNS]\n");
        return 1;
    }
    const std::string path = argv[1];
    const int runs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;

    std::size_t files = 0;
    bool valid = true;
    const double listing_ms = median_ms(runs, [&] {
        const rux::ContainerListing listing = rux::read_listing(path);
        files = listing.file_count();
        valid = listing.status == rux::ContainerListing::Status::ok;
    });
    bool pane_valid = true;
    const double pane_ms = median_ms(runs, [&] { pane_valid = rux::pane_text(path).valid; });

    std::printf("read_listing %.1f ms (%zu files%s), pane_text %.1f ms%s; median of %d\n",
                listing_ms, files, valid ? "" : ", not valid", pane_ms,
                pane_valid ? "" : " (not valid)", runs);
    return valid && pane_valid ? 0 : 2;
}
