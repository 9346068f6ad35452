#include "tools/ship/RestPeer.h"

#include <httplib.h>

#include <condition_variable>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

namespace ship {

using nlohmann::json;

namespace {

void replyJson(httplib::Response& res, const json& body) {
    res.set_content(body.dump(-1, ' ', false, json::error_handler_t::replace),
                    "application/json; charset=utf-8");
}

json envelope(int64_t code, const std::string& message = {}) {
    json result = {{"errorCode", code}};
    if (!message.empty()) {
        result["errorMessage"] = message;
    }
    return result;
}

}  // namespace

struct RestPeer::Impl {
    httplib::Server server;
    std::thread thread;
    int port = 0;

    mutable std::mutex mutex;
    std::condition_variable released;
    size_t held = 0;
    size_t releasedReplies = 0;
    uint64_t generation = 0;
    bool stopping = false;

    void routes();
};

void RestPeer::Impl::routes() {
    // GET: the query parameters come back under "query".
    server.Get("/echo", [](const httplib::Request& req, httplib::Response& res) {
        json result = envelope(0);
        result["query"] = json::object();
        for (const auto& [name, value] : req.params) {
            result["query"][name] = value;
        }
        replyJson(res, {{"Result", result}});
    });
    // JSON POST: exactly one entity key holding an object, echoed back.
    server.Post("/echo", [](const httplib::Request& req, httplib::Response& res) {
        json body = json::parse(req.body, nullptr, false);
        if (!body.is_object() || body.size() != 1 || !body.begin().value().is_object()) {
            replyJson(res, {{"Result", envelope(2, "the body must be one entity object")}});
            return;
        }
        json result = envelope(0);
        result["entity"] = body.begin().key();
        result["fields"] = body.begin().value();
        replyJson(res, {{"Result", result}});
    });
    // A reply shaped as asked: ?errorCode=&errorMessage=&wrap=0 puts the
    // envelope at the top level instead of under "Result".
    server.Get("/envelope", [](const httplib::Request& req, httplib::Response& res) {
        json result = json::object();
        if (req.has_param("errorCode")) {
            result["errorCode"] = std::stoll(req.get_param_value("errorCode"));
        }
        if (req.has_param("errorMessage")) {
            result["errorMessage"] = req.get_param_value("errorMessage");
        }
        bool wrap = req.get_param_value("wrap") != "0";
        replyJson(res, wrap ? json{{"Result", result}} : result);
    });
    // Plain text: the "say" parameter (GET) or form field (POST) as the reply.
    auto say = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_param_value("say"), "text/plain; charset=utf-8");
    };
    server.Get("/text", say);
    server.Post("/text", say);
    // Multipart: the parts that arrived, with their sizes.
    server.Post("/upload", [](const httplib::Request& req, httplib::Response& res) {
        if (!req.is_multipart_form_data()) {
            replyJson(res, {{"Result", envelope(2, "multipart expected")}});
            return;
        }
        json result = envelope(0);
        result["parts"] = json::array();
        for (const auto& [name, file] : req.files) {
            result["parts"].push_back({{"name", name},
                                       {"filename", file.filename},
                                       {"contentType", file.content_type},
                                       {"size", file.content.size()}});
        }
        replyJson(res, {{"Result", result}});
    });
    server.Get(R"(/status/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        res.status = std::stoi(req.matches[1]);
        replyJson(res, {{"Result", envelope(0)}});
    });
    server.Get("/garbage", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("<html>not json</html>", "text/html");
    });
    server.Get("/hold", [this](const httplib::Request&, httplib::Response& res) {
        std::unique_lock lock(mutex);
        uint64_t mine = generation;
        ++held;
        released.wait(lock, [&] { return generation != mine || stopping; });
        --held;
        ++releasedReplies;
        replyJson(res, {{"Result", envelope(0)}});
    });
}

RestPeer::RestPeer() : impl_(std::make_unique<Impl>()) {
    impl_->routes();
}

RestPeer::~RestPeer() {
    stop();
}

bool RestPeer::start(int port) {
    if (impl_->thread.joinable()) {
        return true;
    }
    if (port == 0) {
        impl_->port = impl_->server.bind_to_any_port("127.0.0.1");
    } else {
        impl_->port = impl_->server.bind_to_port("127.0.0.1", port) ? port : -1;
    }
    if (impl_->port <= 0) {
        return false;
    }
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
    while (!impl_->server.is_running()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void RestPeer::stop() {
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
    }
    impl_->released.notify_all();
    impl_->server.stop();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

int RestPeer::port() const {
    return impl_->port;
}

std::string RestPeer::baseURL() const {
    return "http://127.0.0.1:" + std::to_string(impl_->port) + "/";
}

size_t RestPeer::heldCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->held;
}

void RestPeer::releaseHeld() {
    {
        std::lock_guard lock(impl_->mutex);
        ++impl_->generation;
    }
    impl_->released.notify_all();
}

size_t RestPeer::releasedCount() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->releasedReplies;
}

}  // namespace ship
