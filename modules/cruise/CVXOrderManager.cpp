/*
 * Turns a request for orders into one message on the request channel and hands the reply's
 * "objects" value to the caller's callback. The full-list query goes through the paged one, so
 * both share the same handling of a missing channel, a missing reply and an error status.
 */
#include "modules/cruise/CVXOrderManager.h"

#include "channels/request/CVXRequestChannel.h"
#include "core/CVXAuthorizationIdentifier.h"
#include "core/CVXModuleServices.h"
#include "platform/foundation/Bundle.h"

CVX_REGISTER_MODULE(CVXOrderManager)

namespace {
// The whole list in one page.
constexpr uint64_t kAllOrders = 10000;
}  // namespace

CVXOrderManager::CVXOrderManager(const CVXModuleArgs& args) : CVXModule(args) {}

void CVXOrderManager::queryMyOrdersStartAt(uint64_t pageIndex, uint64_t count, Callback callback) {
    if (!callback) {
        return;
    }
    auto identity = CVXCurrentIdentity(managerProvider);
    auto channel = requestChannel.lock();
    if (!channel) {
        callback(CVXStatusInfo::failedWithInfo(
                     platform::foundation::localizedString("ERROR_REQUEST_ERROR")),
                 CVXValue());
        return;
    }
    auto request = CVXRequest::requestWithTypeCode(CVXRequestTypeOrderQueryList);
    // Without a login the request lacks its passenger and fails as such.
    if (identity) {
        request->setProperty("loginId", identity->identifier);
    }
    // This is a page number, not a record offset: with 20 orders a page, index 2 asks for the
    // third page.
    request->setProperty("pageIndex", pageIndex);
    request->setProperty("pageSize", count);
    // The lambda owns the callback and does not capture this, so a late reply does not depend on
    // the manager still existing.
    channel->postRequest(request, [callback = std::move(callback)](CVXResponsePtr response) {
        // A null reply is replaced before its status is read, so the callback still runs.
        if (!response) {
            response = CVXResponse::noResponse();
        }
        const CVXStatusInfo& status = response->status();
        callback(status, status.isError() ? CVXValue() : response->body()->property("objects"));
    });
}

void CVXOrderManager::queryMyOrdersWithCallback(Callback callback) {
    queryMyOrdersStartAt(0, kAllOrders, std::move(callback));
}
