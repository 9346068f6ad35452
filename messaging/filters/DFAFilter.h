#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// Finds listed words in a text and replaces each occurrence by a placeholder.
// It works on tokens: a run of ASCII letters is one token, compared without
// regard to case; every other visible character is a token of its own; blanks
// and control characters (bytes up to 32) belong to no token. Texts are UTF-8;
// a byte that is not part of a valid UTF-8 sequence is a token by itself, so
// nothing of a text is ever lost or rewritten outside a match.
// One matcher may be read from many threads at once; changes wait for the
// readers.

struct DFATokenHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

class DFANode : public std::enable_shared_from_this<DFANode> {
public:
    DFANode(std::string singleWord, std::weak_ptr<DFANode> parent)
        : singleWord_(std::move(singleWord)), parentNode_(std::move(parent)) {}

    const std::string& singleWord() const { return singleWord_; }
    std::shared_ptr<DFANode> parentNode() const { return parentNode_.lock(); }
    bool isEnd() const { return isEnd_; }
    void setIsEnd(bool v) { isEnd_ = v; }
    bool hasNext() const { return hasNext_; }

    // The child for the token, made when there is none.
    std::shared_ptr<DFANode> addChildSingleWord(std::string_view token);
    // The child for the token, or null.
    const DFANode* childNodeForSingleWord(std::string_view token) const;

private:
    std::string singleWord_;
    std::weak_ptr<DFANode> parentNode_;
    std::unordered_map<std::string, std::shared_ptr<DFANode>, DFATokenHash, std::equal_to<>>
        childNodes_;
    bool isEnd_ = false;
    bool hasNext_ = false;
};

// The next token of `text` from `position`, which moves just past it; none
// (position at the end) when only blanks are left. Letter runs come back
// lower-cased.
std::optional<std::string> dfaNextToken(std::string_view text, size_t& position);

class DFAFilter {
public:
    explicit DFAFilter(std::vector<std::string> words);

    // A word that has no token (empty, or only blanks) adds nothing.
    void addFilterWord(std::string_view word);
    // Nothing matches afterwards; the full-word list is kept.
    void removeAllFilterWords();
    // Every match, longest first at each position and never overlapping,
    // becomes exactly one placeholder, blanks inside the match included.
    void filterString(std::string& text, std::string_view placeholder) const;
    // The whole text becomes the placeholder when it equals a listed word.
    void filterFullString(std::string& text, std::string_view placeholder) const;

private:
    using Roots =
        std::unordered_map<std::string, std::shared_ptr<DFANode>, DFATokenHash, std::equal_to<>>;

    std::vector<std::string> fullWords_;
    mutable std::shared_mutex mutex_;
    Roots nodes_;
};
