// The export job on a container made of the input: whatever the header says, every file it
// writes lands inside the export folder.
//
// Each run works in a fresh trap folder: <tmp>/l1/.../l6/box holds the container and the
// export folder box/out, so a name that climbs out of the export folder lands inside <tmp>
// and is caught. Names that would climb past <tmp> are not exported: a check that lets them
// through lets a one-level climb through too, and that one is caught here without touching
// anything outside.

#include "export_job.h"
#include "rux/container.h"
#include "rux/readers.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr int trap_depth = 7;                            // levels between <tmp> and out
constexpr std::int64_t max_total_size = 4 * 1024 * 1024; // keeps one run short

class YesUi final : public rux::JobUi {
public:
    void set_status(const std::string&) override {}
    void set_progress_range(std::int64_t, std::int64_t) override {}
    void set_progress_value(std::int64_t) override {}
    void show_message(const std::string&, const std::string&, rux::Icon) override {}
    bool ask(const rux::Question&) override { return true; }
    void let_events_run(bool) override {}
    bool stop_requested() override { return false; }
};

[[noreturn]] void fail(const std::string& why) {
    std::fprintf(stderr, "fuzz_export: %s\n", why.c_str());
    std::abort();
}

// How far above the export folder a name reaches, reading "\" and "/" alike; absolute names
// count as climbing all the way up.
int climb_of(std::string_view name) {
    if (!name.empty() && (name.front() == '\\' || name.front() == '/'))
        return trap_depth + 1;
    int depth = 0;
    int lowest = 0;
    std::size_t start = 0;
    while (start <= name.size()) {
        const std::size_t end = std::min(name.find_first_of("\\/", start), name.size());
        const std::string_view part = name.substr(start, end - start);
        if (part == "..")
            lowest = std::min(lowest, --depth);
        else if (!part.empty() && part != ".")
            ++depth;
        start = end + 1;
    }
    return -lowest;
}

bool stays_in_trap(const rux::ContainerListing& listing) {
    std::int64_t total = 0;
    for (std::size_t i = 0; i < listing.file_count(); ++i) {
        if (climb_of(listing.file_name(i)) > trap_depth)
            return false;
        total += listing.file_size(i);
    }
    return total <= max_total_size;
}

fs::path make_trap_root() {
    std::string pattern = (fs::temp_directory_path() / "rux-fuzz-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        fail("cannot create a temporary folder");
    return pattern;
}

fs::path make_box(const fs::path& root) {
    fs::path box = root;
    for (int level = 1; level < trap_depth - 1; ++level)
        box /= "l" + std::to_string(level);
    box /= "box";
    fs::create_directories(box);
    return box;
}

void write_container(const fs::path& path, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    if (!out)
        fail("cannot write the container");
}

bool is_within(const fs::path& path, const fs::path& folder) {
    return std::mismatch(folder.begin(), folder.end(), path.begin(), path.end()).first ==
           folder.end();
}

// Everything under root is the container, the folders on the way to it, or lies in out.
void check_nothing_outside(const fs::path& root, const fs::path& box) {
    const fs::path container = box / "c.rux";
    const fs::path out = box / "out";
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
        const fs::path& path = entry.path();
        if (path == container || path == out)
            continue;
        if (is_within(path, out))
            continue;
        if (entry.is_directory() && !entry.is_symlink() && is_within(box, path))
            continue; // one of the trap's own levels
        fail("written outside the export folder: " + path.string());
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const fs::path root = make_trap_root();
    const fs::path box = make_box(root);
    const fs::path container = box / "c.rux";
    write_container(container, data, size);

    const rux::ContainerListing listing = rux::read_listing(container.string());
    if (listing.status == rux::ContainerListing::Status::ok && stays_in_trap(listing)) {
        const rux::ExportRequest request =
            rux::export_request(listing, container.string(), (box / "out").string());
        YesUi ui;
        rux::run_export_job(request, ui);
    }
    check_nothing_outside(root, box);

    std::error_code ignored;
    fs::remove_all(root, ignored);
    return 0;
}
