// The settings store when the session bus takes the call and never answers, as a keyring
// waiting for a person would: the call is bounded, and its late answer harms nothing.

#include "private_stores.h"
#include "secret_store.h"
#include "settings.h"

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

using rux::read_setting;
using rux::write_setting;
using ::testing::HasSubstr;
using ::testing::Not;

// A socket that takes connections and never says a word, until hung up.
class SilentBus {
public:
    explicit SilentBus(std::string path) : path_(std::move(path)) {
        listener_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path_.copy(address.sun_path, sizeof(address.sun_path) - 1);
        if (listener_ < 0 ||
            ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
            ::listen(listener_, 16) != 0)
            ADD_FAILURE() << "cannot listen on " << path_;
    }
    ~SilentBus() { hang_up(); }
    SilentBus(const SilentBus&) = delete;
    SilentBus& operator=(const SilentBus&) = delete;

    std::string address() const { return "unix:path=" + path_; }

    // Every caller sees its connection closed.
    void hang_up() {
        if (listener_ < 0)
            return;
        for (int caller; (caller = ::accept(listener_, nullptr, nullptr)) >= 0;)
            ::close(caller);
        ::close(listener_);
        ::unlink(path_.c_str());
        listener_ = -1;
    }

private:
    std::string path_;
    int listener_ = -1;
};

using SettingsWithSilentSecretService = rux::test::PrivateStores;

TEST_F(SettingsWithSilentSecretService, AnUnansweredCallIsBoundedAndItsLateAnswerHarmsNothing) {
    SilentBus bus(tree.path("bus"));
    setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
    const QString section = QStringLiteral("merge_form");
    const QString key = QStringLiteral("pw");

    rux::set_secret_timeout(std::chrono::milliseconds(300));
    const auto unanswered = write_setting(section, key, QStringLiteral("Late-Answer-1"));
    ASSERT_TRUE(unanswered);
    EXPECT_THAT(unanswered.message(), HasSubstr("did not answer"));
    EXPECT_EQ(bytes_of(settings_file()).find("Late-Answer-1"), std::string::npos);
    EXPECT_EQ(read_setting(section, key), QString());

    // The abandoned call now gets its answer, a failure; the next call waits behind it and
    // gets its own instead of running out of time.
    bus.hang_up();
    rux::set_secret_timeout(std::chrono::seconds(60));
    const auto refused = write_setting(section, key, QStringLiteral("Second-Try-1"));
    ASSERT_TRUE(refused);
    EXPECT_THAT(refused.message(), Not(HasSubstr("did not answer")));
    EXPECT_EQ(read_setting(section, key), QString());
}

} // namespace
