// The ship-page scenes: the Today and Facilities tabs of "Main", the
// orders and the two page screens of "Individual".
#include "platform/uikit/Storyboard.h"
#include "ui/personal/CVXInfrastructureViewController.h"
#include "ui/personal/CVXMyOrderDetailViewController.h"
#include "ui/personal/CVXMyOrderTableViewController.h"
#include "ui/personal/CVXTodayViewController.h"

using namespace platform::uikit;

namespace {

// Registered without a build function, so this file adds no views or outlets to the screen;
// CVXTodayViewController creates its web view in viewDidLoad.
const SceneRegistrar registerToday("Main", "TodayViewController",
                                   Scene::of<CVXTodayViewController>());
const SceneRegistrar registerFacilities("Main", "InfrastructureViewController",
                                        Scene::of<CVXInfrastructureViewController>());
// The empty first argument stands where a build function would go, because the segue list comes
// second. The segue names its destination by string, so that text must match the name under which
// the detail screen is registered just below.
const SceneRegistrar registerOrders("Individual", "MyOrderTableViewController",
                                    Scene::of<CVXMyOrderTableViewController>(
                                        {}, {{CVXMyOrderTableViewController::kDetailSegue,
                                              "MyOrderDetailViewController", SegueKind::Push}}));
const SceneRegistrar registerOrderDetail("Individual", "MyOrderDetailViewController",
                                         Scene::of<CVXMyOrderDetailViewController>());
// A scene of its own beside the order detail; no segue in this file leads to it, so it has to be
// reached by its name.
const SceneRegistrar registerTripDetail("Individual", "MyTripDetailViewController",
                                        Scene::of<CVXMyTripDetailViewController>());

// Each string repeats the class name exactly, so renaming a class means changing it here too.
const ClassRegistrar<CVXTodayViewController> registerTodayClass("CVXTodayViewController");
const ClassRegistrar<CVXInfrastructureViewController> registerFacilitiesClass(
    "CVXInfrastructureViewController");
const ClassRegistrar<CVXMyOrderTableViewController> registerOrdersClass(
    "CVXMyOrderTableViewController");
const ClassRegistrar<CVXMyOrderDetailViewController> registerOrderDetailClass(
    "CVXMyOrderDetailViewController");
const ClassRegistrar<CVXMyTripDetailViewController> registerTripDetailClass(
    "CVXMyTripDetailViewController");

}  // namespace
