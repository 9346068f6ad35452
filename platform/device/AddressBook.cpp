#include "platform/device/AddressBook.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <memory>
#include <mutex>

#include "platform/dispatch/Queue.h"
#include "platform/foundation/FilePaths.h"
#include "platform/log/Log.h"

namespace platform::device {

namespace {

std::atomic<AuthorizationStatus> g_status{AuthorizationStatus::NotDetermined};
std::mutex g_askerMutex;
AddressBook::Asker g_asker;
// A card file larger than this is no address book's and is skipped.
constexpr uintmax_t kMaxFileBytes = 4u << 20;

std::string upper(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Backslash escapes of vCard values: \n, \, \; and \\.
std::string unescape(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            char n = v[++i];
            out += (n == 'n' || n == 'N') ? '\n' : n;
        } else {
            out += v[i];
        }
    }
    return out;
}

// Splits at separators that are not escaped.
std::vector<std::string> components(std::string_view v, char sep) {
    std::vector<std::string> out(1);
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            out.back() += v.substr(i, 2);
            ++i;
        } else if (v[i] == sep) {
            out.emplace_back();
        } else {
            out.back() += v[i];
        }
    }
    for (auto& c : out) {
        c = unescape(c);
    }
    return out;
}

// Lines with folded continuations joined (a line starting with a blank or a
// tab continues the one before); CR LF and LF both end lines.
std::vector<std::string> unfold(std::string_view text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty()) {
            lines.back() += line.substr(1);
        } else {
            lines.emplace_back(line);
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    return lines;
}

}  // namespace

std::filesystem::path AddressBook::defaultFolder() {
    return foundation::FilePaths::library() / "AddressBook";
}

AuthorizationStatus AddressBook::authorizationStatus() {
    return g_status.load();
}

void AddressBook::setAuthorizationStatus(AuthorizationStatus status) {
    g_status.store(status);
}

AddressBook::AddressBook(std::filesystem::path folder) : folder_(std::move(folder)) {}

void AddressBook::setAsker(Asker asker) {
    std::lock_guard lock(g_askerMutex);
    g_asker = std::move(asker);
}

void AddressBook::requestAccess(std::function<void(bool granted)> completion) {
    auto answer = [completion = std::move(completion)](bool granted) {
        dispatch::globalQueue()->async([completion, granted] {
            if (completion) {
                completion(granted);
            }
        });
    };
    if (g_status.load() != AuthorizationStatus::NotDetermined) {
        return answer(g_status.load() == AuthorizationStatus::Authorized);
    }
    Asker asker;
    {
        std::lock_guard lock(g_askerMutex);
        asker = g_asker;
    }
    if (!asker) {
        return answer(false);
    }
    auto once = std::make_shared<std::atomic<bool>>(false);
    asker([answer, once](bool granted) {
        if (once->exchange(true)) {
            return;
        }
        // The first answer is remembered; a status set meanwhile stays.
        auto expected = AuthorizationStatus::NotDetermined;
        g_status.compare_exchange_strong(
            expected, granted ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied);
        answer(g_status.load() == AuthorizationStatus::Authorized);
    });
}

std::vector<AddressBookPerson> AddressBook::parseVCards(std::string_view text) {
    std::vector<AddressBookPerson> people;
    bool inCard = false;
    AddressBookPerson person;
    for (const auto& line : unfold(text)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) {
            continue;
        }
        std::string_view head(line.data(), colon);
        std::string_view value(line.data() + colon + 1, line.size() - colon - 1);
        // "item1.TEL;TYPE=CELL": the group and the parameters are not needed.
        std::string_view name = head.substr(0, head.find(';'));
        if (size_t dot = name.rfind('.'); dot != std::string_view::npos) {
            name = name.substr(dot + 1);
        }
        std::string key = upper(name);
        if (key == "BEGIN" && upper(value) == "VCARD") {
            inCard = true;
            person = {};
        } else if (key == "END" && upper(value) == "VCARD") {
            if (inCard) {
                people.push_back(std::move(person));
            }
            inCard = false;
        } else if (!inCard) {
            continue;
        } else if (key == "FN") {
            person.compositeName = unescape(value);
        } else if (key == "N") {
            auto parts = components(value, ';');
            person.lastName = parts.size() > 0 ? parts[0] : "";
            person.firstName = parts.size() > 1 ? parts[1] : "";
        } else if (key == "TEL" && !value.empty()) {
            person.phones.push_back(unescape(value));
        }
    }
    return people;
}

std::vector<AddressBookPerson> AddressBook::people() const {
    // The cards are other people's data: nothing is read before the person
    // allowed it.
    if (authorizationStatus() != AuthorizationStatus::Authorized) {
        return {};
    }
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        std::string ext = upper(entry.path().extension().string());
        if (ext == ".VCF" && entry.is_regular_file(ec)) {
            files.push_back(entry.path());
        }
    }
    std::sort(files.begin(), files.end());
    std::vector<AddressBookPerson> all;
    for (const auto& f : files) {
        if (std::filesystem::file_size(f, ec) > kMaxFileBytes || ec) {
            log::warn(log::Platform,
                      "address book: a card file too large or unreadable is skipped");
            continue;
        }
        std::string text;
        if (!foundation::readFile(f, text)) {
            continue;
        }
        auto cards = parseVCards(text);
        all.insert(all.end(), std::make_move_iterator(cards.begin()),
                   std::make_move_iterator(cards.end()));
    }
    return all;
}

}  // namespace platform::device
