#pragma once
// The shell on the headless host: windows and a tray as state records, host requests to
// read them and to act as the user would.
//   {"host":"windows"}                        → [{label,url,visible,minimized,skip_taskbar,focused,width,height}]
//   {"host":"tray"}                           → {icon:{id,tooltip}|null, menu:[{id,text,separator}], menu_opened}
//   {"host":"minimize","window":L}            the user minimises a window
//   {"host":"resize","window":L,"width":W,"height":H}
//   {"host":"create_window","label":L,"url":U} any window, as the framework would make it
//                                             (the front end's own way is the framework
//                                             command plugin:webview|create_webview_window)
//   {"host":"close_window","label":L}
//   {"host":"tray_menu","item":ID}            the user chooses a tray menu item
//   {"host":"tray_icon","kind":"click"|"double_click"|"enter"|"move"|"leave",
//    "button":"left"|"right"|"middle","released":true}
// An exit requested by the application ends the host with that code once every command
// has answered.
#include <string>

#include "common/json.hpp"
#include "headless/host_output.hpp"
#include "core/app.hpp"

namespace ardun::headless {

class HostServices;

// "main" from the configuration, the window-event hook, then the setup hook.
Status setup_shell(App& app, HostServices& services);

// True when `op` is one of the requests above (answered on `out`).
bool shell_host_request(App& app, HostServices& services, HostOutput& out, const Json& id, const std::string& op,
                        const Json& message);

}  // namespace ardun::headless
