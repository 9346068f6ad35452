#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "core/CVXExpandoObject.h"
#include "core/CVXFourCC.h"

// Content kinds of chat messages.
inline constexpr CVXFourCC kCVXContentTypeText = CVXMakeFourCC("text");
inline constexpr CVXFourCC kCVXContentTypeImage = CVXMakeFourCC("img?");
inline constexpr CVXFourCC kCVXContentTypeAudio = CVXMakeFourCC("audi");
inline constexpr CVXFourCC kCVXContentTypeArticle = CVXMakeFourCC("artc");
inline constexpr CVXFourCC kCVXContentTypeContactCard = CVXMakeFourCC("cocd");
inline constexpr CVXFourCC kCVXContentTypeCall = CVXMakeFourCC("call");
inline constexpr CVXFourCC kCVXContentTypeWake = CVXMakeFourCC("wake");

// What a chat message carries. Its JSON is the metadata plus "type", the kind
// as an unsigned number; reading JSON back picks the class of the kind.
class CVXMessageContent : public CVXExpandoObject {
public:
    CVXMessageContent() = default;
    explicit CVXMessageContent(CVXFourCC type) : type_(type) {}

    CVXFourCC type() const {
        readDeferred();
        return type_;
    }
    // A line for lists and notifications; empty when the kind has none.
    virtual std::string summary() const { return {}; }

    std::string metadataJSONString() const override;

    // A new content of the class that serves the kind; the base class for
    // "wake" and any kind it does not know.
    static std::shared_ptr<CVXMessageContent> contentForType(CVXFourCC type);
    // A content read from its JSON text, of the class of its kind. A missing
    // or unreadable text gives an empty content of kind 0.
    static std::shared_ptr<CVXMessageContent> contentFromJSONString(std::string_view text);

protected:
    void setType(CVXFourCC type) { type_ = type; }
    // Takes the kind and the metadata of the text; the object keeps its class
    // (use contentFromJSONString() to get the class of the kind).
    bool readMetadataText(std::string_view text) override;

private:
    CVXFourCC type_ = 0;
};

class CVXTextContent : public CVXMessageContent {
public:
    CVXTextContent() : CVXMessageContent(kCVXContentTypeText) {}
    std::string body() const { return property("body").toString(); }
    void setBody(std::string v) { setProperty("body", std::move(v)); }
    std::string summary() const override { return body(); }
};

// The fields of contents that carry a file: its server identifier, its path
// relative to the documents folder and its size.
class CVXResourceContent : public CVXMessageContent {
public:
    std::string resource() const { return property("resource").toString(); }
    void setResource(std::string v) { setProperty("resource", std::move(v)); }
    std::string localResource() const { return property("localResource").toString(); }
    void setLocalResource(std::string v) { setProperty("localResource", std::move(v)); }
    int64_t size() const { return property("size").toInt64(); }
    void setSize(int64_t v) { setProperty("size", v); }

protected:
    using CVXMessageContent::CVXMessageContent;
};

class CVXImageContent : public CVXResourceContent {
public:
    CVXImageContent() : CVXResourceContent(kCVXContentTypeImage) {}
    double width() const { return property("width").toDouble(); }
    void setWidth(double v) { setProperty("width", v); }
    double height() const { return property("height").toDouble(); }
    void setHeight(double v) { setProperty("height", v); }
    std::string summary() const override;
};

class CVXAudioContent : public CVXResourceContent {
public:
    CVXAudioContent() : CVXResourceContent(kCVXContentTypeAudio) {}
    double duration() const { return property("duration").toDouble(); }
    void setDuration(double v) { setProperty("duration", v); }
    std::string summary() const override;
};

class CVXArticleContent : public CVXMessageContent {
public:
    CVXArticleContent() : CVXMessageContent(kCVXContentTypeArticle) {}
    std::string identifier() const { return property("identifier").toString(); }
    void setIdentifier(std::string v) { setProperty("identifier", std::move(v)); }
    std::string title() const { return property("title").toString(); }
    void setTitle(std::string v) { setProperty("title", std::move(v)); }
    std::string body() const { return property("body").toString(); }
    void setBody(std::string v) { setProperty("body", std::move(v)); }
    std::string imageUrl() const { return property("imageUrl").toString(); }
    void setImageUrl(std::string v) { setProperty("imageUrl", std::move(v)); }
    std::string detailUrl() const { return property("detailUrl").toString(); }
    void setDetailUrl(std::string v) { setProperty("detailUrl", std::move(v)); }
    std::string summary() const override;
};

class CVXContactCardContent : public CVXMessageContent {
public:
    CVXContactCardContent() : CVXMessageContent(kCVXContentTypeContactCard) {}
    std::string summary() const override;
};

class CVXCallTextContent : public CVXMessageContent {
public:
    CVXCallTextContent() : CVXMessageContent(kCVXContentTypeCall) {}
    // The call's identifier.
    std::string body() const { return property("body").toString(); }
    void setBody(std::string v) { setProperty("body", std::move(v)); }
    std::string summary() const override { return body(); }
};
