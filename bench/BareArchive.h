#pragma once

// A passenger's message archive done with bare SQLite, for the floors beside
// the messaging stack: one file with the store's schema and pragmas, each
// row's text made from its message as the archive makes it, a sent message
// stored by its key (an upsert: its state may change later), a received one
// inserted unless its identifier is stored, and the changes saved as the
// store saves them: once the messages pause for the store's grace, never
// later than its longest delay, and at once when its number of changes piles
// up.

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "core/CVXMessage.h"
#include "storage/CVXCoreDataStorager.h"
#include "storage/SQLiteDatabase.h"

namespace barestrophe {

// The store's own statements for a message row, word for word: a row stored
// by its key (an upsert), and one inserted unless its identifier is stored.
inline const std::string kMessageInsert =
    "INSERT INTO \"MessageEntity\" (\"identifier\", \"peer\", \"metadata\", \"type\", "
    "\"timestamp\", \"status\") VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
inline const std::string kMessageUpsert =
    kMessageInsert +
    " ON CONFLICT(\"identifier\") DO UPDATE SET \"peer\" = excluded.\"peer\", \"metadata\" = "
    "excluded.\"metadata\", \"type\" = excluded.\"type\", \"timestamp\" = "
    "excluded.\"timestamp\", \"status\" = excluded.\"status\"";
inline const std::string kMessageInsertIfAbsent =
    kMessageInsert + " ON CONFLICT(\"identifier\") DO NOTHING";

class BareArchive {
public:
    bool open(const std::string& path, std::string& error) {
        storage::SQLiteError e;
        if (!db_.open(path, CVXCoreDataStorager::migrations(), e)) {
            error = e.message;
            return false;
        }
        return true;
    }

    // The message a chat line becomes, as the messaging stack makes it.
    static std::shared_ptr<CVXChatMessage> message(std::string identifier, std::string peer,
                                                   std::string_view body, bool outgoing) {
        auto m = std::make_shared<CVXChatMessage>();
        m->setIdentifier(std::move(identifier));
        m->setPeer(std::move(peer));
        m->setTime(std::chrono::time_point_cast<std::chrono::microseconds>(
            std::chrono::system_clock::now()));
        auto text = std::make_shared<CVXTextContent>();
        text->setBody(std::string(body));
        m->setContent(text);
        m->setProperty("isOutgoing", outgoing);
        m->setProperty("hasError", false);
        return m;
    }

    bool store(std::string identifier, std::string peer, std::string_view body, bool outgoing) {
        auto m = message(std::move(identifier), std::move(peer), body, outgoing);
        auto now = std::chrono::steady_clock::now();
        if (!db_.inTransaction()) {
            if (!db_.begin(error_)) {
                return false;
            }
            began_ = now;
        }
        lastChange_ = now;
        if (!db_.execute(outgoing ? kMessageUpsert : kMessageInsertIfAbsent,
                         {m->identifier(), m->peer(), m->metadataJSONString(), m->type(),
                          *m->time(), m->status()},
                         error_)) {
            return false;
        }
        return ++unsaved_ < CVXCoreDataStorager::kSaveThreshold || save();
    }

    // Called at every turn of the loop: saves once the messages paused.
    bool saveIfPaused() {
        auto now = std::chrono::steady_clock::now();
        bool due = now - lastChange_ >= CVXCoreDataStorager::kSaveGrace ||
                   now - began_ >= CVXCoreDataStorager::kLongestSaveDelay;
        return !due || save();
    }

    bool save() {
        if (!db_.inTransaction()) {
            return true;
        }
        unsaved_ = 0;
        return db_.commit(error_);
    }

    const std::string& error() const { return error_.message; }

private:
    storage::SQLiteDatabase db_;
    storage::SQLiteError error_;
    int64_t unsaved_ = 0;
    std::chrono::steady_clock::time_point began_;
    std::chrono::steady_clock::time_point lastChange_;
};

}  // namespace barestrophe
