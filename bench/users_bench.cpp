/*
 * Times turning a user service's answer into directory items, beside a bare nlohmann parse of the
 * same text, and matching address-book numbers against passengers' numbers. Input is synthetic and
 * built before each timing loop, so only parsing, walking and matching are measured. Both
 * directory benchmarks take their text from the same generator, which keeps their times
 * comparable. Each pass checks its result count, so a run that does less work is reported as an
 * error, not as a faster time.
 */
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "channels/http/CVXRESTRecords.h"
#include "modules/users/CVXUserManager.h"

namespace {

// Pads to seven digits, so 42 gives "080000042". The index must have at most seven digits: with
// more, the unsigned subtraction wraps and the string constructor throws.
std::string number(size_t i) {
    std::string digits = std::to_string(i);
    return "08" + std::string(7 - digits.size(), '0') + digits;
}

// The user service's answer for the whole ship, as the directory asks it.
std::string directoryReply(size_t passengers) {
    // Made an array explicitly, so zero passengers would give [] and not null.
    nlohmann::json users = nlohmann::json::array();
    for (size_t i = 0; i < passengers; ++i) {
        users.push_back({{"id", 10000 + i},
                         {"loginname", std::to_string(10000000 + i)},
                         {"name", "Passenger " + std::to_string(i)},
                         {"realname", "Real Name " + std::to_string(i)},
                         {"boatcard", "BC" + std::to_string(i)},
                         {"photo", "photos/" + std::to_string(10000 + i) + ".png"},
                         {"phone", number(i)},
                         {"sex", i % 2},
                         {"age", 20 + i % 60},
                         {"usertype", 1},
                         {"cansearch", true}});
    }
    return nlohmann::json{{"Result", {{"errorCode", 0}, {"counts", passengers}, {"users", users}}}}
        .dump();
}

// The answer's text to the directory's items: the REST service's parse and
// records, then the module's walk.
void BM_DirectoryOf50000(benchmark::State& state) {
    const std::string reply = directoryReply(50000);
    const CVXUserSearchReading users("http://127.0.0.1:8080/", "ship.local");
    for (auto _ : state) {
        auto parsed = CVXValue::parseJson(reply, users);
        auto body = CVXExpandoObject::expando();
        CVXFillUserSearchResult(*body, *parsed, [](CVXExpandoObject& record, const CVXValue& u) {
            CVXFillUserInfo(record, u, "http://127.0.0.1:8080/", "ship.local");
        });
        size_t items = 0;
        // "10000000" is the loginname of passenger 0, passed as the own account.
        CVXUserManager::enumerateDirectory(
            body->property("objects"), "10000000",
            [&](const std::shared_ptr<CVXUserSearchResultItem>& item, size_t) {
                // Keeps the compiler from dropping the name read, whose result is otherwise
                // unused.
                benchmark::DoNotOptimize(item->userName());
                ++items;
            });
        // 50,000 passengers less the own account.
        if (items != 49999) {
            state.SkipWithError("wrong number of items");
        }
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_DirectoryOf50000)->Unit(benchmark::kMillisecond)->Iterations(5);

// The floor: the same answer parsed by nlohmann straight into plain structs
// holding the fields a directory item shows, the own account left out.
struct BarePassenger {
    int64_t id = 0;
    std::string loginname, name, realname, boatcard, photo, phone;
    int64_t sex = 0, age = 0;
};

void BM_BareParseDirectoryOf50000(benchmark::State& state) {
    const std::string reply = directoryReply(50000);
    // A missing or non-string field becomes an empty string. The value() calls below default only
    // when the key is missing and throw on a wrong type.
    auto text = [](const nlohmann::json& user, const char* key) {
        auto it = user.find(key);
        return it != user.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    for (auto _ : state) {
        auto parsed = nlohmann::json::parse(reply);
        std::vector<BarePassenger> items;
        const auto& users = parsed["Result"]["users"];
        // Room for one more than is kept, so the vector never reallocates while filling.
        items.reserve(users.size());
        for (const auto& user : users) {
            BarePassenger p{user.value("id", int64_t{0}), text(user, "loginname"),
                            text(user, "name"),           text(user, "realname"),
                            text(user, "boatcard"),       text(user, "photo"),
                            text(user, "phone"),          user.value("sex", int64_t{0}),
                            user.value("age", int64_t{0})};
            // Tested after the record is built, so the own account's parsing cost is still
            // counted.
            if (p.loginname != "10000000") {
                items.push_back(std::move(p));
            }
        }
        if (items.size() != 49999) {
            state.SkipWithError("wrong number of items");
        }
        benchmark::DoNotOptimize(items);
    }
    state.SetItemsProcessed(state.iterations() * 50000);
}
BENCHMARK(BM_BareParseDirectoryOf50000)->Unit(benchmark::kMillisecond)->Iterations(5);

// 2,000 address-book entries of two numbers each (a third of them known)
// against the numbers of 50,000 passengers.
void BM_PhoneMatching2000Against50000(benchmark::State& state) {
    CVXValue::List users;
    for (size_t i = 0; i < 50000; ++i) {
        auto user = CVXExpandoObject::expando();
        user->setProperty("phone", number(i));
        user->setProperty("peer", std::to_string(10000000 + i) + "@ship.local");
        users.push_back(CVXValue(user));
    }
    const CVXValue phoneUsers(std::move(users));
    std::vector<std::shared_ptr<CVXPhoneRecord>> records;
    // Every third contact is known: i = 3 gives 75, passenger 75's number, and the largest, 1998,
    // gives 49950, still below 50,000. The others start at 60001, past the last passenger. The
    // "07" numbers share no prefix with the passengers' "08" ones.
    for (size_t i = 0; i < 2000; ++i) {
        records.push_back(std::make_shared<CVXPhoneRecord>(
            "Contact " + std::to_string(i),
            std::vector<std::string>{"07" + std::to_string(i),
                                     number(i % 3 ? 60000 + i : i * 25)}));
    }
    for (auto _ : state) {
        auto matches = CVXUserManager::matchPhoneRecords(records, phoneUsers);
        // The multiples of 3 from 0 to 1998 number 667, one match for each such contact.
        if (matches.size() != 667) {
            state.SkipWithError("wrong number of matches");
        }
        benchmark::DoNotOptimize(matches);
    }
}
BENCHMARK(BM_PhoneMatching2000Against50000)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace
