// The user service's routes for the own account: profile update, password
// change and recovery, the avatar upload, and the pictures themselves, real
// PNG files served with an ETag so that a changed picture is seen.
#include <map>
#include <memory>
#include <mutex>

#include "tools/ship/RestPeerRoutes.h"

namespace ship {

using nlohmann::json;

namespace {

// Two 8×8 pictures, blue and orange, for the passengers who start with one.
const std::string kBluePng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00"
    "\x08\x08\x02\x00\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00\x11\x49\x44\x41\x54\x78\xda\x63\x30\x4e"
    "\x3b\x83\x15\x31\x0c\x2d\x09\x00\xb9\x86\x59\x41\x6e\x26\x84\xfc\x00\x00\x00\x00\x49\x45\x4e"
    "\x44\xae\x42\x60\x82",
    74);
// The length is given explicitly because the bytes contain zeros: without it the string would end
// at the first one.
const std::string kOrangePng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x08\x00\x00\x00"
    "\x08\x08\x02\x00\x00\x00\x4b\x6d\x29\xdc\x00\x00\x00\x11\x49\x44\x41\x54\x78\xda\x63\x38\x93"
    "\x66\x8c\x15\x31\x0c\x2d\x09\x00\x06\x15\x59\x41\x38\xdb\x1f\x93\x00\x00\x00\x00\x49\x45\x4e"
    "\x44\xae\x42\x60\x82",
    74);

// Clients send the number as a number or as its text.
bool sameId(const json& a, const json& b) {
    // Brings both forms to one text, so 1001 and "1001" match; dump() alone would leave quotes
    // around the string. A null matches nothing, not even another null, so a user without an id is
    // never picked.
    auto text = [](const json& v) { return v.is_string() ? v.get<std::string>() : v.dump(); };
    return !a.is_null() && !b.is_null() && text(a) == text(b);
}

bool isPng(const std::string& data) {
    // Compares the eight signature bytes and wants at least one byte after them; the rest of the
    // data is not examined.
    return data.size() > 8 && data.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0;
}

// Shared by the upload and download handlers, which may run at the same time on the server's
// threads, so byUser is only touched with the mutex held.
struct Pictures {
    std::mutex mutex;
    struct Picture {
        std::string data;
        // Served as the ETag, so it has to change whenever data does.
        int version = 1;
    };
    // Keyed by user id. Both starting pictures have version 1.
    std::map<int64_t, Picture> byUser{{1001, {kBluePng}}, {2001, {kOrangePng}}};
};

// The profile fields a passenger may change, by their wire names.
const char* const kProfileFields[] = {
    "realname",          "name",     "phone", "sex",   "signature",     "age",
    "constellation",     "country",  "city",  "hobby", "roomtelephone", "cansearchbyphone",
    "hideroomtelephone", "cansearch"};

}  // namespace

// The handlers outlive this call, so they capture routes by value and the pictures through a
// shared pointer, never locals by reference.
void addAccountRoutes(const RestRoutes& routes) {
    const std::string user = "/user/service/rest/";
    auto pictures = std::make_shared<Pictures>();

    routes.post(user + "user/updateuser",
                [routes](const httplib::Request& req, httplib::Response& res) {
                    json fields = entityOf(req, "UserEntity");
                    if (!fields.contains("id")) {
                        return replyFailed(res, "expected one UserEntity object with an id");
                    }
                    bool found = false;
                    // The callback reports through found, which is read right after the call, so
                    // withUsers must have run it by the time it returns.
                    routes.withUsers([&](json& users) {
                        for (auto& u : users) {
                            if (!sameId(u.value("id", json()), fields["id"])) {
                                continue;
                            }
                            found = true;
                            for (const char* key : kProfileFields) {
                                // A partial update: a field missing from the request keeps its
                                // value. Keys outside the list, such as id, loginname and pwd, are
                                // ignored even when sent.
                                if (fields.contains(key)) {
                                    u[key] = fields[key];
                                }
                            }
                        }
                    });
                    if (!found) {
                        return replyFailed(res, "no such user");
                    }
                    // Called after the callback has ended, on each successful update, whether or
                    // not a name was among the fields.
                    routes.namesChanged();
                    replyOk(res);
                });
    routes.post(user + "userpassword/updatePass", [routes](const httplib::Request& req,
                                                           httplib::Response& res) {
        json fields = entityOf(req, "UserEntity");
        if (!fields.contains("id") || !fields.contains("newpwd") || !fields["newpwd"].is_string() ||
            fields["newpwd"] == "") {
            return replyFailed(res, "expected one UserEntity object with an id and a password");
        }
        // The old password first; the other servers next, so that a change
        // they refuse leaves every server with the old one.
        std::string failure = "no such user";
        std::string loginname;
        routes.withUsers([&](json& users) {
            for (auto& u : users) {
                if (!sameId(u.value("id", json()), fields["id"])) {
                    continue;
                }
                if (u.value("pwd", json()) != fields.value("pwd", json())) {
                    failure = "the old password is wrong";
                    return;
                }
                loginname = u.value("loginname", "");
                failure.clear();
            }
        });
        if (!failure.empty()) {
            return replyFailed(res, failure);
        }
        const std::string password = fields["newpwd"];
        // The hook may be unset, and then only the user list changes. It runs between the two
        // withUsers calls, not inside a callback.
        if (routes.changeShipPassword && !routes.changeShipPassword(loginname, password)) {
            return replyFailed(res, "the password could not be changed");
        }
        // Looks the user up again by id, because no reference into the list is kept from the first
        // pass.
        routes.withUsers([&](json& users) {
            for (auto& u : users) {
                if (sameId(u.value("id", json()), fields["id"])) {
                    u["pwd"] = password;
                }
            }
        });
        replyOk(res);
    });
    routes.post(user + "sso/findpwd",
                [routes](const httplib::Request& req, httplib::Response& res) {
                    json fields = entityOf(req, "UserEntity");
                    json found = fields.contains("loginname")
                                     ? routes.findUser("loginname", fields["loginname"])
                                     : json();
                    // The null test must come first: value() throws on a null. The numbers are
                    // compared as JSON, so the text "123" does not match the number 123.
                    if (found.is_null() || !fields.contains("phone") ||
                        found.value("phone", json()) != fields["phone"]) {
                        return replyFailed(res, "the login name and the number do not match");
                    }
                    replyOk(res);
                });
    routes.post("/user/upLoadPhoto", [routes, pictures](const httplib::Request& req,
                                                        httplib::Response& res) {
        std::string loginname = req.get_param_value("loginname");
        if (!req.is_multipart_form_data() || !req.has_file("file") || loginname.empty()) {
            // Failures here carry a message and success carries picUrl, so a client tells them
            // apart by the key.
            return replyJson(res, {{"message", "a file part and a login name are needed"}});
        }
        std::string data = req.get_file_value("file").content;
        if (!isPng(data)) {
            return replyJson(res, {{"message", "the picture must be a PNG file"}});
        }
        json found = routes.findUser("loginname", loginname);
        if (found.is_null() || !found.contains("id")) {
            return replyJson(res, {{"message", "no such user"}});
        }
        // Needs the stored id to be a number; get would throw on a text id.
        int64_t id = found["id"].get<int64_t>();
        std::string photo = "photos/" + std::to_string(id) + ".png";
        {
            // The block ends the lock before withUsers is called, so the two are never nested.
            std::lock_guard lock(pictures->mutex);
            auto& picture = pictures->byUser[id];
            // Must run before data is replaced. A first picture gets a fresh entry with empty data
            // and stays at version 1; an upload for 1001 replaces the starting picture and goes
            // from 1 to 2.
            picture.version += picture.data.empty() ? 0 : 1;
            picture.data = std::move(data);
        }
        routes.withUsers([&](json& users) {
            for (auto& u : users) {
                if (u.value("id", json()) == id) {
                    // Stored without a host, for example photos/1001.png; the reply adds the host
                    // the client itself used.
                    u["photo"] = photo;
                }
            }
        });
        // The full address, as the profile's picture field has it.
        replyJson(res, {{"picUrl", "http://" + req.get_header_value("Host") + "/" + photo}});
    });
    // At most 18 digits, which always fit a 64-bit integer, so stoll cannot overflow.
    routes.get(R"(/photos/(\d{1,18})\.png)",
               [pictures](const httplib::Request& req, httplib::Response& res) {
                   std::lock_guard lock(pictures->mutex);
                   auto it = pictures->byUser.find(std::stoll(req.matches[1]));
                   if (it == pictures->byUser.end()) {
                       res.status = 404;
                       return;
                   }
                   std::string tag = "\"" + std::to_string(it->second.version) + "\"";
                   // Set before the comparison, so that the 304 reply carries the tag too.
                   res.set_header("ETag", tag);
                   // A client holding "1" gets an empty 304 until an upload makes the version 2;
                   // then the tags differ and the new bytes are sent.
                   if (req.get_header_value("If-None-Match") == tag) {
                       res.status = 304;
                       return;
                   }
                   res.set_content(it->second.data, "image/png");
               });
}

}  // namespace ship
