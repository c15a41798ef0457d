#pragma once
// Secrets kept by the desktop's Secret Service for this user, never in our own files.
// Every call waits at most a bounded time: a keyring may show its own unlock window and wait
// for a person, and a call that outlives the bound counts as "no Secret Service".

#include "rux/failure.h"

#include <QString>
#include <chrono>
#include <optional>

namespace rux {

// The bound of one call. Until set, RUX_SECRET_TIMEOUT_MS from the environment (read once),
// otherwise a minute: long enough for a person to unlock the keyring.
void set_secret_timeout(std::chrono::milliseconds bound);
std::chrono::milliseconds secret_timeout();

// Why the Secret Service did not keep the secret; empty on success.
Failure store_secret(const QString& name, const QString& secret);
// The secret, or nothing when it is missing or the Secret Service did not answer.
std::optional<QString> find_secret(const QString& name);
// Asks the Secret Service to drop the secret, without waiting for the answer.
void forget_secret(const QString& name);

} // namespace rux
