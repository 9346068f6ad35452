// What the conversation list asks of the call tab it embeds under its second
// segment: the embedded screen gets no appearance callbacks, so the list
// tells it when its segment was chosen and when to refresh its badge.
#pragma once

class CVXCallTabDriving {
public:
    virtual ~CVXCallTabDriving() = default;
    // The call segment was chosen: pick the page, reset the missed calls.
    virtual void callMianSelectedIndex() = 0;
    virtual void callMianReflushMissLable() = 0;
};
