#include <cstdint>
#include <cstdlib>

#include "platform/device/AddressBook.h"
#include "tests/fuzz/FuzzSupport.h"

// A card file a person put in the address book: what is read from it is
// bounded by it. No field is longer than the text, no card holds more than
// fifty phones, and no more cards are read than asked for, however the text
// folds, nests or repeats its lines. The same cards come back when asked for
// as many as the text holds.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const auto text = fuzz::text(data, size);
    const auto all = platform::device::AddressBook::parseVCards(text);
    if (all.size() > size / 20 + 1) {  // a card is at least "BEGIN:VCARD\nEND:VCARD"
        __builtin_trap();
    }
    for (const auto& person : all) {
        if (person.compositeName.size() > size || person.firstName.size() > size ||
            person.lastName.size() > size || person.phones.size() > 50) {
            __builtin_trap();
        }
        for (const auto& phone : person.phones) {
            if (phone.size() > size) {
                __builtin_trap();
            }
        }
    }
    if (!all.empty()) {
        const size_t most = 1 + size % all.size();
        const auto some = platform::device::AddressBook::parseVCards(text, most);
        if (some.size() != most) {
            __builtin_trap();
        }
        for (size_t i = 0; i < most; ++i) {
            if (some[i].compositeName != all[i].compositeName || some[i].phones != all[i].phones) {
                __builtin_trap();
            }
        }
    }
    return 0;
}
