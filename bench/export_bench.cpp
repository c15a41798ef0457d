// The export job in-process with a chosen number of writer threads, on a container made for
// the run: how the time of one export changes with the writers.
//
//   export_bench --files N --folders F --size BYTES --writers 0,1,2,4,8 --runs R --work DIR
//                [--kind scrambled|sealed]
//
// Prints one line per writer count: the median of R exports into a fresh folder. A sealed
// container is opened again with its key for each run (no key derivation timed), its pieces
// opened ahead as any export from a regular file opens them.

#include "export_job.h"
#include "rux/container.h"
#include "rux/functions.h"
#include "rux/open_container.h"
#include "rux/readers.h"
#include "rux/sealed/writer.h"
#include "rux/unique_fd.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Builds a container of synthetic files once, of the scrambled or the sealed kind, then exports it
// again and again for each writer count. The two kinds part ways in main: a scrambled run reuses a
// listing read once, while a sealed run opens the container anew with a key kept from a single
// unlock. Whether the listing is set decides which way a request is made. Everything is written
// below one work folder named after the process, and the job talks to an interface that agrees to
// each question and never asks to stop.
class QuietUi final : public rux::JobUi {
public:
    void set_status(const std::string&) override {}
    void set_progress_range(std::int64_t, std::int64_t) override {}
    void set_progress_value(std::int64_t) override {}
    void show_message(const std::string& text, const std::string&, rux::Icon) override {
        std::fprintf(stderr, "export_bench: %s\n", text.c_str());
    }
    bool ask(const rux::Question&) override { return true; }
    void let_events_run(bool) override {}
    bool stop_requested() override { return false; }
};

struct Options {
    // With the defaults, 20000 files over 200 folders give 100 files a folder and about 78 MiB of
    // contents.
    std::size_t files = 20000;
    std::size_t folders = 200;
    std::size_t size = 4096;
    std::vector<int> writers = {0, 1, 2, 4, 8};
    int runs = 5;
    fs::path work = fs::temp_directory_path();
    bool sealed = false;
};

// Splits at commas: "0,2,8" gives {0, 2, 8}, and an empty text gives no counts at all. A part that
// does not start with a number makes std::stoi throw.
std::vector<int> numbers(const std::string& text) {
    std::vector<int> values;
    std::stringstream parts(text);
    std::string part;
    while (std::getline(parts, part, ','))
        values.push_back(std::stoi(part));
    return values;
}

// Takes the arguments as pairs of name and value, so a last name without a value is passed over,
// as is an unknown name. What is not given keeps its default.
Options parse(int argc, char** argv) {
    Options options;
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
        else if (name == "--kind")
            options.sealed = value == "sealed";
    }
    return options;
}

// Fills the folders in order and evenly, with i * folders / files rounded down as the folder. With
// the defaults, file 12345 lands in folder 123, as 12345 * 200 / 20000 is 123.45, and is named
// folder0123\file0012345. The multiplication has to come first, since i / files alone is 0 for
// every i in range.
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
    const fs::path work = options.work / ("rux-export-bench-" + std::to_string(::getpid()));
    fs::create_directories(work);
    const std::string container = (work / "c.rux").string();

    std::string contents(options.size, '\0');
    // Overwrites the one shared buffer with a pattern that depends on the file's number, so that
    // neighbouring files differ without a buffer each: byte 2 of file 1 is 131 + 14 = 145.
    const auto fill = [&](std::size_t i) {
        for (std::size_t b = 0; b < contents.size(); ++b)
            contents[b] = static_cast<char>((i * 131 + b * 7) & 0xFF);
    };
    rux::ContainerKey key;
    std::optional<rux::ContainerListing> listing;
    if (options.sealed) {
        // The writer is given the names and sizes before any contents, so the loop below has to
        // append the records in this order and with these sizes.
        rux::sealed::Listing sealed_listing{"bench", {}};
        for (std::size_t i = 0; i < options.files; ++i)
            sealed_listing.records.push_back({stored_name(options, i), options.size});
        rux::UniqueFd fd(::open(container.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600));
        rux::sealed::SealedWriter writer(rux::sealed::file_sink(fd.get()));
        bool failed = static_cast<bool>(writer.begin({"bench", 0, &sealed_listing, {}, 4}));
        // A true value from a writer call means failure. The || leaves end_record out after a
        // failed append, and the loop stops at the first failure.
        for (std::size_t i = 0; i < options.files && !failed; ++i) {
            fill(i);
            failed = writer.append({reinterpret_cast<const std::uint8_t*>(contents.data()),
                                    contents.size()}) ||
                     writer.end_record();
        }
        // finish runs only if every record went in, and the file is closed, with the result
        // checked, before the container is opened for reading.
        if (failed || writer.finish() || fd.close()) {
            std::fprintf(stderr, "export_bench: the sealed container could not be made\n");
            return 1;
        }
        rux::ContainerFailure failure;
        const auto locked = rux::LockedContainer::open(container, failure);
        if (!locked || locked->unlock("bench")) {
            std::fprintf(stderr, "export_bench: the sealed container does not open\n");
            return 1;
        }
        // Kept outside this block because locked ends with it, while each run needs the key again.
        key = locked->key();
    } else {
        std::string header;
        rux::append_header_start(header, "", 0, "bench");
        for (std::size_t i = 0; i < options.files; ++i)
            rux::append_record(header, stored_name(options, i),
                               static_cast<std::int64_t>(options.size));
        rux::append_end_marker(header);
        std::ofstream out(container, std::ios::binary);
        // Only the header is swapped, and only once its end marker is in. The contents follow as
        // they are, in the order of the records.
        rux::swap_nibbles(reinterpret_cast<std::uint8_t*>(header.data()), header.size());
        out.write(header.data(), static_cast<std::streamsize>(header.size()));
        for (std::size_t i = 0; i < options.files; ++i) {
            fill(i);
            out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
        }
        // Closed before the listing is read, so that no bytes are still waiting in the stream's
        // buffer.
        out.close();
        listing = rux::read_listing(container);
    }
    const std::string export_folder = (work / "out").string();
    // A request for one run: the sealed container opened again with its key.
    const auto request_for = [&](int writers) {
        rux::ExportRequest request;
        if (listing) {
            request = rux::export_request(*listing, container, export_folder);
        } else {
            rux::ContainerFailure failure;
            request.owned = rux::open_unlocked(container, key, failure);
            // Points at what owned holds, so the request has to outlive the export; main keeps it
            // in a local until the job has returned.
            request.container = request.owned.get();
            request.export_folder = export_folder;
        }
        request.writer_threads = writers;
        return request;
    };

    for (const int writers : options.writers) {
        std::vector<double> seconds;
        // Goes one past the count: 5 runs mean 6 exports, numbered 0 to 5.
        for (int run = 0; run <= options.runs; ++run) {
            // Deleting the last run's files and flushing come before the clock starts, or their
            // disk work would be charged to this run.
            fs::remove_all(export_folder);
            ::sync();
            // Built outside the timed span, so opening the sealed container again is not counted.
            const rux::ExportRequest request = request_for(writers);
            if (request.container == nullptr) {
                std::fprintf(stderr, "export_bench: the container does not open again\n");
                fs::remove_all(work);
                return 1;
            }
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
        // Sorting puts the median in the middle: index 2 of 5 times, or the upper of the two
        // middle ones for an even count. The ends are the fastest and the slowest run.
        std::sort(seconds.begin(), seconds.end());
        std::printf("%s: %zu files of %zu bytes in %zu folders, %d writers: %.3f s (%.2f-%.2f)\n",
                    options.sealed ? "sealed" : "scrambled", options.files, options.size,
                    options.folders, writers, seconds[seconds.size() / 2], seconds.front(),
                    seconds.back());
        std::fflush(stdout);
    }
    fs::remove_all(work);
    return 0;
}
