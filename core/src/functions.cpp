#include "rux/functions.h"

#include "rux/cp1252.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace rux {

namespace {

inline std::uint8_t swapped(std::uint8_t byte) {
    return static_cast<std::uint8_t>((byte << 4) | (byte >> 4));
}

// Works on each byte by itself, so the machine's byte order does not matter: 0x12 becomes 0x21
// wherever it sits.
inline std::uint64_t swapped_word(std::uint64_t word) {
    constexpr std::uint64_t low_halves = 0x0F0F0F0F0F0F0F0FULL;
    return ((word & low_halves) << 4) | ((word >> 4) & low_halves);
}

#if defined(__SSE2__)
inline __m128i swapped_block(__m128i block) {
    const __m128i low_halves = _mm_set1_epi8(0x0F);
    const __m128i low = _mm_and_si128(block, low_halves);
    // The shift works on 16-bit lanes and pulls bits of the upper byte into the lower one; the
    // mask clears them.
    const __m128i high = _mm_and_si128(_mm_srli_epi16(block, 4), low_halves);
    // Each low half is below 16, so shifting 16-bit lanes never carries into the next byte.
    return _mm_or_si128(_mm_slli_epi16(low, 4), high);
}

// Returns how many leading bytes were done, a multiple of 16.
std::size_t swap_blocks(std::uint8_t* bytes, std::size_t size) {
    std::size_t done = 0;
    for (; done + 64 <= size; done += 64) {
        auto* p = reinterpret_cast<__m128i*>(bytes + done);
        const __m128i a = swapped_block(_mm_loadu_si128(p));
        const __m128i b = swapped_block(_mm_loadu_si128(p + 1));
        const __m128i c = swapped_block(_mm_loadu_si128(p + 2));
        const __m128i d = swapped_block(_mm_loadu_si128(p + 3));
        _mm_storeu_si128(p, a);
        _mm_storeu_si128(p + 1, b);
        _mm_storeu_si128(p + 2, c);
        _mm_storeu_si128(p + 3, d);
    }
    for (; done + 16 <= size; done += 16) {
        auto* p = reinterpret_cast<__m128i*>(bytes + done);
        _mm_storeu_si128(p, swapped_block(_mm_loadu_si128(p)));
    }
    return done;
}
#else
std::size_t swap_blocks(std::uint8_t*, std::size_t) {
    return 0;
}
#endif

bool is_folder(const std::string& path) {
    struct stat info {};
    return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// One prefix of make_folders: fine when it is or becomes a folder.
int make_one_folder(const std::string& prefix) {
    // Owner-only, like the containers: exported files are meant for their owner alone.
    if (::mkdir(prefix.c_str(), 0700) == 0)
        return 0;
    const int reason = errno;
    if (is_folder(prefix))
        return 0;
    return reason == EEXIST ? ENOTDIR : reason;
}

bool is_blank_character(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Calls visit(piece) for each piece of a "piece!piece!...!" list; the final character is
// dropped first, whatever it is.
template <typename Visit> void for_each_piece(std::string_view list, Visit visit) {
    if (list.empty())
        return;
    // "a!b!" becomes "a!b", which gives the pieces "a" and "b" and no empty one at the end.
    list.remove_suffix(1);
    for (;;) {
        const std::size_t end = list.find('!');
        if (!visit(list.substr(0, end)))
            return;
        if (end == std::string_view::npos)
            return;
        list.remove_prefix(end + 1);
    }
}

} // namespace

void swap_nibbles(std::uint8_t* bytes, std::size_t size) noexcept {
    // With SSE2, 91 bytes go as 64 + 16 in blocks, 8 as a word and 3 singly.
    std::size_t done = swap_blocks(bytes, size);
    for (; done + 8 <= size; done += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + done, sizeof word);
        word = swapped_word(word);
        std::memcpy(bytes + done, &word, sizeof word);
    }
    for (; done < size; ++done)
        bytes[done] = swapped(bytes[done]);
}

void swap_nibbles(std::span<std::uint8_t> bytes) noexcept {
    swap_nibbles(bytes.data(), bytes.size());
}

Failure make_folders(const std::string& path) {
    std::size_t separator = path.find('/');
    if (separator == std::string::npos)
        return {};
    for (;;) {
        separator = path.find('/', separator + 1);
        if (separator == std::string::npos)
            return {};
        const std::string prefix = path.substr(0, separator + 1);
        if (const int error = make_one_folder(prefix))
            return Failure::system("Cannot create folder " + prefix, error);
    }
}

bool is_blank(std::string_view text) {
    return std::all_of(text.begin(), text.end(), is_blank_character);
}

// Removing "b" from "a!b!c!" gives "a!c!". The pieces are views into list, so the result is built
// apart and list is replaced last.
void list_remove(std::string& list, std::string_view item) {
    std::string kept;
    kept.reserve(list.size());
    for_each_piece(list, [&](std::string_view piece) {
        if (piece != item) {
            kept.append(piece);
            kept.push_back('!');
        }
        return true;
    });
    list = std::move(kept);
}

} // namespace rux
