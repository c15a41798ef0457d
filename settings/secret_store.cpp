#include "secret_store.h"

#include "rux/application.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>
#include <cstdlib>
#include <memory>
#include <qt6keychain/keychain.h>

namespace rux {
namespace {

constexpr std::chrono::milliseconds default_timeout{60000};

std::chrono::milliseconds timeout_from_environment() {
    const char* text = std::getenv("RUX_SECRET_TIMEOUT_MS");
    if (!text || !*text)
        return default_timeout;
    char* end = nullptr;
    const long long value = std::strtoll(text, &end, 10);
    if (*end != '\0' || value < 0)
        return default_timeout;
    return std::chrono::milliseconds(value);
}

std::optional<std::chrono::milliseconds>& chosen_timeout() {
    static std::optional<std::chrono::milliseconds> chosen;
    return chosen;
}

// A job is either ours to delete once it has answered, or, abandoned at the bound, left to
// delete itself when it answers at last: the backend still holds a pointer to it, so it must
// outlive that answer.
class OwnedJob {
public:
    explicit OwnedJob(QKeychain::Job* job) : job_(job) {
        job_->setAutoDelete(false);
        // Never a readable copy in a file of ours when the Secret Service is missing.
        job_->setInsecureFallback(false);
    }
    ~OwnedJob() {
        if (outcome_ == Outcome::abandoned)
            job_->setAutoDelete(true);
        else
            delete job_;
    }
    OwnedJob(const OwnedJob&) = delete;
    OwnedJob& operator=(const OwnedJob&) = delete;

    // Starts the job and waits for its answer or the bound.
    void run() {
        // Without an application the job would never start, and nothing points at it yet.
        if (!QCoreApplication::instance())
            return;
        QEventLoop loop;
        QTimer bound;
        bound.setSingleShot(true);
        outcome_ = Outcome::abandoned;
        QObject::connect(job_, &QKeychain::Job::finished, &loop, [this, &loop] {
            outcome_ = Outcome::answered;
            loop.quit();
        });
        QObject::connect(&bound, &QTimer::timeout, &loop, &QEventLoop::quit);
        job_->start();
        bound.start(secret_timeout());
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    bool succeeded() const {
        return outcome_ == Outcome::answered && job_->error() == QKeychain::NoError;
    }
    QString failure() const {
        switch (outcome_) {
        case Outcome::not_started:
            return QStringLiteral("The Secret Service cannot be reached before the program "
                                  "has started.");
        case Outcome::abandoned:
            return QStringLiteral("The Secret Service did not answer within %1 seconds.")
                .arg(secret_timeout().count() / 1000.0);
        case Outcome::answered:
            break;
        }
        return QStringLiteral("The Secret Service could not be used: %1").arg(job_->errorString());
    }

private:
    enum class Outcome { not_started, abandoned, answered };
    QKeychain::Job* job_;
    Outcome outcome_ = Outcome::not_started;
};

QString service_name() {
    return QString::fromUtf8(application_title);
}

} // namespace

void set_secret_timeout(std::chrono::milliseconds bound) {
    chosen_timeout() = bound;
}

std::chrono::milliseconds secret_timeout() {
    static const std::chrono::milliseconds from_environment = timeout_from_environment();
    return chosen_timeout().value_or(from_environment);
}

Failure store_secret(const QString& name, const QString& secret) {
    auto* job = new QKeychain::WritePasswordJob(service_name());
    job->setKey(name);
    job->setTextData(secret);
    OwnedJob owned(job);
    owned.run();
    if (owned.succeeded())
        return {};
    return Failure(owned.failure().toStdString());
}

std::optional<QString> find_secret(const QString& name) {
    auto* job = new QKeychain::ReadPasswordJob(service_name());
    job->setKey(name);
    OwnedJob owned(job);
    owned.run();
    if (!owned.succeeded())
        return std::nullopt;
    return job->textData();
}

void forget_secret(const QString& name) {
    if (!QCoreApplication::instance())
        return;
    auto* job = new QKeychain::DeletePasswordJob(service_name());
    job->setKey(name);
    job->setInsecureFallback(false);
    job->setAutoDelete(true);
    job->start();
}

} // namespace rux
