/*
 * Checks finished containers independently of the program: the whole file is decoded in memory,
 * then its header fields, records and contents are read in one forward pass sharing a single
 * position. Any departure from the format gives nothing instead of a partial result. The other
 * helpers deal with permission bits, and with running work in a child process for which those bits
 * hold.
 */
#include "merge_test_support.h"

#include "support/temp_tree.h"

#include <charconv>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rux::test {
namespace {

std::string unscrambled(std::string bytes) {
    for (char& c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        // Swaps the two halves of the byte, so 0x41 becomes 0x14; doing it twice restores the
        // original.
        c = static_cast<char>(((b & 0x0F) << 4) | (b >> 4));
    }
    return bytes;
}

// The text from position up to the next "!", moving position past it.
std::optional<std::string> next_field(const std::string& text, std::size_t& position) {
    const std::size_t end = text.find('!', position);
    if (end == std::string::npos)
        return std::nullopt;
    std::string field = text.substr(position, end - position);
    position = end + 1;
    return field;
}

std::optional<long long> number(const std::string& text) {
    long long value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops quietly at the first foreign character, so "12x" is caught by comparing the
    // end pointer.
    if (error != std::errc() || end != text.data() + text.size() || text.empty())
        return std::nullopt;
    return value;
}

} // namespace

// The decoded text "pw!0!Box!a.txt!3!!abc" gives password "pw", flags 0, name "Box" and one record
// of 3 bytes; the "!" where another record would start ends the header, and "abc" is the body.
std::optional<ReadContainer> read_container(const std::string& path) {
    const std::string stream = unscrambled(read_file(path));
    ReadContainer result;
    std::size_t position = 0;
    const auto password = next_field(stream, position);
    const auto flags = next_field(stream, position);
    const auto name = next_field(stream, position);
    if (!password || !flags || !name || !number(*flags))
        return std::nullopt;
    result.password = *password;
    result.flags = static_cast<int>(*number(*flags));
    result.name = *name;
    std::vector<std::pair<std::string, long long>> records;
    while (position < stream.size() && stream[position] != '!') {
        const auto stored_name = next_field(stream, position);
        const auto size_text = stored_name ? next_field(stream, position) : std::nullopt;
        const auto size = size_text ? number(*size_text) : std::nullopt;
        if (!size || *size < 1)
            return std::nullopt;
        records.emplace_back(*stored_name, *size);
    }
    if (position >= stream.size() || records.empty())
        return std::nullopt;
    ++position; // the end marker
    for (const auto& [stored_name, size] : records) {
        // Subtracting keeps a huge promised size from overflowing, as position never exceeds the
        // stream's length.
        if (stream.size() - position < static_cast<std::size_t>(size))
            return std::nullopt;
        result.files.push_back({stored_name, stream.substr(position, size)});
        position += size;
    }
    if (position != stream.size())
        return std::nullopt;
    return result;
}

unsigned permissions_of(const std::string& path) {
    struct stat info {};
    // This lies outside the 07777 mask, so a failed stat cannot pass for a real mode.
    if (::stat(path.c_str(), &info) != 0)
        return 0xFFFF;
    return info.st_mode & 07777;
}

std::optional<std::string> run_as_nobody(const std::function<std::string()>& work) {
    if (::geteuid() != 0)
        return std::nullopt;
    int pipe_fds[2];
    if (::pipe(pipe_fds) != 0)
        return std::nullopt;
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipe_fds[0]);
        constexpr uid_t nobody = 65534;
        // Groups go first and the user last, because without root the process could no longer
        // change its groups. The child leaves by _exit, so it does not run the parent's exit
        // handlers or flush copied buffers.
        if (::setgroups(0, nullptr) != 0 || ::setresgid(nobody, nobody, nobody) != 0 ||
            ::setresuid(nobody, nobody, nobody) != 0)
            ::_exit(1);
        const std::string result = work();
        std::size_t done = 0;
        // A pipe may take only part of a long text at a time.
        while (done < result.size()) {
            const ssize_t written =
                ::write(pipe_fds[1], result.data() + done, result.size() - done);
            if (written <= 0)
                ::_exit(1);
            done += static_cast<std::size_t>(written);
        }
        ::_exit(0);
    }
    ::close(pipe_fds[1]);
    std::string result;
    char buffer[4096];
    ssize_t got = 0;
    // Read to the end before waiting: a child with more text than the pipe holds would block, and
    // waiting first would then hang both. The end is seen only because the parent closed its own
    // writing side.
    while (child > 0 && (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
        result.append(buffer, static_cast<std::size_t>(got));
    ::close(pipe_fds[0]);
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return std::nullopt;
    return result;
}

} // namespace rux::test
