/*
 * Matches listed words as paths through trees of tokens, one tree for each first token. Adding a
 * word walks or grows a path and marks its last node; filtering walks the same trees from the
 * tokens of the text, notes the longest marked path as a byte range and rebuilds the text once the
 * scan is over. Words and texts go through the same nextToken, so letter case and blanks between
 * tokens make no difference. The trees are guarded by mutex_, shared for scanning and exclusive
 * for changes.
 */
#include "messaging/filters/DFAFilter.h"

#include <algorithm>
#include <mutex>

namespace {

bool isLetter(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// The length of the valid UTF-8 sequence at `i`, or 1 for a byte that starts
// none (each such byte is then a token of its own).
size_t sequenceLength(std::string_view text, size_t i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char c = byte(i);
    size_t need = 0;
    uint32_t min = 0;
    if (c < 0x80) {
        return 1;
    } else if ((c & 0xE0) == 0xC0) {
        need = 1;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        need = 2;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        need = 3;
        min = 0x10000;
    } else {
        return 1;
    }
    // i + need is the index of the last byte of the sequence and must lie inside the text: a
    // three-byte character at 5 needs bytes 5 to 7, so in a text of size 7 it is cut short.
    if (i + need >= text.size()) {
        return 1;
    }
    // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or three
    // following bytes.
    uint32_t cp = c & (0x3F >> need);
    for (size_t k = 1; k <= need; ++k) {
        unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80) {
            return 1;
        }
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Overlong forms, surrogates and values past the Unicode range are not valid. C0 80 decodes to
    // 0, below the minimum 0x80, so C0 becomes a token of one byte.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return 1;
    }
    return need + 1;
}

// The token scanner the matcher runs on: a token is handed out as a view,
// into the text itself or, for a letter run with capitals, into `scratch`.
struct Token {
    std::string_view text;  // what to look up
    size_t start = 0;       // where it lies in the scanned text
};

bool nextToken(std::string_view text, size_t& p, std::string& scratch, Token& token) {
    const size_t n = text.size();
    while (p < n && static_cast<unsigned char>(text[p]) <= 32) {
        ++p;
    }
    if (p >= n) {
        return false;
    }
    size_t start = p;
    if (!isLetter(static_cast<unsigned char>(text[p]))) {
        p += sequenceLength(text, p);
        token = {text.substr(start, p - start), start};
        return true;
    }
    bool upper = false;
    // The whole run is one token, so a listed "cat" is not found inside "Catalog", which is looked
    // up as "catalog".
    while (p < n && isLetter(static_cast<unsigned char>(text[p]))) {
        // Within a letter run, a byte up to 'Z' can only be a capital, since the small letters lie
        // above it.
        upper = upper || text[p] <= 'Z';
        ++p;
    }
    std::string_view run = text.substr(start, p - start);
    if (upper) {
        scratch.assign(run);
        for (char& c : scratch) {
            if (c >= 'A' && c <= 'Z') {
                c = static_cast<char>(c - 'A' + 'a');
            }
        }
        // The token now points into scratch and holds only until the next call that uses the same
        // buffer.
        run = scratch;
    }
    token = {run, start};
    return true;
}

}  // namespace

std::shared_ptr<DFANode> DFANode::addChildSingleWord(std::string_view token) {
    auto it = childNodes_.find(token);
    if (it != childNodes_.end()) {
        return it->second;
    }
    // The child refers to its parent weakly; owning pointers in both directions would keep the two
    // alive for good.
    auto child = std::make_shared<DFANode>(std::string(token), weak_from_this());
    childNodes_.emplace(std::string(token), child);
    hasNext_ = true;
    return child;
}

const DFANode* DFANode::childNodeForSingleWord(std::string_view token) const {
    auto it = childNodes_.find(token);
    return it == childNodes_.end() ? nullptr : it->second.get();
}

std::optional<std::string> dfaNextToken(std::string_view text, size_t& position) {
    std::string scratch;
    Token token;
    if (!nextToken(text, position, scratch, token)) {
        position = std::max(position, text.size());
        return std::nullopt;
    }
    return std::string(token.text);
}

DFAFilter::DFAFilter(std::vector<std::string> words) : fullWords_(std::move(words)) {
    nodes_.reserve(fullWords_.size() / 2);
    for (const auto& word : fullWords_) {
        addFilterWord(word);
    }
}

void DFAFilter::addFilterWord(std::string_view word) {
    std::string scratch;
    Token token;
    size_t p = 0;
    // A word without a token (empty, or blanks only) would mark nothing.
    if (!nextToken(word, p, scratch, token)) {
        return;
    }
    std::unique_lock lock(mutex_);
    auto it = nodes_.find(token.text);
    if (it == nodes_.end()) {
        it = nodes_
                 .emplace(
                     std::string(token.text),
                     std::make_shared<DFANode>(std::string(token.text), std::weak_ptr<DFANode>()))
                 .first;
    }
    std::shared_ptr<DFANode> node = it->second;
    // Blanks at the end of a word belong to no token: the word ends at its
    // last token.
    while (nextToken(word, p, scratch, token)) {
        node = node->addChildSingleWord(token.text);
    }
    // A mark, not the lack of children, ends a word, so one word may begin another: with "bad" and
    // "bad word" listed, both nodes on the path are marked. A word added twice reaches the same
    // node.
    node->setIsEnd(true);
}

void DFAFilter::removeAllFilterWords() {
    std::unique_lock lock(mutex_);
    nodes_.clear();
}

void DFAFilter::filterString(std::string& text, std::string_view placeholder) const {
    if (text.empty()) {
        return;
    }
    std::shared_lock lock(mutex_);
    if (nodes_.empty()) {
        return;
    }
    std::string_view view = text;
    std::string scratch;
    Token token;
    std::vector<std::pair<size_t, size_t>> matches;  // [start, end) in bytes
    size_t p = 0;
    while (p < view.size()) {
        if (!nextToken(view, p, scratch, token)) {
            break;  // only blanks were left
        }
        auto root = nodes_.find(token.text);
        if (root == nodes_.end()) {
            continue;
        }
        // Saved now because the look-ahead below overwrites token.
        const size_t start = token.start;
        const DFANode* node = root->second.get();
        std::optional<size_t> longest;
        if (node->isEnd()) {
            longest = p;
        }
        size_t q = p;
        // q runs ahead while p stays behind the first token, so a failed longer attempt skips
        // nothing. With "a" and "a b c" listed, the text "a b d" matches just "a", and the scan
        // goes on at "b".
        while (node->hasNext() && nextToken(view, q, scratch, token)) {
            node = node->childNodeForSingleWord(token.text);
            if (!node) {
                break;
            }
            if (node->isEnd()) {
                longest = q;
            }
        }
        if (longest) {
            matches.emplace_back(start, *longest);
            p = *longest;
        }
    }
    if (matches.empty()) {
        return;
    }
    // view still points into text, so the result is built apart and moved in last. With "bad word"
    // listed and "**" as placeholder, "x bad  word y" has the match [2, 11) and becomes "x ** y".
    std::string out;
    out.reserve(text.size());
    size_t from = 0;
    for (const auto& [start, end] : matches) {
        out.append(view.substr(from, start - from));
        out.append(placeholder);
        from = end;
    }
    out.append(view.substr(from));
    lock.unlock();
    text = std::move(out);
}

void DFAFilter::filterFullString(std::string& text, std::string_view placeholder) const {
    // Compares the bytes as they are, so case and blanks count here. The list is the one given to
    // the constructor; words added later are not in it, and nothing changes it afterwards, so no
    // lock is taken.
    if (std::find(fullWords_.begin(), fullWords_.end(), text) != fullWords_.end()) {
        text = std::string(placeholder);
    }
}
