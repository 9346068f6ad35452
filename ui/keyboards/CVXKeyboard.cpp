/*
 * Binds a keyboard to a text field, a text view or both, and passes text between them. Binding
 * asks the virtual inputView and inputAccessoryView for the views to install, so a subclass
 * decides what appears.
 */
#include "ui/keyboards/CVXKeyboard.h"

void CVXKeyboard::activeForTextField(const std::shared_ptr<UITextField>& textField) {
    // Stored before the null check, so passing null unbinds the field.
    textField_ = textField;
    if (textField) {
        textField->setInputView(inputView());
        textField->setInputAccessoryView(inputAccessoryView());
    }
}

void CVXKeyboard::activeForTextView(const std::shared_ptr<UITextView>& textView) {
    textView_ = textView;
    if (textView) {
        textView->setInputView(inputView());
        textView->setInputAccessoryView(inputAccessoryView());
    }
}

void CVXKeyboard::setInputValue(const std::optional<std::string>& value) {
    if (auto view = textView_.lock()) {
        // A missing value is written as empty text, which is how clearInputValue empties an input.
        view->setText(value.value_or(""));
    }
    if (auto field = textField_.lock()) {
        field->setText(value.value_or(""));
    }
}

void CVXKeyboard::appendInputValue(const std::string& value) {
    if (auto view = textView_.lock()) {
        view->setText(view->text() + value);
    }
    if (auto field = textField_.lock()) {
        field->setText(field->text() + value);
    }
}

std::optional<std::string> CVXKeyboard::inputValue() const {
    if (auto view = textView_.lock()) {
        return view->text();
    }
    if (auto field = textField_.lock()) {
        return field->text();
    }
    return std::nullopt;
}
