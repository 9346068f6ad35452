// The device's address book: the vCard files (*.vcf, one or more cards each)
// in Library/AddressBook/ under the application home, a folder a person can
// fill. Reading is synchronous and answers copies; access is asked for
// asynchronously and answered on a global queue, as the platform does.
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/device/Authorization.h"

namespace platform::device {

struct AddressBookPerson {
    std::string compositeName;  // the card's formatted name; may be empty
    std::string firstName;
    std::string lastName;
    std::vector<std::string> phones;  // as written on the card
};

class AddressBook {
public:
    // Library/AddressBook/ under the application home.
    static std::filesystem::path defaultFolder();
    static AuthorizationStatus authorizationStatus();
    static void setAuthorizationStatus(AuthorizationStatus status);

    explicit AddressBook(std::filesystem::path folder = defaultFolder());

    // Who asks the person while the status is not yet determined: it is
    // given a block to call once with the answer (from any queue). The host
    // installs one that shows a question; none refuses.
    using Asker = std::function<void(std::function<void(bool granted)> answer)>;
    static void setAsker(Asker asker);

    // `completion(granted)` runs once on a global queue. While not yet
    // determined the asker asks the person and the answer is remembered;
    // without an asker access is refused (and not remembered).
    void requestAccess(std::function<void(bool granted)> completion);
    // A book is read up to these: the card files' bytes together, and the
    // cards. A phone's book of tens of thousands of cards fits with room.
    static constexpr uintmax_t kMaxBookBytes = 32u << 20;
    static constexpr size_t kMaxPeople = 100'000;

    // Every person of every card file, files in name order; empty unless
    // access was granted. Unreadable files and malformed lines are skipped;
    // a file past kMaxBookBytes and cards past kMaxPeople are left out.
    std::vector<AddressBookPerson> people() const;

    // The cards of one vCard text, at most `most`.
    static std::vector<AddressBookPerson> parseVCards(std::string_view text,
                                                      size_t most = kMaxPeople);

private:
    std::filesystem::path folder_;
};

}  // namespace platform::device
