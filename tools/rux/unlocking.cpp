#include "unlocking.h"

#include "admin_password.h"
#include "commands.h"
#include "container_input.h"
#include "output.h"
#include "passwords.h"
#include "stop_signals.h"

namespace rux::cli {

// Made at compile time: the commands' own specs, in other files, copy them as they start.
constinit const OptionSpec admin_option{
    "admin", 0, nullptr, "ask for the admin password instead of the container's own"};
constinit const OptionSpec password_stdin_option{
    "password-stdin", 0, nullptr, "read the password from the first line of standard input"};
constinit const OptionSpec password_file_option{"password-file", 0, "FILE",
                                                "read the password from the first line of FILE"};

namespace {

int password_not_read() {
    return stop_signal() != 0 ? stopped("nothing was written") : exit_failure;
}

// Admin mode: the admin password, and for a container that opens only with the admin key, the
// key it opens. exit_ok when the container opened, and also when admin mode cannot open it:
// that is told, and its own password is asked for then.
int unlock_as_admin(LockedContainer& locked, const ParsedCommand& command) {
    using Access = LockedContainer::AdminAccess;
    const Access access = locked.admin_access();
    if (access == Access::none) {
        warn(locked.unlock_as_admin({}).message());
        return exit_ok;
    }
    Secret typed;
    if (!read_password(password_source(command), "Admin password: ", typed))
        return password_not_read();
    if (!admin_password::verify(typed.text())) {
        report_error("Incorrect password.");
        return exit_wrong_password;
    }
    sealed::AdminSecretKey key;
    if (access == Access::admin_key) {
        if (const Failure failure = admin_password::unlock_secret_key(typed.text(), key)) {
            report_error(failure.message());
            return exit_failure;
        }
    }
    if (const ContainerFailure failure = locked.unlock_as_admin(key)) {
        if (failure.problem() != ContainerFailure::Problem::no_admin_access)
            return refused(failure);
        warn(failure.message());
    }
    return exit_ok;
}

} // namespace

std::optional<int> password_option_problem(const CommandSpec& spec, const ParsedCommand& command,
                                           const std::string* container) {
    if (command.has("password-stdin") && command.has("password-file"))
        return usage_problem(spec, "--password-stdin and --password-file exclude each other");
    if (container != nullptr && is_standard_input(*container) && command.has("password-stdin"))
        return usage_problem(spec, "standard input carries the container; give the password "
                                   "with --password-file or on the terminal");
    return std::nullopt;
}

bool admin_configured() {
    if (admin_password::is_configured())
        return true;
    const Failure refusal = admin_password::refusal();
    report_error(refusal ? refusal.message() : "No admin password is configured.");
    return false;
}

int refused(const ContainerFailure& failure) {
    if (failure.problem() == ContainerFailure::Problem::stopped || stop_signal() != 0)
        return stopped("nothing was written");
    report_error(failure.message());
    return failure.problem() == ContainerFailure::Problem::incorrect_password ? exit_wrong_password
                                                                              : exit_failure;
}

std::unique_ptr<UnlockedContainer> open_container(const std::string& operand,
                                                  const ParsedCommand& command, int& status,
                                                  Secret* typed) {
    status = exit_failure;
    ContainerFailure failure;
    std::unique_ptr<LockedContainer> locked =
        LockedContainer::open(container_source(operand), failure);
    if (!locked) {
        status = refused(failure);
        return nullptr;
    }
    if (command.has("admin")) {
        if (!admin_configured())
            return nullptr;
        status = unlock_as_admin(*locked, command);
        if (status != exit_ok)
            return nullptr;
    }
    if (locked->key().empty()) {
        Secret own_typed;
        Secret& password = typed != nullptr ? *typed : own_typed;
        if (!read_password(password_source(command), "Password: ", password)) {
            status = password_not_read();
            return nullptr;
        }
        if (const ContainerFailure wrong = locked->unlock(password.text())) {
            status = refused(wrong);
            return nullptr;
        }
    }
    std::unique_ptr<UnlockedContainer> contents;
    if (const ContainerFailure unreadable = locked->open_contents(contents)) {
        status = refused(unreadable);
        return nullptr;
    }
    status = exit_ok;
    return contents;
}

} // namespace rux::cli
