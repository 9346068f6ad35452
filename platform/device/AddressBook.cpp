/*
 * Reads contact cards from a folder of vCard files, gated by a process-wide authorization status.
 * A request for access either answers from the settled status or goes through the installed asker,
 * whose first answer settles it. Reading checks that status, gathers and sorts the card files, and
 * passes each text through line unfolding, property splitting and unescaping into person records.
 * The status is atomic and the asker has its own mutex, so both can be used from any thread.
 */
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
// No one has more numbers than this; the rest of such a card is not kept.
constexpr size_t kMaxPhonesPerCard = 50;

std::string upper(std::string_view s) {
    std::string out(s);
    // The lambda takes unsigned char because toupper is undefined for negative values, which bytes
    // of UTF-8 text can be where char is signed.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return out;
}

// Backslash escapes of vCard values: \n, \, \; and \\.
std::string unescape(std::string_view v) {
    std::string out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A backslash at the very end has nothing to escape and is kept as it is.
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
    // Starts with one empty part, so even an empty value gives one component.
    std::vector<std::string> out(1);
    for (size_t i = 0; i < v.size(); ++i) {
        if (v[i] == '\\' && i + 1 < v.size()) {
            // The escape pair is copied whole and decoded only after splitting. "Do\;e;Ann" thus
            // gives "Do;e" and "Ann"; decoding first would cut it into three.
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

// Each line with its folded continuations joined (a line starting with a
// blank or a tab continues the one before); CR LF and LF both end lines.
// One line at a time: a text of nothing but line breaks costs no more than
// its longest line. `take` answers false to stop.
template <class Take>
void forEachUnfoldedLine(std::string_view text, Take take) {
    std::string pending;
    bool any = false;
    size_t start = 0;
    // Start may equal the size after a final line break: substr then gives an empty line, and the
    // failed search for another break ends the loop.
    while (start <= text.size()) {
        size_t end = text.find('\n', start);
        std::string_view line = text.substr(
            start, end == std::string_view::npos ? std::string_view::npos : end - start);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        // "FN:Jo" followed by " hn" becomes "FN:John": just the one leading blank is removed. The
        // very first line has nothing to continue and is taken as it stands.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && any) {
            pending += line.substr(1);
        } else {
            // A line is complete only once the next one proves not to be a continuation, so it is
            // handed over one step late and the last one after the loop. The view points into
            // `pending` and is valid only during the call.
            if (any && !take(std::string_view(pending))) {
                return;
            }
            pending.assign(line);
            any = true;
        }
        if (end == std::string_view::npos) {
            break;
        }
        start = end + 1;
    }
    if (any) {
        take(std::string_view(pending));
    }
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
        // Even an answer known at once goes through the queue, so the completion never runs inside
        // requestAccess.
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
        // Copied so that the asker is called without the lock; it may then call setAsker itself
        // without a deadlock.
        asker = g_asker;
    }
    if (!asker) {
        // The status stays NotDetermined, so a later request can still ask once an asker is
        // installed.
        return answer(false);
    }
    // Shared by all copies of the answer block, so a second call from any thread is ignored and
    // the completion runs once.
    auto once = std::make_shared<std::atomic<bool>>(false);
    asker([answer, once](bool granted) {
        if (once->exchange(true)) {
            return;
        }
        // The first answer is remembered; a status set meanwhile stays.
        auto expected = AuthorizationStatus::NotDetermined;
        g_status.compare_exchange_strong(
            expected, granted ? AuthorizationStatus::Authorized : AuthorizationStatus::Denied);
        // Answers from the status, not from `granted`: if the status was set to Denied while the
        // question was open, a yes is still reported as refused.
        answer(g_status.load() == AuthorizationStatus::Authorized);
    });
}

std::vector<AddressBookPerson> AddressBook::parseVCards(std::string_view text, size_t most) {
    std::vector<AddressBookPerson> people;
    // The limit below is tested only after a card is added, so zero has to be handled here.
    if (most == 0) {
        return people;
    }
    bool inCard = false;
    AddressBookPerson person;
    forEachUnfoldedLine(text, [&](std::string_view line) {
        size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            return true;
        }
        std::string_view head(line.data(), colon);
        std::string_view value(line.data() + colon + 1, line.size() - colon - 1);
        // "item1.TEL;TYPE=CELL": the group and the parameters are not needed.
        std::string_view name = head.substr(0, head.find(';'));
        // For "item1.TEL;TYPE=CELL:555" the head is cut to "item1.TEL" and then to "TEL", with
        // "555" as the value.
        if (size_t dot = name.rfind('.'); dot != std::string_view::npos) {
            name = name.substr(dot + 1);
        }
        std::string key = upper(name);
        if (key == "BEGIN" && upper(value) == "VCARD") {
            inCard = true;
            // Drops what an unfinished card had gathered and also resets the object that the
            // previous END moved from. A card without an END is never added.
            person = {};
        } else if (key == "END" && upper(value) == "VCARD") {
            if (inCard) {
                people.push_back(std::move(person));
                if (people.size() >= most) {
                    return false;
                }
            }
            inCard = false;
        } else if (!inCard) {
            return true;
        } else if (key == "FN") {
            person.compositeName = unescape(value);
        } else if (key == "N") {
            auto parts = components(value, ';');
            // The N value puts the family name first: "Doe;Ann;;" gives last name "Doe" and first
            // name "Ann".
            person.lastName = parts.size() > 0 ? parts[0] : "";
            person.firstName = parts.size() > 1 ? parts[1] : "";
        } else if (key == "TEL" && !value.empty() && person.phones.size() < kMaxPhonesPerCard) {
            person.phones.push_back(unescape(value));
        }
        return true;
    });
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
    // With the error code overload a missing folder gives an empty range, not an exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder_, ec)) {
        std::string ext = upper(entry.path().extension().string());
        if (ext == ".VCF" && entry.is_regular_file(ec)) {
            files.push_back(entry.path());
        }
    }
    // Directory order is unspecified; sorting makes the result repeatable and settles which files
    // come first under the limits.
    std::sort(files.begin(), files.end());
    std::vector<AddressBookPerson> all;
    uintmax_t read = 0;
    for (const auto& f : files) {
        const uintmax_t bytes = std::filesystem::file_size(f, ec);
        // The budget covers all files together, and a skipped file does not end the walk: after 30
        // MiB of the 32, a file of 3 MiB is passed over while a later one of 1 MiB is still read.
        if (ec || bytes > kMaxBookBytes - read) {
            log::warn(log::Platform,
                      "address book: a card file past the book's size or unreadable is skipped");
            continue;
        }
        std::string text;
        if (all.size() >= kMaxPeople || !foundation::readFile(f, text)) {
            continue;
        }
        read += text.size();
        // The check above leaves room for at least one card, so the limit passed on is never zero.
        auto cards = parseVCards(text, kMaxPeople - all.size());
        all.insert(all.end(), std::make_move_iterator(cards.begin()),
                   std::make_move_iterator(cards.end()));
    }
    return all;
}

}  // namespace platform::device
