// The merge job in-process with a chosen number of reading threads, on a folder bench/run
// made: how the time of one merge (its flush included) changes with the readers.
//
//   merge_bench --source DIR --readers 0,1,2,4,8 --runs R --out FILE [--kind scrambled|sealed]
//
// Merges every file below DIR (one recursive entry) into FILE, R times for each count after
// one untimed run, and prints one line per count: the median and the fastest run. A sealed
// merge's time includes its key derivation, as rux merge's does.

#include "merge_job.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

class QuietUi final : public rux::JobUi {
public:
    void set_status(const std::string&) override {}
    void set_progress_range(std::int64_t, std::int64_t) override {}
    void set_progress_value(std::int64_t) override {}
    void show_message(const std::string& text, const std::string&, rux::Icon icon) override {
        if (icon != rux::Icon::information)
            std::fprintf(stderr, "merge_bench: %s\n", text.c_str());
    }
    bool ask(const rux::Question&) override { return true; }
    void let_events_run(bool) override {}
    bool stop_requested() override { return false; }
};

struct Options {
    std::string source;
    std::string out;
    std::vector<unsigned> readers{0, 1, 2, 4, 8};
    int runs = 5;
    bool sealed = false;
};

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--source") {
            options.source = value;
        } else if (name == "--out") {
            options.out = value;
        } else if (name == "--kind") {
            if (value != "sealed" && value != "scrambled")
                return false;
            options.sealed = value == "sealed";
        } else if (name == "--runs") {
            options.runs = std::atoi(value.c_str());
        } else if (name == "--readers") {
            options.readers.clear();
            std::istringstream list(value);
            for (std::string count; std::getline(list, count, ',');)
                options.readers.push_back(static_cast<unsigned>(std::atoi(count.c_str())));
        } else {
            return false;
        }
    }
    return !options.source.empty() && !options.out.empty() && options.runs > 0 &&
           !options.readers.empty();
}

// Milliseconds of one merge, or a negative number when it did not succeed.
double merge_once(const Options& options, unsigned readers) {
    rux::MergeRequest request;
    request.name = "bench";
    request.password = "bench";
    request.target_path = options.out;
    request.entries = {{options.source + "/*", "r"}};
    request.assume_overwrite = true;
    request.reader_threads = readers;
    request.seal = options.sealed;
    QuietUi ui;
    // Into a fresh target, as bench/run merges: freeing the last run's blocks is not timed.
    ::unlink(options.out.c_str());
    ::sync();
    const auto start = std::chrono::steady_clock::now();
    const rux::MergeOutcome outcome = rux::run_merge_job(request, ui);
    const auto end = std::chrono::steady_clock::now();
    if (outcome.ending != rux::MergeEnding::success)
        return -1;
    return std::chrono::duration<double, std::milli>(end - start).count();
}

} // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: merge_bench --source DIR --readers 0,1,2,4,8 --runs R --out FILE "
                     "[--kind scrambled|sealed]\n");
        return 1;
    }
    bool ok = true;
    for (const unsigned readers : options.readers) {
        ok = merge_once(options, readers) >= 0 && ok;
        std::vector<double> times;
        for (int run = 0; run < options.runs; ++run) {
            const double ms = merge_once(options, readers);
            ok = ms >= 0 && ok;
            times.push_back(ms);
        }
        std::sort(times.begin(), times.end());
        std::printf("  %u reading thread%s  median %7.1f ms  fastest %7.1f ms%s\n", readers,
                    readers == 1 ? " " : "s", times[times.size() / 2], times.front(),
                    readers == 0 ? "  (the job's own thread)" : "");
        std::fflush(stdout);
    }
    ::unlink(options.out.c_str());
    return ok ? 0 : 2;
}
