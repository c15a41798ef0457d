// The export job in-process with a chosen number of writer threads, on a container made for
// the run: how the time of one export changes with the writers.
//
//   export_bench --files N --folders F --size BYTES --writers 0,1,2,4,8 --runs R --work DIR
//
// Prints one line per writer count: the median of R exports into a fresh folder.

#include "export_job.h"
#include "rux/container.h"
#include "rux/functions.h"
#include "rux/readers.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds one container with a predictable pattern as contents, in a folder of its own, and reads
// its listing once before any export. The export request made from that listing is then used for
// every run, with only the thread count and the contents of the output folder changing in between.
// The options decide how many files there are, how they are spread over folders and how often each
// count is repeated. The user interface handed to the job agrees to every question and never asks
// it to stop, so no run waits for a person.
class QuietUi final : public rux::JobUi {
public:
    void set_status(const std::string&) override {}
    void set_progress_range(std::int64_t, std::int64_t) override {}
    void set_progress_value(std::int64_t) override {}
    // Goes to stderr so that stdout holds nothing but the result lines.
    void show_message(const std::string& text, const std::string&, rux::Icon) override {
        std::fprintf(stderr, "export_bench: %s\n", text.c_str());
    }
    bool ask(const rux::Question&) override { return true; }
    void let_events_run(bool) override {}
    bool stop_requested() override { return false; }
};

struct Options {
    std::size_t files = 20000;
    std::size_t folders = 200;
    std::size_t size = 4096;
    std::vector<int> writers = {0, 1, 2, 4, 8};
    int runs = 5;
    fs::path work = fs::temp_directory_path();
};

// Splits at commas, so "0,1,2" becomes three counts tried in that order. std::stoi throws on a
// part that is not a number, and nothing here catches it.
std::vector<int> numbers(const std::string& text) {
    std::vector<int> values;
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ','))
        values.push_back(std::stoi(part));
    return values;
}

Options parse(int argc, char** argv) {
    Options options;
    // Takes the arguments in pairs. An unknown name is skipped together with its value, and a last
    // name without a value is not looked at.
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const std::string value = argv[i + 1];
        if (name == "--files")
            options.files = std::stoul(value);
        else if (name == "--folders")
            options.folders = std::stoul(value);
        else if (name == "--size")
            options.size = std::stoul(value);
        else if (name == "--writers")
            options.writers = numbers(value);
        else if (name == "--runs")
            options.runs = std::stoi(value);
        else if (name == "--work")
            options.work = value;
    }
    return options;
}

// Integer division spreads the files evenly and in order: with 20000 files in 200 folders, files 0
// to 99 go to folder0000 and file 19999 to folder0199.
std::string stored_name(const Options& options, std::size_t i) {
    char name[64];
    if (options.folders == 0)
        std::snprintf(name, sizeof name, "file%07zu", i);
    else
        std::snprintf(name, sizeof name, "folder%04zu\\file%07zu",
                      i * options.folders / options.files, i);
    return name;
}

} // namespace

int main(int argc, char** argv) {
    const Options options = parse(argc, argv);
    // The process id keeps runs started at the same time out of each other's folder.
    const fs::path work = options.work / ("rux-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string container = (work / "c.rux").string();

    {
        std::string header;
        rux::append_header_start(header, "", 0, "bench");
        for (std::size_t i = 0; i < options.files; ++i)
            rux::append_record(header, stored_name(options, i),
                               static_cast<std::int64_t>(options.size));
        rux::append_end_marker(header);
        // The stream lives only in this block, so the file is flushed and closed before
        // read_listing opens it.
        std::ofstream out(container, std::ios::binary);
        // Exchanged in place once the header is complete; the pattern bytes below are written as
        // they are.
        rux::swap_nibbles(reinterpret_cast<std::uint8_t*>(header.data()), header.size());
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        std::string contents(options.size, '\0');
        // The records carry sizes but no positions, so the contents must follow in the order of
        // the records.
        for (std::size_t i = 0; i < options.files; ++i) {
            for (std::size_t b = 0; b < contents.size(); ++b)
                contents[b] = static_cast<char>((i * 131 + b * 7) & 0xFF);
            out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        }
    }
    const rux::ContainerListing listing = rux::read_listing(container);
    rux::ExportRequest request = rux::export_request(listing, container, (work / "out").string());

    for (const int writers : options.writers) {
        request.writer_threads = writers;
        std::vector<double> seconds;
        for (int run = 0; run <= options.runs; ++run) {
            // Deleting and syncing come before the clock starts, so a run does not pay for its
            // predecessor's files.
            fs::remove_all(request.export_folder);
            ::sync();
            QuietUi ui;
            const auto start = std::chrono::steady_clock::now();
            const rux::ExportResult result = rux::run_export_job(request, ui);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            if (result.outcome != rux::ExportOutcome::done) {
                std::fprintf(stderr, "export_bench: the export did not finish\n");
                fs::remove_all(work);
                return 1;
            }
            if (run > 0) // the first run warms the cache
                seconds.push_back(took.count());
        }
        // After sorting, the middle element is the median: index 2 of five runs. The first and
        // last are the fastest and the slowest.
        std::sort(seconds.begin(), seconds.end());
        std::printf("%zu files of %zu bytes in %zu folders, %d writers: %.3f s (%.2f-%.2f)\n",
                    options.files, options.size, options.folders, writers,
                    seconds[seconds.size() / 2], seconds.front(), seconds.back());
        // Shows each line as soon as its count is done, even when stdout is a pipe.
        std::fflush(stdout);
    }
    fs::remove_all(work);
    return 0;
}
