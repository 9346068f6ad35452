/*
 * Reads and edits XMPP data forms through wrappers that hold one element pointer each. The helpers
 * at the top do the work and accept a null element: reads then give nullopt or an empty list,
 * writes do nothing and adoption reports false. The classes below supply the tag and attribute
 * names. Getters wrap the child elements themselves, so an edit through a returned field or item
 * shows in the form. The add methods hand over the element itself, while the item constructor
 * copies.
 */
#include "channels/xmpp/XMPPDataForm.h"

namespace {

std::optional<std::string> childText(const XMPPElementPtr& e, std::string_view name) {
    return e ? e->childText(name) : std::nullopt;
}

std::optional<std::string> attribute(const XMPPElementPtr& e, std::string_view name) {
    return e ? e->attribute(name) : std::nullopt;
}

// Keeps a single-valued child single: the first child of that name gets the new text, and one is
// added when there is none. Calling setTitle() with A and then B leaves one title, B.
void setChildText(const XMPPElementPtr& e, std::string_view name, std::string text) {
    if (!e) {
        return;
    }
    if (auto child = e->firstChild(name)) {
        child->setText(std::move(text));
        return;
    }
    auto child = XMPPElement::make(std::string(name));
    child->setText(std::move(text));
    e->addChild(child);
}

// Appends a child even when the name is already present, for parts that repeat: addValue() with a
// and then b leaves two value children.
void addChildText(const XMPPElementPtr& e, std::string_view name, std::string text) {
    if (!e) {
        return;
    }
    auto child = XMPPElement::make(std::string(name));
    child->setText(std::move(text));
    e->addChild(child);
}

std::vector<std::string> childTexts(const XMPPElementPtr& e, std::string_view name) {
    std::vector<std::string> out;
    if (e) {
        for (const auto& c : e->children(name)) {
            out.push_back(c->text());
        }
    }
    return out;
}

template <class Wrapper>
std::vector<Wrapper> wrapChildren(const XMPPElementPtr& e, std::string_view name) {
    std::vector<Wrapper> out;
    if (e) {
        // Only pointers go into the wrappers; the elements stay children of e.
        for (auto& c : e->children(name)) {
            out.emplace_back(std::move(c));
        }
    }
    return out;
}

// Adds the child itself, not a copy. False means that nothing was added: the parent is null or
// addChild() refused, as it does for a child that already has a parent.
bool adopt(const XMPPElementPtr& parent, const XMPPElementPtr& child) {
    return parent && parent->addChild(child);
}

void removeChildren(const XMPPElementPtr& e, std::string_view name) {
    if (e) {
        e->removeChildren(name);
    }
}

std::optional<XMPPDataFormField> fieldIn(const XMPPElementPtr& e, std::string_view variable) {
    if (e) {
        for (auto& c : e->children("field")) {
            // A field without a var attribute never matches, since an empty optional is unequal to
            // any string. With fields a, b, b, a search for b gives the first b.
            if (c->attribute("var") == variable) {
                return XMPPDataFormField(std::move(c));
            }
        }
    }
    return std::nullopt;
}

}  // namespace

XMPPDataFormFieldOption::XMPPDataFormFieldOption(std::string value,
                                                 std::optional<std::string> label)
    : element_(XMPPElement::make("option")) {
    if (label) {
        element_->setAttribute("label", std::move(*label));
    }
    addChildText(element_, "value", std::move(value));
}

std::optional<std::string> XMPPDataFormFieldOption::value() const {
    return childText(element_, "value");
}

std::optional<std::string> XMPPDataFormFieldOption::label() const {
    return attribute(element_, "label");
}

XMPPDataFormField::XMPPDataFormField(std::optional<std::string> variable)
    : element_(XMPPElement::make("field")) {
    // A field made without a variable cannot be found by fieldForVariable().
    if (variable) {
        element_->setAttribute("var", std::move(*variable));
    }
}

std::optional<std::string> XMPPDataFormField::variable() const {
    return attribute(element_, "var");
}
std::optional<std::string> XMPPDataFormField::label() const {
    return attribute(element_, "label");
}
std::optional<std::string> XMPPDataFormField::type() const {
    return attribute(element_, "type");
}

void XMPPDataFormField::setLabel(std::string label) {
    if (element_) {
        element_->setAttribute("label", std::move(label));
    }
}

void XMPPDataFormField::setType(std::string type) {
    if (element_) {
        element_->setAttribute("type", std::move(type));
    }
}

std::optional<std::string> XMPPDataFormField::fieldDescription() const {
    return childText(element_, "desc");
}

void XMPPDataFormField::setFieldDescription(std::string description) {
    setChildText(element_, "desc", std::move(description));
}

// The mark is the child's presence; its text is not looked at.
bool XMPPDataFormField::isRequired() const {
    return element_ && element_->firstChild("required") != nullptr;
}

void XMPPDataFormField::setIsRequired(bool required) {
    // Removed first in both cases, so setting true twice still leaves one mark, and setting false
    // ends here.
    removeChildren(element_, "required");
    if (required) {
        adopt(element_, XMPPElement::make("required"));
    }
}

std::vector<std::string> XMPPDataFormField::values() const {
    return childTexts(element_, "value");
}

std::optional<std::string> XMPPDataFormField::firstValue() const {
    return childText(element_, "value");
}

// Adds to the present values; to replace them, call resetValues() first.
void XMPPDataFormField::addValue(std::string value) {
    addChildText(element_, "value", std::move(value));
}

void XMPPDataFormField::addValues(const std::vector<std::string>& values) {
    for (const auto& v : values) {
        addValue(v);
    }
}

void XMPPDataFormField::resetValues() {
    removeChildren(element_, "value");
}

std::vector<XMPPDataFormFieldOption> XMPPDataFormField::options() const {
    return wrapChildren<XMPPDataFormFieldOption>(element_, "option");
}

std::optional<XMPPDataFormFieldOption> XMPPDataFormField::firstOption() const {
    // A wrapper without an element and a field without options both end in nullopt.
    if (auto c = element_ ? element_->firstChild("option") : nullptr) {
        return XMPPDataFormFieldOption(std::move(c));
    }
    return std::nullopt;
}

bool XMPPDataFormField::addOption(const XMPPDataFormFieldOption& option) {
    return adopt(element_, option.element());
}

// Each option is tried on its own: one that is refused does not stop those after it.
void XMPPDataFormField::addOptions(const std::vector<XMPPDataFormFieldOption>& options) {
    for (const auto& o : options) {
        addOption(o);
    }
}

void XMPPDataFormField::resetOptions() {
    removeChildren(element_, "option");
}

XMPPDataFormItem::XMPPDataFormItem(const std::vector<XMPPDataFormField>& fields)
    : element_(XMPPElement::make("item")) {
    for (const auto& f : fields) {
        // A wrapper may hold a null pointer, and calling copy() through it would be undefined.
        if (f.element()) {
            element_->addChild(f.element()->copy());
        }
    }
}

std::vector<XMPPDataFormField> XMPPDataFormItem::fields() const {
    return wrapChildren<XMPPDataFormField>(element_, "field");
}

// Unlike the constructor, this takes the field's own element: later edits through that field show
// in the item, and it cannot join a second parent while it is here.
bool XMPPDataFormItem::addField(const XMPPDataFormField& field) {
    return adopt(element_, field.element());
}

void XMPPDataFormItem::resetFields() {
    removeChildren(element_, "field");
}

std::optional<XMPPDataFormField> XMPPDataFormItem::fieldForVariable(
    std::string_view variable) const {
    return fieldIn(element_, variable);
}

// Makes no copies, unlike the item constructor: a field adopted here has this element as its
// parent.
XMPPDataFormReportedData::XMPPDataFormReportedData(const std::vector<XMPPDataFormField>& fields)
    : element_(XMPPElement::make("reported")) {
    for (const auto& f : fields) {
        adopt(element_, f.element());
    }
}

std::vector<XMPPDataFormField> XMPPDataFormReportedData::fields() const {
    return wrapChildren<XMPPDataFormField>(element_, "field");
}

bool XMPPDataFormReportedData::addField(const XMPPDataFormField& field) {
    return adopt(element_, field.element());
}

void XMPPDataFormReportedData::resetFields() {
    removeChildren(element_, "field");
}

// A nullopt type leaves the attribute out, while the default constructor passes "submit".
XMPPDataForm::XMPPDataForm(std::optional<std::string> type)
    : element_(XMPPElement::make("x", std::string(kXMPPDataFormNamespace))) {
    if (type) {
        element_->setAttribute("type", std::move(*type));
    }
}

std::optional<std::string> XMPPDataForm::title() const {
    return childText(element_, "title");
}

void XMPPDataForm::setTitle(std::string title) {
    setChildText(element_, "title", std::move(title));
}

std::optional<XMPPDataFormReportedData> XMPPDataForm::reportData() const {
    if (auto c = element_ ? element_->firstChild("reported") : nullptr) {
        return XMPPDataFormReportedData(std::move(c));
    }
    return std::nullopt;
}

bool XMPPDataForm::setReportData(const XMPPDataFormReportedData& reported) {
    // The old children go before the new one is tried, so a false result leaves the form with no
    // reported child.
    removeChildren(element_, "reported");
    return adopt(element_, reported.element());
}

std::optional<std::string> XMPPDataForm::type() const {
    return attribute(element_, "type");
}

std::vector<std::string> XMPPDataForm::instructions() const {
    return childTexts(element_, "instructions");
}

void XMPPDataForm::addInstruction(std::string instruction) {
    addChildText(element_, "instructions", std::move(instruction));
}

std::vector<XMPPDataFormField> XMPPDataForm::fields() const {
    return wrapChildren<XMPPDataFormField>(element_, "field");
}

std::vector<XMPPDataFormItem> XMPPDataForm::items() const {
    return wrapChildren<XMPPDataFormItem>(element_, "item");
}

bool XMPPDataForm::addField(const XMPPDataFormField& field) {
    return adopt(element_, field.element());
}

bool XMPPDataForm::addItem(const XMPPDataFormItem& item) {
    return adopt(element_, item.element());
}

// Searches afresh on each call; the result wraps the form's own element, so a setter called on it
// changes the form.
std::optional<XMPPDataFormField> XMPPDataForm::fieldForVariable(std::string_view variable) const {
    return fieldIn(element_, variable);
}
