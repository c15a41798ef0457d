/*
 * Decides whether an admin password is too weak, giving the rule as text when it is and nothing
 * when it passes. The password goes through the same normalisation as key derivation, so its
 * length is counted on the form that is really used. It is then lowered in ASCII and looked up
 * whole in a fixed list. Length and list failures share one message, so the text does not tell
 * which of the two applied.
 */
#include "rux/sealed/admin_key.h"

#include <algorithm>
#include <array>
#include <sodium.h>
#include <unistr.h>

namespace rux::sealed {
namespace {

// The most common passwords of twelve characters or more, and runs along the keyboard (US,
// German and French layouts), as they top the lists of leaked passwords: shorter ones are
// refused for their length already. Lower case; compared with the password in lower case.
constexpr std::array<std::string_view, 160> common_passwords = {
    "000000000000",
    "098765432109",
    "0987654321qwerty",
    "1029384756qp",
    "111111111111",
    "111222333444",
    "112233445566",
    "121212121212",
    "123123123123",
    "123321123321",
    "123412341234",
    "123456123456",
    "1234567890-=",
    "1234567890123",
    "12345678901234",
    "1234567890abc",
    "1234567890qw",
    "1234567890qwerty",
    "123456789012",
    "123456789123",
    "1234567891011",
    "123456789abc",
    "123456abcdef",
    "123456qwerty",
    "1234abcd1234",
    "1234qwer1234",
    "1234qwerasdf",
    "1234qwerasdfzxcv",
    "123abc123abc",
    "123qwe123qwe",
    "123qweasdzxc",
    "147258369147",
    "159357159357",
    "1a2b3c4d5e6f",
    "1q2w3e4r5t6y",
    "1q2w3e4r5t6y7u",
    "1q2w3e4r5t6y7u8i",
    "1qa2ws3ed4rf",
    "1qaz2wsx3edc",
    "1qaz2wsx3edc4rfv",
    "1qazxsw23edc",
    "987654321000",
    "987654321987",
    "!@#$%^&*()_+",
    "!qaz@wsx#edc",
    "a1b2c3d4e5f6",
    "aaaaaaaaaaaa",
    "abc123abc123",
    "abc123456789",
    "abcd1234abcd",
    "abcdefg12345",
    "abcdefghijkl",
    "abcdefghijklm",
    "abcdefghijklmnop",
    "abcdefghijklmnopqrstuvwxyz",
    "admin1234567",
    "admin@123456",
    "adminadmin123",
    "adminadminadmin",
    "administrator",
    "administrator1",
    "administrator123",
    "adminpassword",
    "asdf1234asdf",
    "asdfasdfasdf",
    "asdfghjkl123",
    "1qaz1qaz1qaz",
    "asdfghjklzxcvbnm",
    "azertyuiop12",
    "azertyuiopqs",
    "azertyuiopqsdfghjklm",
    "baseball1234",
    "basketball12",
    "basketball123",
    "batman123456",
    "butterfly123",
    "changeme1234",
    "changemenow123",
    "chocolate123",
    "correcthorsebatterystaple",
    "defaultpassword",
    "dragon123456",
    "football1234",
    "football123456",
    "helloworld123",
    "iloveyou1234",
    "iloveyou12345",
    "iloveyou123456",
    "iloveyouiloveyou",
    "letmein12345",
    "letmein123456",
    "letmeinletmein",
    "liverpool123",
    "master123456",
    "mnbvcxzlkjhgfdsa",
    "monkey123456",
    "mypassword123",
    "mysecretpassword",
    "newpassword123",
    "p@ssw0rd1234",
    "p@ssword1234",
    "passw0rd1234",
    "password0000",
    "password1111",
    "password1234",
    "password1234!",
    "password12345",
    "password123456",
    "password123!",
    "passwordpassword",
    "poiuytrewq12",
    "poiuytrewqasdfghjkl",
    "princess1234",
    "q1w2e3r4t5y6",
    "q1w2e3r4t5y6u7",
    "qazwsxedcrfv",
    "qazwsxedcrfvtgb",
    "qazwsxedcrfvtgbyhn",
    "qwe123qwe123",
    "qweasdzxc123",
    "qwer1234qwer",
    "qwerasdfzxcv",
    "qwert12345qwert",
    "qwerty123456",
    "qwerty1234567",
    "qwerty12345678",
    "qwerty1234567890",
    "qwertyqwerty",
    "qwertyuiop12",
    "qwertyuiop123",
    "qwertyuiop[]",
    "qwertyuiopasdf",
    "qwertyuiopasdfghjkl",
    "qwertyuiopasdfghjklzxcvbnm",
    "qwertzuiop12",
    "qwertzuiop123",
    "qwertzuiopasdf",
    "rootpassword",
    "secretpassword",
    "starwars1234",
    "sunshine1234",
    "superman1234",
    "supersecretpassword",
    "thisismypassword",
    "trustno1trustno1",
    "welcome12345",
    "welcome123456",
    "welcomewelcome",
    "ytrewq654321",
    "zaq12wsxcde3",
    "zaq1xsw2cde3",
    "zaq1zaq1zaq1",
    "zxcvbnm12345",
    "zxcvbnm123456",
    "zxcvbnmasdfghjkl",
    "zxcvbnmasdfghjklqwertyuiop",
    "zzzzzzzzzzzz",
    "princessprincess",
    "monkeymonkey",
    "dragondragon",
};

// Only A to Z change, whatever the locale: 'Q' (81) becomes 81 - 65 + 97 = 113, 'q'. Bytes of
// multi-byte UTF-8 characters lie outside that range and stay as they are, so the text keeps its
// length and remains valid.
std::string lower_ascii(std::string_view text) {
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

} // namespace

std::optional<std::string> admin_password_weakness(std::string_view password) {
    const std::string rule = "The admin password must have at least " +
                             std::to_string(min_admin_password_characters) +
                             " characters and must not be one of the most common passwords.";
    SecretBytes normalised;
    // Must come before normalise_password, which also refuses an empty password: its failure leads
    // to nullopt below, and an empty password would then pass as strong enough.
    if (password.empty())
        return rule;
    // A password no sealed container can take is refused when it is used, with its reason.
    if (normalise_password(password, normalised))
        return std::nullopt;
    // Counts characters, not bytes: six times "é" fills 12 bytes but counts as 6. As the text is
    // in NFC, an "e" typed with a separate combining accent counts as one character as well.
    if (u8_mbsnlen(normalised.data(), normalised.size()) < min_admin_password_characters)
        return rule;
    std::string lower =
        lower_ascii({reinterpret_cast<const char*>(normalised.data()), normalised.size()});
    // A linear search, since the list is not in sorted order and entries may be added anywhere.
    // Only the whole password counts: "Password1234" is lowered to "password1234" and refused,
    // while "password12345678" contains a listed entry but is not one itself, so it passes.
    const bool common = std::find(common_passwords.begin(), common_passwords.end(), lower) !=
                        common_passwords.end();
    // The lowered copy lies in an ordinary string, which is not wiped when freed. It is wiped
    // here, after the search has used it and before either return.
    sodium_memzero(lower.data(), lower.size());
    if (common)
        return rule;
    return std::nullopt;
}

} // namespace rux::sealed
