#include "reliability_support.h"

#include "rux/functions.h"

#include <QByteArray>
#include <QProcess>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

namespace fs = std::filesystem;

namespace rux::test {

namespace {

// sh runs prlimit; with a file size limit SIGXFSZ is ignored, so a write past the limit fails
// with EFBIG instead of killing the process; the ignored signal is inherited through exec.
QStringList limited_command(const QStringList& arguments, const CliOptions& options,
                            QString& program) {
    program = "/bin/sh";
    const QString trap = options.file_size_limit ? "trap '' XFSZ; " : "";
    QStringList command{"-c", trap + "exec prlimit \"$@\"", "sh"};
    if (options.file_size_limit)
        command << "--fsize=" + QString::number(*options.file_size_limit);
    if (options.address_space_limit)
        command << "--as=" + QString::number(*options.address_space_limit);
    return command + QStringList{"--", QString(RUX_CLI_PATH)} + arguments;
}

// The path below folder; cheaper than fs::relative, which resolves every component.
std::string relative_to(const fs::path& path, const std::string& folder) {
    const std::string text = path.string();
    const std::size_t skip = folder.size() + (folder.ends_with('/') ? 0 : 1);
    return text.size() > skip ? text.substr(skip) : std::string();
}

} // namespace

CliRun run_rux(const QStringList& arguments, const CliOptions& options) {
    QProcess process;
    QString program = RUX_CLI_PATH;
    QStringList all_arguments = arguments;
    if (options.file_size_limit || options.address_space_limit)
        all_arguments = limited_command(arguments, options, program);
    if (!options.working_folder.empty())
        process.setWorkingDirectory(QString::fromStdString(options.working_folder));
    process.start(program, all_arguments);
    CliRun run;
    if (!process.waitForStarted(10000)) {
        run.crashed = true;
        run.err = "cannot start rux";
        return run;
    }
    process.write(options.input.data(), static_cast<qint64>(options.input.size()));
    process.closeWriteChannel();
    if (!process.waitForFinished(options.timeout_ms)) {
        run.timed_out = true;
        process.kill();
        process.waitForFinished(10000);
    }
    run.out = process.readAllStandardOutput().toStdString();
    run.err = process.readAllStandardError().toStdString();
    run.crashed = !run.timed_out && process.exitStatus() == QProcess::CrashExit;
    run.exit_code = process.exitCode();
    return run;
}

std::string describe(const CliRun& run) {
    std::ostringstream text;
    text << "exit " << run.exit_code << (run.crashed ? " (crashed)" : "")
         << (run.timed_out ? " (timed out)" : "") << "\nstderr: " << run.err.substr(0, 2000)
         << "\nstdout: " << run.out.substr(0, 500);
    return text.str();
}

std::string scrambled(std::string logical) {
    swap_nibbles(reinterpret_cast<std::uint8_t*>(logical.data()), logical.size());
    return logical;
}

std::string logical_container(const std::string& password, const std::string& flags,
                              const std::string& name, const std::vector<Record>& records,
                              const std::string& body) {
    std::string text = password + "!" + flags + "!" + name + "!";
    for (const Record& record : records)
        text += record.stored_name + "!" + record.size_text + "!";
    return text + "!" + body;
}

std::vector<std::string> snapshot(const std::string& folder) {
    std::vector<std::string> entries;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        std::string relative = relative_to(it->path(), folder);
        if (it->is_directory() && !it->is_symlink())
            relative += "/";
        entries.push_back(relative);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

std::vector<std::string> added_outside(const std::vector<std::string>& before,
                                       const std::vector<std::string>& after,
                                       const std::string& inside) {
    std::vector<std::string> added;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(),
                        std::back_inserter(added));
    const std::string prefix = inside.back() == '/' ? inside : inside + "/";
    std::erase_if(added, [&](const std::string& entry) {
        return entry == prefix || entry.starts_with(prefix);
    });
    return added;
}

bool file_contains(const std::string& path, const std::string& needle) {
    std::ifstream in(path, std::ios::binary);
    if (!in || needle.empty())
        return false;
    constexpr std::size_t chunk = 1 << 20;
    std::string window;
    std::string buffer(chunk, '\0');
    while (in) {
        in.read(buffer.data(), static_cast<std::streamsize>(chunk));
        const auto got = static_cast<std::size_t>(in.gcount());
        if (got == 0)
            break;
        // Keep the tail of the last chunk, so a needle across two chunks is still found.
        window.append(buffer, 0, got);
        if (window.find(needle) != std::string::npos)
            return true;
        window.erase(0, window.size() - std::min(window.size(), needle.size() - 1));
    }
    return false;
}

std::vector<std::string> files_containing(const std::string& folder, const std::string& needle) {
    std::vector<std::string> found;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
        if (it->is_regular_file() && file_contains(it->path().string(), needle))
            found.push_back(relative_to(it->path(), folder));
    }
    return found;
}

void ScriptedUi::notify(const std::string& event, const std::string& text) {
    if (hook_)
        hook_(event, text);
}

void ScriptedUi::set_status(const std::string& text) {
    statuses.push_back(text);
    notify("status", text);
}

void ScriptedUi::set_progress_range(std::int64_t, std::int64_t maximum) {
    notify("range", std::to_string(maximum));
}

void ScriptedUi::set_progress_value(std::int64_t value) {
    notify("value", std::to_string(value));
}

void ScriptedUi::show_message(const std::string& text, const std::string& caption, Icon) {
    messages.push_back(caption + ": " + text);
    notify("message", text);
}

bool ScriptedUi::ask_yes_no(const std::string& text, const std::string& caption, Icon) {
    questions.push_back(caption + ": " + text);
    notify("question", text);
    return answer_ ? answer_(text, caption) : false;
}

void ScriptedUi::let_events_run(bool frequent) {
    notify("events", frequent ? "frequent" : "");
}

bool ScriptedUi::any_status_contains(const std::string& part) const {
    return std::any_of(statuses.begin(), statuses.end(),
                       [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

bool ScriptedUi::any_message_contains(const std::string& part) const {
    return std::any_of(messages.begin(), messages.end(),
                       [&](const std::string& s) { return s.find(part) != std::string::npos; });
}

bool yes_except_corruption(const std::string& text, const std::string&) {
    return text.find("corruption") == std::string::npos;
}

} // namespace rux::test
