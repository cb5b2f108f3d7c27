/*
 * Holds the console's top command table and hands it out as a span. Each record joins the typed
 * name, the function to run and the help text; most menus share one function, while help, Wi-Fi
 * and quit have their own.
 */
#include "console/startup/top_menu.h"

#include "console/commands/quit_command.h"
#include "console/commands/unavailable_menu.h"
#include "console/dispatch/dispatcher.h"
#include "host/devices/wifi.h"

namespace zv::console {

namespace {

// The array has static storage, so the bare pointer that Context gives the dispatcher stays valid.
// That pointer carries no length: new commands must go before the empty record.
constexpr ZvMftestCmd s_top_menu[] = {
    {"?", Zv_Mftest_PrintTopHelp, "\tPrints this table"},
    {"alarms", unavailable_menu, "\tAlarms Commands"},
    {"app", unavailable_menu, "\tApp Commands"},
    {"appcomms", unavailable_menu, "App Comms Simulations"},
    {"apps", unavailable_menu, "\tAppMgr Commands"},
    {"charger", unavailable_menu, "\tCharger & battery Commands"},
    {"fwup", unavailable_menu, "\tFW update Commands"},
    {"goals", unavailable_menu, "\tGoals Commands"},
    {"gfx", unavailable_menu, "\tGraphics Tests"},
    {"hrm", unavailable_menu, "\tHeart Rate Commands"},
    {"js", unavailable_menu, "\tJavascript Tests"},
    {"pay", unavailable_menu, "\tPayments Commands"},
    {"popup", unavailable_menu, "\tPopup manager"},
    {"settings", unavailable_menu, "\tSettings commands"},
    {"swb", unavailable_menu, "\tSwitchboard commands"},
    {"tact", unavailable_menu, "\tTactile Input related commands"},
    {"track", unavailable_menu, "\tTracker Commands"},
    {"wifi", Zv_WifiSim_ConsoleMenu, "\tWifi Commands"},
    {"music", unavailable_menu, "\tMusic Commands"},
    {"outft", unavailable_menu, "\tTest Device-to-Mobile file transfer"},
    {"quit", quit_command, "\tExit the simulator"},
    {},  // the end
};

}  // namespace

// The span counts the closing record too, so a loop over it sees 22 elements and meets an empty
// one last.
std::span<const ZvMftestCmd> top_menu() { return s_top_menu; }

}  // namespace zv::console
