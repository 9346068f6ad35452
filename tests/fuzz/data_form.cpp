/*
 * Parses the input as one element and gives that same element to both the form readers and the
 * result-set readers, without first checking that it is a form or a result set. The values are
 * thrown away, so a run looks for crashes, not wrong answers.
 */
#include "channels/xmpp/XMPPDataForm.h"
#include "channels/xmpp/XMPPResultSet.h"
#include "tests/fuzz/FuzzSupport.h"

// Every reader of a data form and of a result set over any element.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto parsed = XMPPElement::parse(fuzz::text(data, size));
    if (!parsed) {
        return 0;
    }
    auto form = XMPPDataForm::dataFormFromElement(parsed.element);
    (void)form.title();
    (void)form.type();
    (void)form.instructions();
    // Shared by the form's own fields, the fields of each item and the reported fields, so all
    // three get the same reads.
    auto readFields = [](const std::vector<XMPPDataFormField>& fields) {
        for (const auto& field : fields) {
            (void)field.variable();
            (void)field.label();
            (void)field.type();
            (void)field.fieldDescription();
            (void)field.isRequired();
            (void)field.values();
            for (const auto& option : field.options()) {
                (void)option.value();
                (void)option.label();
            }
        }
    };
    readFields(form.fields());
    for (const auto& item : form.items()) {
        readFields(item.fields());
    }
    // The reported part is optional, so it is tested before it is dereferenced.
    if (auto reported = form.reportData()) {
        readFields(reported->fields());
    }
    (void)form.fieldForVariable("FORM_TYPE");

    auto set = XMPPResultSet::resultSetFromElement(parsed.element);
    (void)set.after();
    (void)set.before();
    (void)set.first();
    (void)set.last();
    (void)set.firstIndex();
    (void)set.count();
    (void)set.index();
    (void)set.max();
    return 0;
}
