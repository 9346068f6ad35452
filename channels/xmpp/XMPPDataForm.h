#pragma once

// Typed views over data-form elements ("x" in jabber:x:data) and their items,
// reported data, fields and options. Each wraps one element, shared with
// whoever else holds it, and keeps no other state: reads look at the element,
// setters change it at once. Not thread-safe, like the element itself.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "channels/xmpp/XMPPElement.h"

inline constexpr std::string_view kXMPPDataFormNamespace = "jabber:x:data";
inline constexpr std::string_view kXMPPDataFormDefaultType = "submit";
// Field type names by index; index 2 has no name.
inline constexpr std::array<const char*, 4> kXMPPDataFormFieldTypeNames = {
    "list-single", "text-multi", nullptr, "text-single"};

class XMPPDataFormFieldOption {
public:
    explicit XMPPDataFormFieldOption(XMPPElementPtr element) : element_(std::move(element)) {}
    // A new "option" with a "value" child and, when given, a "label" attribute.
    explicit XMPPDataFormFieldOption(std::string value,
                                     std::optional<std::string> label = std::nullopt);
    static XMPPDataFormFieldOption optionFromElement(XMPPElementPtr element) {
        return XMPPDataFormFieldOption(std::move(element));
    }

    const XMPPElementPtr& element() const { return element_; }
    std::optional<std::string> value() const;
    std::optional<std::string> label() const;

private:
    XMPPElementPtr element_;
};

class XMPPDataFormField {
public:
    explicit XMPPDataFormField(XMPPElementPtr element) : element_(std::move(element)) {}
    // A new "field", with a "var" attribute when a variable is given.
    explicit XMPPDataFormField(std::optional<std::string> variable = std::nullopt);
    static XMPPDataFormField fieldFromElement(XMPPElementPtr element) {
        return XMPPDataFormField(std::move(element));
    }

    const XMPPElementPtr& element() const { return element_; }
    std::optional<std::string> variable() const;
    std::optional<std::string> label() const;
    void setLabel(std::string label);
    std::optional<std::string> type() const;
    void setType(std::string type);
    std::optional<std::string> fieldDescription() const;
    void setFieldDescription(std::string description);
    bool isRequired() const;
    void setIsRequired(bool required);

    std::vector<std::string> values() const;
    std::optional<std::string> firstValue() const;
    void addValue(std::string value);
    void addValues(const std::vector<std::string>& values);
    void resetValues();

    std::vector<XMPPDataFormFieldOption> options() const;
    std::optional<XMPPDataFormFieldOption> firstOption() const;
    // Takes the option's element itself: false when it already has a parent.
    bool addOption(const XMPPDataFormFieldOption& option);
    void addOptions(const std::vector<XMPPDataFormFieldOption>& options);
    void resetOptions();

private:
    XMPPElementPtr element_;
};

class XMPPDataFormItem {
public:
    explicit XMPPDataFormItem(XMPPElementPtr element) : element_(std::move(element)) {}
    XMPPDataFormItem() : XMPPDataFormItem(std::vector<XMPPDataFormField>{}) {}
    // A new "item" holding a copy of each field's element: the given fields
    // stay unchanged and free for other use.
    explicit XMPPDataFormItem(const std::vector<XMPPDataFormField>& fields);
    static XMPPDataFormItem itemFromElement(XMPPElementPtr element) {
        return XMPPDataFormItem(std::move(element));
    }

    const XMPPElementPtr& element() const { return element_; }
    std::vector<XMPPDataFormField> fields() const;
    bool addField(const XMPPDataFormField& field);
    void resetFields();
    std::optional<XMPPDataFormField> fieldForVariable(std::string_view variable) const;

private:
    XMPPElementPtr element_;
};

class XMPPDataFormReportedData {
public:
    explicit XMPPDataFormReportedData(XMPPElementPtr element) : element_(std::move(element)) {}
    XMPPDataFormReportedData() : XMPPDataFormReportedData(std::vector<XMPPDataFormField>{}) {}
    // A new "reported" holding each field's element itself, not a copy.
    explicit XMPPDataFormReportedData(const std::vector<XMPPDataFormField>& fields);
    static XMPPDataFormReportedData reportedDataFromElement(XMPPElementPtr element) {
        return XMPPDataFormReportedData(std::move(element));
    }

    const XMPPElementPtr& element() const { return element_; }
    std::vector<XMPPDataFormField> fields() const;
    bool addField(const XMPPDataFormField& field);
    void resetFields();

private:
    XMPPElementPtr element_;
};

class XMPPDataForm {
public:
    explicit XMPPDataForm(XMPPElementPtr element) : element_(std::move(element)) {}
    XMPPDataForm() : XMPPDataForm(std::optional<std::string>(kXMPPDataFormDefaultType)) {}
    // A new "x" in jabber:x:data, with a "type" attribute when a type is given.
    explicit XMPPDataForm(std::optional<std::string> type);
    static XMPPDataForm dataFormFromElement(XMPPElementPtr element) {
        return XMPPDataForm(std::move(element));
    }

    const XMPPElementPtr& element() const { return element_; }
    std::optional<std::string> title() const;
    void setTitle(std::string title);
    std::optional<XMPPDataFormReportedData> reportData() const;
    // Replaces every "reported" child by the given one's element itself.
    bool setReportData(const XMPPDataFormReportedData& reported);
    std::optional<std::string> type() const;
    std::vector<std::string> instructions() const;
    void addInstruction(std::string instruction);
    std::vector<XMPPDataFormField> fields() const;
    std::vector<XMPPDataFormItem> items() const;
    bool addField(const XMPPDataFormField& field);
    bool addItem(const XMPPDataFormItem& item);
    std::optional<XMPPDataFormField> fieldForVariable(std::string_view variable) const;

private:
    XMPPElementPtr element_;
};
