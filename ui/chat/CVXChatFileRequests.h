// Where the picture and voice rows get their files: the account's file
// manager (which names each file by the digest of the peer's identifier, so
// no identifier reaches outside the account's resource folders). Tests may
// put requesters of their own in its place. Any thread; set the requesters
// before rows ask for files.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace cvxchatfiles {

// Called exactly once: (false, the file's path) or (true, nothing).
using Finish = std::function<void(bool failed, std::optional<std::filesystem::path>)>;
using Requester = std::function<void(const std::string& identifier, Finish finish)>;

void requestImage(const std::string& identifier, Finish finish);
void requestAudio(const std::string& identifier, Finish finish);
// Null restores the file manager's.
void setImageRequester(Requester requester);
void setAudioRequester(Requester requester);

}  // namespace cvxchatfiles
