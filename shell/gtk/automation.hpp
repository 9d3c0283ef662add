#pragma once

#include <webkit2/webkit2.h>

#include <functional>

namespace lumivox::shell::gtk {

// Driving the program through WebDriver. Only a build with automation compiled in answers true,
// and only for a start by a WebDriver service (which names its inspector address in
// WEBKIT_INSPECTOR_SERVER) with our own switch LUMIVOX_AUTOMATION=1 also set. Every other start
// is a normal one: nothing may drive it.
bool automation_requested();

// Lets WebDriver sessions on `context` drive the main window: a session asking for a web view
// gets `main_view()` (created as controlled by automation), never a new window.
void allow_automation(WebKitWebContext* context, std::function<WebKitWebView*()> main_view);

}  // namespace lumivox::shell::gtk
