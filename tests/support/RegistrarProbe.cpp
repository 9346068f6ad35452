/*
 * Registers a module class that its unnamed namespace hides from other files.
 */
#include "core/CVXModule.h"

namespace {
class CVXRegistrarProbe : public CVXModule {
    CVX_MODULE(CVXRegistrarProbe)
public:
    using CVXModule::CVXModule;
};
}  // namespace

CVX_REGISTER_MODULE(CVXRegistrarProbe)
