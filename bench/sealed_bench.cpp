// sealed_bench [MIB]: sealing and opening throughput in-process (default 1024 MiB of contents
// in four records) on 0 (the caller's thread alone), 1, 2, 4 and 8 worker threads, and the
// key derivations' time and peak memory, without disks.

#include "rux/sealed/admin_key.h"
#include "rux/sealed/reader.h"
#include "rux/sealed/writer.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sys/resource.h>
#include <vector>

namespace {

// Measures sealing and opening on contents held in memory. A first sealing pass fills a buffer,
// the later ones discard their bytes, and the opening passes all read that buffer. Key derivation
// stays out of the throughput: the clock is restarted after it when sealing, and started only
// after the unlock when opening. The first failing call ends the program with status 1.
double seconds_since(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Linux gives ru_maxrss in KiB, so 2097152 becomes 2048. It is the highest value of the process so
// far and never falls.
long peak_rss_mib() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

const unsigned thread_counts[] = {0, 1, 2, 4, 8};

} // namespace

int main(int argc, char** argv) {
    using namespace rux::sealed;
    const std::size_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
    // The default of 1024 MiB gives four records of 268435456 bytes each.
    const std::uint64_t record_size = mib * 1024 * 1024 / 4;
    Listing listing{"bench", {}};
    for (int i = 0; i < 4; ++i)
        listing.records.push_back({"file" + std::to_string(i) + ".bin", record_size});
    std::vector<std::uint8_t> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i)
        chunk[i] = static_cast<std::uint8_t>(i * 131);
    const double gib = static_cast<double>(4 * record_size) / (1u << 30);

    // Sealed into memory once (to open), then into nothing on each thread count: the
    // pieces' own cost.
    std::vector<std::uint8_t> sealed;
    // Holds the contents plus 1 KiB for each MiB and 1 KiB more. Growing the vector step by step
    // would keep an old and a new copy side by side and raise the peak memory printed below.
    sealed.reserve(mib * 1024 * 1024 + (mib + 1) * 1024);
    double derive_seconds = 0;
    // Run -1 fills the buffer and prints nothing; runs 0 to 4 index thread_counts. The cast is
    // needed, since against an unsigned size -1 would turn into the largest value and the loop
    // would never start.
    for (int run = -1; run < static_cast<int>(std::size(thread_counts)); ++run) {
        const bool keep = run < 0;
        const unsigned threads = keep ? 4 : thread_counts[run];
        SealedWriter writer([&](std::span<const std::uint8_t> bytes) {
            if (keep)
                sealed.insert(sealed.end(), bytes.begin(), bytes.end());
            return rux::Failure();
        });
        auto start = std::chrono::steady_clock::now();
        if (writer.begin({"bench password", 0, &listing, std::nullopt, threads}))
            return 1;
        // Each run overwrites this, so the time printed after the loop is the last run's.
        derive_seconds = seconds_since(start);
        start = std::chrono::steady_clock::now();
        for (const Record& record : listing.records) {
            // The last piece is cut to what is left: a record of 2.5 MiB goes in as 1, 1 and 0.5
            // MiB.
            for (std::uint64_t done = 0; done < record.size; done += chunk.size())
                if (writer.append(
                        {chunk.data(), std::min<std::size_t>(chunk.size(), record.size - done)}))
                    return 1;
            if (writer.end_record())
                return 1;
        }
        if (writer.finish())
            return 1;
        const double seal_seconds = seconds_since(start);
        if (!keep)
            std::printf("sealed %.2f GiB on %u threads in %.3f s: %.2f GiB/s\n", gib, threads,
                        seal_seconds, gib / seal_seconds);
    }
    std::printf("Argon2id, containers (%u passes, %u MiB): %.3f s\n", default_kdf_limits.opslimit,
                default_kdf_limits.memlimit_kib / 1024, derive_seconds);

    FileKey key;
    for (const unsigned threads : thread_counts) {
        rux::MemorySource source(sealed);
        SealedReader reader(source);
        // Only the first pass finds the key empty and derives it from the password. It keeps a
        // copy, as the reader ends with the pass, and the later passes unlock with that.
        if (reader.read_header() ||
            (key.empty() ? reader.unlock("bench password") : reader.unlock(key)) ||
            reader.read_listing())
            return 1;
        if (key.empty())
            key = reader.file_key().copy();
        reader.set_threads(threads);
        const auto start = std::chrono::steady_clock::now();
        std::uint64_t released = 0;
        for (;;) {
            ContentsPart part;
            if (reader.next(part))
                return 1;
            if (part.end)
                break;
            // Counts what the reader hands out, so the throughput rests on bytes really opened.
            released += part.bytes.size();
        }
        const double open_seconds = seconds_since(start);
        const double opened = static_cast<double>(released) / (1u << 30);
        std::printf("opened %.2f GiB on %u threads in %.3f s: %.2f GiB/s\n", opened, threads,
                    open_seconds, opened / open_seconds);
    }
    // Printed before the admin key is wrapped, so the memory of that derivation is not part of it.
    std::printf("peak memory %ld MiB (the sealed copy in memory included)\n", peak_rss_mib());

    const AdminSecretKey admin = make_admin_key_pair();
    WrappedAdminKey wrapped;
    const auto start = std::chrono::steady_clock::now();
    if (wrap_admin_key(admin, "bench admin password", wrapped))
        return 1;
    std::printf("Argon2id, the admin key (%u passes, %u MiB): %.3f s\n", admin_kdf_limits.opslimit,
                admin_kdf_limits.memlimit_kib / 1024, seconds_since(start));
    return 0;
}
